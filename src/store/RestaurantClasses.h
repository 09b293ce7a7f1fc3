// The restaurant record as the server uses it, and each restaurant's current record.
#pragma once

#include "store/RestaurantBase.h"

#include <memory>
#include <string>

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

// The record of the current scope's restaurant that VAT, orders, uploads and EET use, as it was
// when asked: a later load replaces the record for later callers and never changes this one.
std::shared_ptr<const TDataRestaurant> GetRestaurant();
// Loads the current restaurant's record from its terminal row with aApiAppKey, unless that key was
// loaded last and aAgain is false. Answers whether it loaded (the request binding then checks the
// certificate).
bool LoadRestaurant(const std::string& aApiAppKey, bool aAgain = false);
// Replaces the current restaurant's record, LastApiAppKey included.
void SetRestaurant(const TDataRestaurant& aRecord);
