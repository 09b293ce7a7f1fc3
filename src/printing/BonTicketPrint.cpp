// Printing a ticket: load the layout (with one retry from a copy), prepare, adapt, check the printer,
// print (with one retry). Every step goes to the host log.
#include "printing/BonTicket.h"

#include "base/ServerLog.h"
#include "base/Settings.h"
#include "printing/CupsQueue.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

namespace {

// What differs between the two tickets: log texts, layout file, its copy and the printer setting.
// The objects below are filled by position, so their values have to follow the order of the
// fields.
struct TTicketKind {
    const char* Start;
    const char* LayoutFile;
    const char* CopyFile;
    const char* LoadFailed;
    const char* CopyFailed;
    const char* StatusFailed;
    const char* PrinterSetting;
};

const TTicketKind KitchenTicket{"Zahajuji tisk KUCHYNSKEHO bonu",
                                "BonTicket.fr3",
                                "copyBonTicket.fr3",
                                "Nepovedlo se LoadFromFile, zkusim to zopakovat po 5s s novym souborem",
                                "Nepovedlo se nakopirovat BonTicket.fr3",
                                "Chyba při zpracování aktualniho stavu tiskarny, bon nebyl vytisknut.",
                                "BonsPrinter"};

const TTicketKind OtherTicket{"Zahajuji BAROVEHO tisk bonu",
                              "BonTicketBar.fr3",
                              "copyBonTicketBar.fr3",
                              "Nepovedlo se LoadFromFile, zkusim to zopakovat",
                              "Nepovedlo se nakopirovat copyBonTicketBar.fr3",
                              "Chyba při kontrole aktualniho stavu tiskarny, bon nebyl vytisknut.",
                              "BonsOtherProductsPrinter"};

// Blocks the calling (print) thread until more than 5 seconds have passed.
void WaitMoreThanFiveSeconds() {
    using namespace std::chrono;
    // The steady clock keeps the wait right when the system time is changed.
    const auto start = steady_clock::now();
    while (steady_clock::now() - start <= seconds(5))
        std::this_thread::sleep_for(milliseconds(10));
}

// Copies a file unless the target exists already; false when nothing was copied.
bool CopyWithoutOverwrite(const std::string& aFrom, const std::string& aTo) {
    // With copy_options::none an existing target is an error, and this overload reports it through
    // ec instead of throwing. A copy from an earlier retry thus gives false and stays as it is.
    std::error_code ec;
    return std::filesystem::copy_file(aFrom, aTo, std::filesystem::copy_options::none, ec) && !ec;
}

} // namespace

bool TDataModuleBonTicket::Print() {
    return PrintTicket(false);
}

bool TDataModuleBonTicket::PrintOther() {
    return PrintTicket(true);
}

// Takes one ticket from loading to cleaning up. The result is that of PrintReport; a standard
// exception in loading or cleaning is logged and not passed on.
bool TDataModuleBonTicket::PrintTicket(bool aOther) {
    const TTicketKind& kind = aOther ? OtherTicket : KitchenTicket;
    Log(kind.Start);
    TTicketReport* report = aOther ? &frxReport2 : &frxReport1;
    std::unique_ptr<TTicketReport> fresh;
    bool loaded = false;
    try {
        report->LoadFromFile(kind.LayoutFile);
        loaded = true;
    } catch (const std::exception&) {
        Log(kind.LoadFailed);
        // Not final: a copy that is already there can still be loaded below.
        if (!CopyWithoutOverwrite(kind.LayoutFile, kind.CopyFile)) Log(kind.CopyFailed);
        WaitMoreThanFiveSeconds();
        try {
            if (aOther) {
                // The other ticket retries in a new report object that takes its settings from
                // frxReport2. The kitchen ticket has to load into frxReport1 again, as
                // GetFieldValue measures add-on lines against that object's memo.
                fresh = std::make_unique<TTicketReport>();
                fresh->AssignSettings(frxReport2);
                report = fresh.get();
            }
            report->LoadFromFile(kind.CopyFile);
            loaded = true;
        } catch (const std::exception& e) {
            Log("Opakovaný pokus o LoadFromFile nevyšel");
            Log(e);
        }
    }
    // Called without a layout as well: PrintReport then returns false at once, and the result is
    // still logged and the report cleared.
    bool result = PrintReport(*report, loaded, aOther);
    Log(std::string("Vysledek tisku je: ") + (result ? "-1" : "0"));
    try {
        // The pointer may refer to fresh, so the report is cleared before fresh is destroyed. A
        // fault here leaves the result unchanged.
        report->Clear();
        fresh.reset();
    } catch (const std::exception& e) {
        Log(e.what());
    }
    return result;
}

bool TDataModuleBonTicket::PrintReport(TTicketReport& aReport, bool aLoaded, bool aOther) {
    if (!aLoaded) return false;
    const TTicketKind& kind = aOther ? OtherTicket : KitchenTicket;
    try {
        Log("Načetl jsem tiskovou sestavu");
        // Adapted before the texts are evaluated, so that add-on lines wrap at the adapted width.
        UpdateResponsivityPrint(aReport);
        aReport.PrepareReport();
        Log("Update responsivity");
        aReport.ReportName = "Bon";
        // Has to be set before GetCurrentPrinterStatus, which asks this queue and throws when the
        // name is empty.
        FCurrentPrinter = GetLocalSeting(kind.PrinterSetting, "zebra");
        aReport.PrintOptions.Printer = FCurrentPrinter;
        Log("Vybrána bonová tiskárna");
        Log("Připravuji report");
    } catch (const std::exception& e) {
        Log(std::string("Chyba při zpracování metody PrepareReport, bon nebyl vytisknut.\r") + e.what());
        return false;
    }
    try {
        aReport.PrintOptions.ShowDialog = false;
        Log("Zahajuji tisk bonu na tiskarne: " + FCurrentPrinter);
        int status = GetCurrentPrinterStatus();
        // Only this bit stops the ticket; other status bits are let through.
        if (status & PRINTER_STATUS_ERROR) {
            Log("Tiskárna není připravena, její stav je :" + std::to_string(status));
            return false;
        }
    } catch (const std::exception& e) {
        Log(std::string(kind.StatusFailed) + "\r" + e.what());
        return false;
    }
    Log("Zahajuji tisk bonu na tiskarne: " + FCurrentPrinter);
    try {
        // Only an exception leads to the second try; a plain false goes back to the caller as it
        // is.
        return aReport.Print();
    } catch (const std::exception&) {
        WaitMoreThanFiveSeconds();
        Log("Nepovedlo se Vytisknout bon, zkusim to zopakovat");
        try {
            // The second try uses the report as already prepared; PrepareReport does not run
            // again.
            return aReport.Print();
        } catch (const std::exception& e) {
            Log("Opakovaný pokus o vytisknutí bonu nevyšel");
            Log(e);
            return false;
        }
    }
}
