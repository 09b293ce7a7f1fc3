// "DeskStartup", "DeskByID", "Desks", "CreateDesk" and "CloseDesk": the terminals' desks (tables,
// the bar counter, named tabs). "CloseDesk" takes the whole content of a desk from a terminal,
// replaces the stored items and discounts with it, records the stock consumption and confirms the
// items in one transaction, then tells the other terminals and starts the ticket printing.
#pragma once

#include "api/TerminalProcessor.h"
#include "store/DeskClasses.h"

class TProcessorDesks : public TTerminalProcessor {
  public:
    using TTerminalProcessor::TTerminalProcessor;
    bool Execute() override;

    // The desk as the terminals receive it; without "created_by" and "created_at" unless
    // aWithCreator.
    static TServerApiResponseObject DeskObject(TDataDesk& aDesk, bool aWithCreator = true);
    // The same with the desk's GetSumPrice known already.
    static TServerApiResponseObject DeskObject(const TDataDesk& aDesk, long double aSumPrice, bool aWithCreator);

  private:
    bool DeskStartup();
    bool DeskByID();
    bool Desks();
    bool CreateDesk();
    bool CloseDesk();

    // The request of the desk list that the server runs itself to produce its broadcast.
    TJson DeskListRequest() const;
    // Runs "Desks" for the calling terminal and attaches its answer as a broadcast.
    void AttachDeskListBroadcast();
};
