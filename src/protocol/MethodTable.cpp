/*
 * Maps a method name to a factory that makes a fresh processor for one request. The table is
 * filled once, on first use, and is read-only afterwards.
 */
#include "protocol/MethodTable.h"

#include "protocol/ProcessorCategoriesList.h"
#include "protocol/ProcessorLoginUser.h"
#include "protocol/ProcessorProductsList.h"
#include "protocol/ProcessorRegisterClient.h"
#include "protocol/ProcessorUsersList.h"

namespace {

// The lambda captures nothing and only fixes the class to build, so factories of different
// processors share one map value type.
template <class TProcessor> TProcessorFactory Make() {
    return [](const std::string& aMethod, const std::string& aIPAddress, const std::string& aHostName,
              const std::string& aCommand) -> std::unique_ptr<TMethodProcessor> {
        return std::make_unique<TProcessor>(aMethod, aIPAddress, aHostName, aCommand);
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
    return table;
}

} // namespace

const std::map<std::string, TProcessorFactory>& MethodTable() {
    // Built by the first call, and only once even if several threads arrive together; later calls
    // get the same map.
    static const std::map<std::string, TProcessorFactory> table = BuildTable();
    return table;
}
