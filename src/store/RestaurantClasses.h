// The restaurant record as the server uses it, and the process-wide restaurant.
#pragma once

#include "store/RestaurantBase.h"

// The restaurant with its EET certificate, which the cloud delivers as a ZIP archive unpacked into
// "<data folder>/certs/<EET hash>/" ("certificate.p12" and "password.txt", owner-only access).
class TDataRestaurant : public TBaseDataRestaurant {
public:
    // The folder, ending with "/"; empty when the EET hash is no plain folder name.
    std::string GetCertificateFolder() const;
    // EET enabled, an EET hash, and both files in the folder.
    bool IsCertificateDownloded() const;
    // The first line of "password.txt", or empty.
    std::string GetCertificatePassword() const;
};

// The restaurant that VAT, orders, uploads and EET use; loaded by the request binding.
TDataRestaurant& GetRestaurant();
