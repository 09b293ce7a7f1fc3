// "TransferInDesks": moves pieces of an item onto another desk, onto the same product line there
// when the target desk has one.
#pragma once

#include "api/TerminalProcessor.h"

class TProcessorTransferInDesks : public TTerminalProcessor {
  public:
    using TTerminalProcessor::TTerminalProcessor;
    bool Execute() override;
};
