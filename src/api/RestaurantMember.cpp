/*
 * Writes a restaurant's record into a response as the nested "restaurant" object: address, VAT
 * rates, invoice data, EET settings, software versions and the table map. The members are gathered
 * in a separate object first and attached to the response in one step at the end.
 */
#include "base/ServerApiResponse.h"
#include "store/RestaurantClasses.h"

void TServerAPIResponse::Add(const TDataRestaurant& aRestaurant) {
    TServerApiResponseObject object;
    try {
        object.Add("restaurant_hash", aRestaurant.Hash);
        object.Add("name", aRestaurant.Name);
        object.Add("city", aRestaurant.City);
        object.Add("street", aRestaurant.Street);
        object.Add("phone", aRestaurant.Phone);
        object.Add("www", aRestaurant.WWW);
        object.Add("zip", aRestaurant.Zip);
        object.Add("default_currency_id", aRestaurant.DefaultCurrencyID);
        object.AddFloat("vat_full", aRestaurant.VatFull);
        object.AddFloat("vat_reduced", aRestaurant.VatReduced);
        object.AddFloat("vat_reduced2", aRestaurant.VatReduced2);
        object.AddFloat("vat_reduced3", aRestaurant.VatReduced3);
        object.AddFloat("vat_none", aRestaurant.VatNone);
        object.Add("invoices_ico", aRestaurant.Invoices.IC);
        object.Add("invoices_dic", aRestaurant.Invoices.DIC);
        object.Add("invoices_is_payer", aRestaurant.Invoices.IsPayer ? "1" : "0");
        object.Add("invoices_name", aRestaurant.Invoices.Name);
        object.Add("eet_enabled", aRestaurant.EET.Enabled);
        object.Add("eet_hash", aRestaurant.EET.Hash);
        // An unset date is sent as the all-zero text, so the member is present either way.
        object.Add("eet_valid_to",
                   IsDateTimeSet(aRestaurant.EET.ValidTo) ? DateTimeToISOStr(aRestaurant.EET.ValidTo) : "0000-00-00 00:00");
        object.Add("eet_id_provoz", aRestaurant.EET.IDProvoz);
        object.Add("eet_id_pokl", aRestaurant.EET.IDPokl);
        object.Add("version_bar", aRestaurant.SoftwareVersions.bar);
        object.Add("version_server", aRestaurant.SoftwareVersions.server);
        if (!aRestaurant.Map.empty()) {
            // Parsed with exceptions turned off: malformed map text yields a discarded value, and
            // "tables_map" is left out instead of ending the filling.
            TJson map = TJson::parse(aRestaurant.Map, nullptr, false);
            if (!map.is_discarded()) object.AddJson("tables_map", std::move(map));
        }
    } catch (...) {
    }
    // Stands after the handler, so "restaurant" is added even when filling stopped early, with the
    // members written up to then.
    Add("restaurant", std::move(object));
}
