// "StockTakingList" and "StockTakingValues": the cloud's stock-taking relayed to the terminal, and
// counted stock sent to the cloud. The dispatcher hands the processor its last terminal's
// credentials (SetClient) before it runs.
#pragma once

#include "api/TerminalProcessor.h"

class TProcessorStocks : public TTerminalProcessor {
  public:
    using TTerminalProcessor::TTerminalProcessor;
    bool Execute() override;

    // Copies the credentials the cloud calls are made with.
    void SetClient(const TClient& aClient);
    // The response becomes the given text (read as ASCII, see TServerAPIResponse::Assign).
    bool ParseResponse(const std::string& aResponse);

  private:
    bool StockTakingList();
    bool StockTakingValues();
};
