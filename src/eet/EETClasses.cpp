/*
 * Turns one restaurant sale into a signed EET message, sends it and judges the answer.
 * FillEETSaleFromRestaurant supplies the restaurant's half of a TEETSale; SendSale builds the
 * message from it, signs it, keeps the codes and then goes online. ApplyEETSending finally writes
 * the outcome into the order's fields. The codes are stored in the TDataEET object before anything
 * is sent, so they survive an exception from the sending and can still be applied to the order.
 */
#include "eet/EETClasses.h"

#include "base/Masking.h"
#include "base/Paths.h"
#include "base/ServerLog.h"
#include "base/Settings.h"
#include "eet/EETTrzba.h"
#include "eet/TrustedAuthorities.h"
#include "store/RestaurantClasses.h"

#include <cmath>
#include <memory>
#include <stdexcept>
#include <strings.h>

namespace {

// The message's total: the whole number of the order's total, halves to even.
long double WholeTotal(long double aTotal) {
    // In the default rounding mode 172.5 gives 172 and 173.5 gives 174; the message then carries
    // "172.00" or "174.00".
    return std::nearbyint(aTotal);
}

std::string CertificateFile(const std::string& aFolder) {
    if (!aFolder.empty() && aFolder.back() == '/') return aFolder + "certificate.p12";
    return JoinPath(aFolder, "certificate.p12");
}

// A sender for aURL with the restaurant's key and, when aTrusted, the authorities of the answers.
void PrepareSender(TEETTrzba& aEET, const std::string& aURL, const std::string& aPFX,
                   const std::string& aPassword, bool aTrusted) {
    // All fields are set before Initialize. The caller gets any failure as an exception and must
    // then drop aEET, which may be half prepared.
    aEET.URL = aURL;
    aEET.PFXStream() = aPFX;
    if (aTrusted) {
        const std::string folder = TrustedAuthoritiesFolder();
        for (const char* name : EETTrustedCertNames) aEET.AddTrustedCertFromFileName(JoinPath(folder, name));
    }
    aEET.SetPFXPassword(aPassword);
    aEET.FConnectTimeout = 2000;
    aEET.TLSCAFile = GetLocalSeting(SetingEETTLSCAFile, "");
    aEET.Initialize();
}

} // namespace

// Fills only the restaurant's fields; Number, CreatedAt, IsOnline, Total and Vats keep what the
// caller put there, so this may run before or after the order's part is filled.
void FillEETSaleFromRestaurant(TEETSale& aSale, const TDataRestaurant& aRestaurant) {
    aSale.DIC = aRestaurant.Invoices.DIC;
    aSale.IsPayer = aRestaurant.Invoices.IsPayer;
    aSale.IDProvoz = aRestaurant.EET.IDProvoz;
    aSale.IDPokl = aRestaurant.EET.IDPokl;
    aSale.CertificateFolder = aRestaurant.GetCertificateFolder();
    aSale.CertificatePassword = aRestaurant.GetCertificatePassword();
}

std::string EETServiceURLFor(const std::string& aDIC) {
    // The comparison is exact: with the default setting "CZ1212121218" selects the playground,
    // while "cz1212121218" goes to production.
    if (aDIC == GetLocalSeting(SetingEETTestDIC, DefaultEETTestDIC))
        return GetLocalSeting(SetingEETPlaygroundURL, DefaultEETPlaygroundURL);
    return GetLocalSeting(SetingEETURL, DefaultEETURL);
}

