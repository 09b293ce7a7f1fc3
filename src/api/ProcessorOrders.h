// "CreateOrderByDesk", "SumOrdersToByClose", "CloseNewOrders", "ListNotClosedOrders": paying a
// desk, the till-closing preview, the till closing and the orders of the current shift.
#pragma once

#include "api/TerminalProcessor.h"

class TDataOrder;

class TProcessorOrders : public TTerminalProcessor {
  public:
    using TTerminalProcessor::TTerminalProcessor;
    bool Execute() override;

  private:
    // Order, items, discounts, the prices of the order's type and the desk's closing are committed
    // together; EET registration follows the commit, so a failed registration never leaves the items
    // nowhere. A payment asked again with the same "request_uuid" is answered from its stored order.
    bool CreateOrderByDesk();
    // "status" and "order" of a paid order as stored, its lines read from the database.
    void AnswerPaidOrder(TDataOrder& aOrder);
    bool SumOrdersToByClose();
    // The closure and the stamping of the orders and storno rows are one transaction.
    bool CloseNewOrders();
    bool ListNotClosedOrders();

    // EET registration of a committed order; answers the error text of a failed sending.
    void RegisterWithEET(TDataOrder& aOrder);
};
