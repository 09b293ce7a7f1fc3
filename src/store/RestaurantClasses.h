// The restaurant record as the server uses it, and the process-wide restaurant.
#pragma once

#include "store/RestaurantBase.h"

class TDataRestaurant : public TBaseDataRestaurant {};

// The restaurant that VAT, orders, uploads and EET use; loaded by the request binding.
TDataRestaurant& GetRestaurant();
