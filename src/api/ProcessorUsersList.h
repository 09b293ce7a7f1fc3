// "UsersList": the staff who may log in on the terminal.
#pragma once

#include "api/TerminalProcessor.h"

class TProcessorUsersList : public TTerminalProcessor {
  public:
    using TTerminalProcessor::TTerminalProcessor;
    bool Execute() override;
};
