// "CreateOrderByDesk", "SumOrdersToByClose", "CloseNewOrders", "ListNotClosedOrders": paying a
// desk, the till-closing preview, the till closing and the orders of the current shift.
#pragma once

#include "protocol/TerminalProcessor.h"

class TDataOrder;

class TProcessorOrders : public TTerminalProcessor {
  public:
    using TTerminalProcessor::TTerminalProcessor;
    bool Execute() override;

  private:
    // Order, items, discounts and the desk's closing are committed together; EET registration
    // follows the commit, so a failed registration never leaves the items nowhere.
    bool CreateOrderByDesk();
    bool SumOrdersToByClose();
    // The closure and the stamping of the orders and storno rows are one transaction.
    bool CloseNewOrders();
    bool ListNotClosedOrders();

    // EET registration of a committed order; answers the error text of a failed sending.
    void RegisterWithEET(TDataOrder& aOrder);
};
