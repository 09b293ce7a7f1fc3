// Which processor answers which "method" (exact, case-sensitive names).
#pragma once

#include "api/MethodProcessor.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

using TProcessorFactory = std::function<std::unique_ptr<TMethodProcessor>(
    const std::string& aMethod, const std::string& aIPAddress, const std::string& aHostName,
    const std::string& aCommand)>;

const std::map<std::string, TProcessorFactory>& MethodTable();
