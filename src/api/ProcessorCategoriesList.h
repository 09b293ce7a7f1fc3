// "CategoriesList": every product category, by position.
#pragma once

#include "api/TerminalProcessor.h"

class TProcessorCategoriesList : public TTerminalProcessor {
  public:
    using TTerminalProcessor::TTerminalProcessor;
    bool Execute() override;
};
