/*
 * Maps the text of a request's method to a factory that builds the processor answering it. The map
 * is filled once, on first use, and handed out by const reference, so callers look names up but
 * cannot change it. Several names may share one processor class; the order and desk processors
 * then choose the work by comparing Method themselves, so a new name for them needs a branch there
 * as well as an entry here.
 */
#include "api/MethodTable.h"

#include "api/ProcessorBonPrinting.h"
#include "api/ProcessorCategoriesList.h"
#include "api/ProcessorDesks.h"
#include "api/ProcessorLoginUser.h"
#include "api/ProcessorOrders.h"
#include "api/ProcessorProductsInDesk.h"
#include "api/ProcessorProductsList.h"
#include "api/ProcessorRegisterClient.h"
#include "api/ProcessorStocks.h"
#include "api/ProcessorTimeline.h"
#include "api/ProcessorTransferInDesks.h"
#include "api/ProcessorUsersList.h"

namespace {

template <class TProcessor> TProcessorFactory Make() {
    // Each call builds a new processor, so members filled from one request cannot show up in the
    // next.
    return [](const TTerminalRequest& aRequest) -> std::unique_ptr<TTerminalProcessor> {
        return std::make_unique<TProcessor>(aRequest);
    };
}

std::map<std::string, TProcessorFactory> BuildTable() {
    std::map<std::string, TProcessorFactory> table;
    // Processors are registered here as they are built; any other method answers 1001.
    table["RegisterClient"] = Make<TProcessorRegisterClient>();
    table["UsersList"] = Make<TProcessorUsersList>();
    table["LoginUser"] = Make<TProcessorLoginUser>();
    table["CategoriesList"] = Make<TProcessorCategoriesList>();
    table["ProductsList"] = Make<TProcessorProductsList>();
    for (const char* method : {"CreateOrderByDesk", "SumOrdersToByClose", "CloseNewOrders", "ListNotClosedOrders"})
        table[method] = Make<TProcessorOrders>();
    table["Timeline"] = Make<TProcessorTimeline>();
    table["StockTakingList"] = Make<TProcessorStocks>();
    table["StockTakingValues"] = Make<TProcessorStocks>();
    table["ListProductsInDesk"] = Make<TProcessorProductInDesk>();
    table["StornoProductInDesk"] = Make<TProcessorProductInDesk>();
    table["TransferInDesks"] = Make<TProcessorTransferInDesks>();
    for (const char* method : {"DeskStartup", "DeskByID", "Desks", "CreateDesk", "CloseDesk"})
        table[method] = Make<TProcessorDesks>();
    table["BonPrint"] = Make<TProcessorBonPrinting>();
    return table;
}

} // namespace

const std::map<std::string, TProcessorFactory>& MethodTable() {
    // A function-local static is initialised once even when several threads make the first call
    // together.
    static const std::map<std::string, TProcessorFactory> table = BuildTable();
    return table;
}
