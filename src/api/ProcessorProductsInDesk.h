// "ListProductsInDesk": what stands on a desk, as the terminals show it (items grouped into lines,
// the desk's discounts and note). "StornoProductInDesk": cancels confirmed pieces of an item,
// reports the cancellation to the cloud and sends the desk's new content to the other terminals.
#pragma once

#include "api/TerminalProcessor.h"

class TProcessorProductInDesk : public TTerminalProcessor {
  public:
    using TTerminalProcessor::TTerminalProcessor;
    bool Execute() override;

  private:
    bool ListProductsInDesk();
    bool StornoProductInDesk();
    void LogListed();
};