bool TDataEET::SendSale(const TEETSale& aSale, std::string& aErrorMessage) {
    // A reused object must not show the codes of an earlier sale when this one raises before
    // signing.
    aErrorMessage.clear();
    PKP.clear();
    BKP.clear();
    FIK.clear();

    const std::string pfx = ReadEETFile(CertificateFile(aSale.CertificateFolder));
    // Registered before the senders are prepared and the message is logged, the steps whose texts
    // could come to carry the password.
    RegisterSecret("certificate password of " + aSale.CertificateFolder, aSale.CertificatePassword);
    const std::string url = EETServiceURLFor(aSale.DIC);
    TEETTrzba eet;
    // Stays null while the full sender works; once set, it also marks that this sale may be signed
    // but not sent.
    std::unique_ptr<TEETTrzba> keyOnly;
    std::string untrusted;
    try {
        PrepareSender(eet, url, pfx, aSale.CertificatePassword, true);
    } catch (const std::exception& e) {
        // Without its authorities the key still gives the codes; a key that fails raises here.
        untrusted = e.what();
        // A new object, because the failed one may already hold some of the authorities. If this
        // attempt raises too, the exception leaves SendSale with PKP and BKP empty.
        keyOnly = std::make_unique<TEETTrzba>();
        PrepareSender(*keyOnly, url, pfx, aSale.CertificatePassword, false);
    }
    TEETTrzba& sender = keyOnly ? *keyOnly : eet;
    Trzba trzba = sender.NewTrzba();

    trzba.Hlavicka.prvni_zaslani = aSale.IsOnline;
    TEETData& d = trzba.Data;
    d.dic_popl = aSale.DIC;
    d.id_provoz = aSale.IDProvoz;
    d.id_pokl = std::to_string(aSale.IDPokl);
    d.porad_cis = std::to_string(aSale.Number);
    d.dat_trzby = aSale.CreatedAt;
    // Only the total is made whole; the VAT amounts below keep their decimals, so they need not
    // add up to it exactly.
    d.celk_trzba = WholeTotal(aSale.Total);
    // For a non-payer these amounts stay at their initial zero and are still written into the
    // message as "0.00".
    if (aSale.IsPayer) {
        // The "REDUCED3" class (Vat4, ZaklDan4) has no element in the message.
        d.dan1 = aSale.Vats.Vat1;
        d.dan2 = aSale.Vats.Vat2;
        d.dan3 = aSale.Vats.Vat3;
        d.zakl_dan1 = aSale.Vats.ZaklDan1;
        d.zakl_dan2 = aSale.Vats.ZaklDan2;
        d.zakl_dan3 = aSale.Vats.ZaklDan3;
        d.urceno_cerp_zuct = aSale.Vats.UrcenoCerpZuct;
        d.zakl_nepodl_dph = aSale.Vats.ZaklNepodlDPH;
    }

    GetFormServerLog().ShowLog(
        "Odesílám do EET (objedn. č. " + std::to_string(aSale.Number) + ") : dic_popl = " + d.dic_popl +
            ", id_provoz = " + std::to_string(d.id_provoz) + ", id_pokl = " + d.id_pokl +
            ", porad_cis = " + d.porad_cis + ", celk_trzba = " + EETAmountToStr(d.celk_trzba) +
            ", cerp_zuct = " + EETAmountToStr(d.cerp_zuct) + ", cest_sluz = " + EETAmountToStr(d.cest_sluz) +
            ", dan1 = " + EETAmountToStr(d.dan1) + ", dan2 = " + EETAmountToStr(d.dan2) +
            ", dan3 = " + EETAmountToStr(d.dan3) + ", pouzit_zboz1 = " + EETAmountToStr(d.pouzit_zboz1) +
            ", pouzit_zboz2 = " + EETAmountToStr(d.pouzit_zboz2) + ", pouzit_zboz3 = " +
            EETAmountToStr(d.pouzit_zboz3) + ", urceno_cerp_zuct = " + EETAmountToStr(d.urceno_cerp_zuct) +
            ", zakl_dan1 = " + EETAmountToStr(d.zakl_dan1) + ", zakl_dan2 = " + EETAmountToStr(d.zakl_dan2) +
            ", zakl_dan3 = " + EETAmountToStr(d.zakl_dan3) +
            ", zakl_nepodl_dph = " + EETAmountToStr(d.zakl_nepodl_dph),
        LOG_LEVEL_HIGH);

    // Signing comes after the last data field is set, because the codes cover the taxpayer,
    // premises, till, number, time and total; a later change would make them disagree with the
    // message.
    sender.SignTrzba(trzba);
    PKP = trzba.KontrolniKody.pkp;
    BKP = trzba.KontrolniKody.bkp;
    // Raised only now, so that PKP and BKP are already kept for the order.
    if (keyOnly) throw std::runtime_error("Důvěryhodné certifikáty EET: " + untrusted);
    std::optional<Odpoved> answer = eet.OdeslaniTrzby(trzba, false);

    bool result = false;
    // A confirmation is looked at before an error. It counts only with a verified signature, a FIK
    // and the UUID of this very message, compared without regard to letter case. An empty FIK or
    // another UUID gives false with an empty error text, so callers must go by the result and not
    // by the message.
    if (eet.ErrorCode() == 0 && answer) {
        if (answer->Potvrzeni) {
            if (!eet.ValidResponse()) {
                aErrorMessage = "Neplatný podpis odpovědi";
            } else if (!answer->Potvrzeni->fik.empty() &&
                       strcasecmp(answer->Hlavicka.uuid_zpravy.c_str(), trzba.Hlavicka.uuid_zpravy.c_str()) ==
                           0) {
                FIK = answer->Potvrzeni->fik;
                result = true;
            }
        } else if (answer->Chyba && answer->Chyba->kod != -1) {
            aErrorMessage = "Chyba: " + std::to_string(answer->Chyba->kod) + " - " + answer->Chyba->Text;
        }
    }
    return result;
}

void ApplyEETSending(TEETOrderFields& aOrder, const TDataEET& aSending, bool aConfirmed,
                     const std::string& aErrorMessage, TDateTime aNow) {
    // An unconfirmed attempt leaves an earlier FIK and EETSynced untouched.
    if (aConfirmed) {
        aOrder.FIK = aSending.FIK;
        aOrder.EETSynced = aNow;
    }
    // Both codes are replaced as a pair even when only one is missing, so the order never mixes
    // codes of two messages.
    if (aOrder.PKP.empty() || aOrder.BKP.empty()) {
        aOrder.PKP = aSending.PKP;
        aOrder.BKP = aSending.BKP;
    }
    // Written on success too, where the text is empty and clears the error of a previous attempt.
    aOrder.EETMessage = aErrorMessage;
}
