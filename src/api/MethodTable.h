// Which processor answers which "method" (exact, case-sensitive names).
#pragma once

#include "api/TerminalProcessor.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

// A processor for the request; the request outlives it.
using TProcessorFactory = std::function<std::unique_ptr<TTerminalProcessor>(const TTerminalRequest& aRequest)>;

const std::map<std::string, TProcessorFactory>& MethodTable();
