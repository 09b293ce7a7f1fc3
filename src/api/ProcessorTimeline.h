// "Timeline": the terminal's action log, kept in the `timeline` table until it is uploaded.
#pragma once

#include "api/TerminalProcessor.h"

class TProcessorTimeline : public TTerminalProcessor {
  public:
    using TTerminalProcessor::TTerminalProcessor;
    bool Execute() override;
};
