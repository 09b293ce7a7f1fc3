// The restaurant the server works for: identity, address, VAT rates, invoicing and EET data, the
// software versions the cloud expects and the table map. Kept in the `clients` table beside each
// terminal's credentials (ClientsClasses.cpp names the columns).
#pragma once

#include "base/DateTime.h"
#include "base/ServerApiResponse.h"

#include <string>

class TBaseDataRestaurant {
public:
    struct TInvoices {
        std::string Name;  // text(100)
        std::string IC;    // text(20)
        std::string DIC;   // text(50)
        bool IsPayer = false;
    };
    struct TEET {
        bool Enabled = false;
        std::string Hash;  // text(100): names the certificate folder
        TDateTime ValidTo = 0;
        int IDProvoz = 0;
        int IDPokl = 0;
    };
    struct TSoftwareVersions {
        std::string bar;     // text(16)
        std::string server;  // text(16)
    };

    TBaseDataRestaurant() { ClearData(); }
    virtual ~TBaseDataRestaurant() = default;

    void ClearData();
    // Copies every field but LastApiAppKey.
    void Assign(const TBaseDataRestaurant& aData);
    // Reads the cloud's restaurant object; on failure logs, clears the record and answers false.
    bool Assign(const TJson& aJsonObject);
    // Loads the restaurant of the `clients` row with this application key, unless it is the key
    // loaded last (then answers false without a query).
    bool GetDataFromClient(const std::string& aApiAppKey);

    std::string LastApiAppKey;
    std::string Hash;    // text(255)
    std::string Name;    // text(100)
    std::string City;    // text(100)
    std::string Street;  // text(100)
    std::string Phone;   // text(50)
    std::string WWW;     // text(100)
    std::string Zip;     // text(10)
    int DefaultCurrencyID = 0;
    long double VatFull = 21;
    long double VatReduced = 15;
    long double VatReduced2 = 10;
    long double VatReduced3 = 12;
    long double VatNone = 0;
    TInvoices Invoices;
    TEET EET;
    TSoftwareVersions SoftwareVersions;
    std::string Map;  // the table map as JSON text

private:
    void ReadJson(const TJson& aJson);
};
