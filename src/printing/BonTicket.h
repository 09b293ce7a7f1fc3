// Kitchen tickets ("bon") and other tickets: turns the new items of a desk into print lines and prints
// them through the ticket report engine on the configured CUPS queues.
#pragma once

#include "printing/BonOrderItems.h"
#include "printing/TicketReport.h"
#include "store/TicketLines.h"

#include <mutex>
#include <string>
#include <vector>

class TDataModuleBonTicket {
  public:
    TDataModuleBonTicket();
    TDataModuleBonTicket(const TDataModuleBonTicket&) = delete;
    TDataModuleBonTicket& operator=(const TDataModuleBonTicket&) = delete;

    // Kitchen lines: the items whose product goes on the kitchen ticket, by course. True when a line exists.
    bool SetOrderItems(const TListOrderItems& aOrderItems);
    bool SetOrderItems(const TBonOrderItems& aOrderItems);
    // Other-ticket lines: the items whose product does not go to the kitchen. True when a line exists.
    bool SetOrderItemsOther(const TListOrderItems& aOrderItems);
    bool SetOrderItemsOther(const TBonOrderItems& aOrderItems);
    // Print the current lines as a kitchen ticket ("BonTicket.fr3" on "BonsPrinter") or as an other ticket
    // ("BonTicketBar.fr3" on "BonsOtherProductsPrinter"); true when printed. Logs every step.
    bool Print();
    bool PrintOther();

    const std::vector<TDataPrintBonItem>& GetPrintItems() const { return PrintItems; }
    // The setting "GroupProductsInPrintBons" (default true).
    static bool GetGrouping();
    // The status word of the printer selected for the current print; throws when none is selected or the
    // scheduler cannot be asked.
    int GetCurrentPrinterStatus();
    // Adapts a loaded layout to the settings: paper width, margin and font size steps.
    void UpdateResponsivityPrint(TTicketReport& aReport);
    // Wraps an add-on line to the memo's width; every line starts with aMargin and the 4th character of
    // the result becomes "+".
    std::string TextWidth(const TLayoutObject* aMemo, const std::string& aText, const std::string& aMargin);

    // The report callbacks: report variables and the data set over the print lines.
    std::string GetReportVariable(const std::string& aName);
    std::string GetFieldValue(const std::string& aFieldName);
    void DataSetFirst() { Row = 0; }
    void DataSetNext();
    void DataSetPrior();
    bool DataSetEof() const { return Row == static_cast<int>(PrintItems.size()); }

    // Renders the current lines with the kitchen or the other layout file into PNG and PDF files (an
    // empty name skips one), adapted to the settings as for printing, without printing: a preview for
    // people and tests. Throws on a fault.
    void RenderToFiles(bool aOther, const std::string& aPngFile, const std::string& aPdfFile);

    int Row = 0;
    std::string DeskName;
    TTicketReport frxReport1; // kitchen ticket
    TTicketReport frxReport2; // other ticket
    TReportDataSet frxUserDataSetBonTicket;

  private:
    bool PrintTicket(bool aOther);
    // The store's items as composition reads them; false (no lines, logged) when that fails.
    bool ReadOrderItems(const TListOrderItems& aOrderItems, TBonOrderItems& aResult);
    bool PrintReport(TTicketReport& aReport, bool aLoaded, bool aOther);

    std::vector<TDataPrintBonItem> PrintItems;
    std::string FCurrentPrinter;
};

// The shared module of the process.
TDataModuleBonTicket& GetDataModuleBonTicket();
