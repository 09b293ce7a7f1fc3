// One sale registration with EET: what it needs from the order and the restaurant, the choice of
// the endpoint, and the evaluation of the answer.
#pragma once

#include "base/DateTime.h"
#include "store/VatsValues.h"

#include <string>

// Quelmar.ini keys (section "Seting").
constexpr const char* SetingEETURL = "EET_URL";               // the production service
constexpr const char* SetingEETPlaygroundURL = "EET_PG_URL";  // the playground service
constexpr const char* SetingEETTestDIC = "EET_TEST_DIC";      // the taxpayer ID that selects the playground
constexpr const char* SetingEETTLSCAFile = "EET_TLS_CA_FILE"; // CA file for the service's TLS certificate
constexpr const char* DefaultEETURL = "https://prod.eet.cz:443/eet/services/EETServiceSOAP/v3";
constexpr const char* DefaultEETPlaygroundURL = "https://pg.eet.cz:443/eet/services/EETServiceSOAP/v3";
constexpr const char* DefaultEETTestDIC = "CZ1212121218";

// Everything one sending needs, taken from the order and the restaurant.
struct TEETSale {
    // The restaurant.
    std::string DIC;                 // Invoices.DIC
    bool IsPayer = false;            // Invoices.IsPayer
    long long IDProvoz = 0;          // EET.IDProvoz
    long long IDPokl = 0;            // EET.IDPokl
    std::string CertificateFolder;   // holds "certificate.p12"
    std::string CertificatePassword; // of "certificate.p12"
    // The order.
    long long Number = 0;
    TDateTime CreatedAt = 0;
    bool IsOnline = true;  // the first sending, made while the order is created
    long double Total = 0; // the order's total (GetRealPrice), sent as a whole number
    TDataVatsValues Vats;  // the order's VAT breakdown, sent for a VAT payer
};

class TDataRestaurant;

// The restaurant's part of a sale: taxpayer ID, VAT payer state, premises, till, and the folder
// and password of its certificate.
void FillEETSaleFromRestaurant(TEETSale& aSale, const TDataRestaurant& aRestaurant);

// The service address for a taxpayer: the playground for the test taxpayer ID, else production.
std::string EETServiceURLFor(const std::string& aDIC);

class TDataEET;
class TDataOrder;

// The order's EET fields that a registration writes.
struct TEETOrderFields {
    std::string FIK;
    std::string PKP;
    std::string BKP;
    std::string EETMessage;
    TDateTime EETSynced = 0; // not above 1000: not registered
};

class TDataEET {
  public:
    std::string PKP;
    std::string BKP;
    std::string FIK;

    // One sending. True when a confirmation with a FIK arrived whose signature verified and whose
    // UUID is the message's. aErrorMessage: "Neplatný podpis odpovědi", "Chyba: <code> - <text>",
    // or empty. PKP and BKP are those of this message whenever the restaurant's certificate opens.
    // A missing certificate, a wrong password or a signer failure raises with no codes; a trusted
    // authority that is missing or no certificate raises after the codes are computed, and nothing
    // is sent (an answer could not be verified).
    bool SendSale(const TEETSale& aSale, std::string& aErrorMessage);
    // One sending of the order for the process-wide restaurant: its number, creation time, first
    // sending while "ONLINE", its total and, for a VAT payer, its VAT breakdown. As SendSale.
    bool SendOrder(TDataOrder& aOrder, std::string& aErrorMessage);
};

// Writes the outcome of one sending into the order: FIK and EETSynced := aNow when confirmed; PKP
// and BKP only when the order has none yet, so the codes of the first attempt, which the receipt
// already shows, stay with the order; EETMessage := aErrorMessage.
void ApplyEETSending(TEETOrderFields& aOrder, const TDataEET& aSending, bool aConfirmed,
                     const std::string& aErrorMessage, TDateTime aNow);
