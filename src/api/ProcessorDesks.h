// "DeskStartup", "DeskByID", "Desks", "CreateDesk" and "CloseDesk": the terminals' desks (tables,
// the bar counter, named tabs). "CloseDesk" takes the whole content of a desk from a terminal,
// replaces the stored items and discounts with it, records the stock consumption and confirms the
// items in one transaction, then tells the other terminals and starts the ticket printing.
#pragma once

#include "api/TerminalProcessor.h"

class TProcessorDesks : public TTerminalProcessor {
  public:
    using TTerminalProcessor::TTerminalProcessor;
    bool Execute() override;

  private:
    bool DeskStartup();
    bool DeskByID();
    bool Desks();
    bool CreateDesk();
    bool CloseDesk();
};
