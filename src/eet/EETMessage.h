// The EET data message (schema v3) and its answer: the types, their text forms, the signed-request
// layout and the reading of an answer.
#pragma once

#include "base/DateTime.h"

#include <optional>
#include <string>
#include <vector>

constexpr const char* EETSchemaNs = "http://fs.mfcr.cz/eet/schema/v3";
constexpr const char* EETSoapAction = "http://fs.mfcr.cz/eet/OdeslaniTrzby";

struct TEETHlavicka {
    std::string uuid_zpravy;
    TDateTime dat_odesl = 0;
    bool prvni_zaslani = true;
    bool overeni = false;
};

// Amounts; every one is sent, "0.00" when zero.
struct TEETData {
    std::string dic_popl;
    long long id_provoz = 0;
    std::string id_pokl;
    std::string porad_cis;
    TDateTime dat_trzby = 0;
    long double celk_trzba = 0;
    long double zakl_nepodl_dph = 0;
    long double zakl_dan1 = 0, dan1 = 0;
    long double zakl_dan2 = 0, dan2 = 0;
    long double zakl_dan3 = 0, dan3 = 0;
    long double cest_sluz = 0;
    long double pouzit_zboz1 = 0, pouzit_zboz2 = 0, pouzit_zboz3 = 0;
    long double urceno_cerp_zuct = 0;
    long double cerp_zuct = 0;
    int rezim = 0;
};

struct TEETKontrolniKody {
    std::string pkp;
    std::string bkp;
};

struct Trzba {
    TEETHlavicka Hlavicka;
    TEETData Data;
    TEETKontrolniKody KontrolniKody;
};

struct TEETOdpovedHlavicka {
    std::string uuid_zpravy;
    std::string bkp;
    std::string dat_prij;
    std::string dat_odmit;
};

struct TEETPotvrzeni {
    std::string fik;
    bool test = false;
};

struct TEETChyba {
    int kod = 0;
    bool test = false;
    std::string Text;
};

struct TEETVarovani {
    int kod_varov = 0;
    std::string Text;
};

struct Odpoved {
    TEETOdpovedHlavicka Hlavicka;
    std::optional<TEETPotvrzeni> Potvrzeni;
    std::optional<TEETChyba> Chyba;
    std::vector<TEETVarovani> Varovani;
};

// Local time "yyyy-mm-ddThh:nn:ss" followed by the local UTC offset at that moment ("+01:00",
// "-05:00", "+00:00"): the schema requires the offset, also when it is zero.
std::string EETDateTimeToStr(TDateTime aValue);
// Two decimals with a decimal point, halves away from zero: "0.00", "-172.39".
std::string EETAmountToStr(long double aValue);
// The text both security codes sign: dic_popl|id_provoz|id_pokl|porad_cis|dat_trzby|celk_trzba.
std::string PKPPlainText(const TEETData& aData);

// The request in the signed layout, with the signing certificate (Base64 DER) in its token and
// an empty digest and signature value, ready for TEETSigner::SignXML.
std::string BuildSignedRequestTemplate(const Trzba& aTrzba, const std::string& aCertificateBase64);

// Reads the answer. Throws std::runtime_error when it holds no Odpoved (a SOAP fault gives its
// faultstring).
Odpoved ParseOdpoved(const std::string& aXml);
