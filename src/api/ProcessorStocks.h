// "StockTakingList" and "StockTakingValues": the cloud's stock-taking relayed to the terminal, and
// counted stock sent to the cloud, with the request's credentials.
#pragma once

#include "api/TerminalProcessor.h"

class TProcessorStocks : public TTerminalProcessor {
  public:
    using TTerminalProcessor::TTerminalProcessor;
    bool Execute() override;

    // The response becomes the given text (read as ASCII, see TServerAPIResponse::Assign).
    bool ParseResponse(const std::string& aResponse);

  private:
    bool StockTakingList();
    bool StockTakingValues();
};
