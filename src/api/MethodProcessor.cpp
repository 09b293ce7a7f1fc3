/*
 * Holds a request's text and sender for a command processor; each Execute replaces the response,
 * so a pointer from an earlier GetResponse must not be kept across it.
 */
#include "api/MethodProcessor.h"

TMethodProcessor::TMethodProcessor(std::string aCommand) : Command(std::move(aCommand)) {}

TMethodProcessor::TMethodProcessor(std::string aMethod, std::string aIPAddress, std::string aHostName,
                                   std::string aCommand)
    : Method(std::move(aMethod)),
      IPAddress(std::move(aIPAddress)),
      HostName(std::move(aHostName)),
      Command(std::move(aCommand)) {}

bool TMethodProcessor::Execute() {
    Response = std::make_unique<TServerAPIResponse>();
    return false;
}
