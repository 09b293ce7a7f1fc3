// "ProductsList": the products, all or those of one category, in short member names.
#pragma once

#include "api/TerminalProcessor.h"

class TProcessorProductsList : public TTerminalProcessor {
  public:
    using TTerminalProcessor::TTerminalProcessor;
    bool Execute() override;
};
