#include "store/RestaurantClasses.h"

TDataRestaurant& GetRestaurant() {
    static TDataRestaurant restaurant;
    return restaurant;
}
