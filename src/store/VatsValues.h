// The VAT breakdown of one order, as EET receives it.
#pragma once

struct TDataVatsValues {
    long double Vat1 = 0, Vat2 = 0, Vat3 = 0, Vat4 = 0;
    long double PouzitZboz1 = 0, PouzitZboz2 = 0, PouzitZboz3 = 0;
    long double UrcenoCerpZuct = 0;
    long double ZaklDan1 = 0, ZaklDan2 = 0, ZaklDan3 = 0, ZaklDan4 = 0;
    long double ZaklNepodlDPH = 0;
};
