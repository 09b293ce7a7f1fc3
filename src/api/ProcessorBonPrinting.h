// "BonPrint": a ticket from the terminal handed to the cloud by a background job; the answer does
// not wait for the upload.
#pragma once

#include "api/TerminalProcessor.h"

class TProcessorBonPrinting : public TTerminalProcessor {
  public:
    using TTerminalProcessor::TTerminalProcessor;
    bool Execute() override;
};
