// "LoginUser": checks a staff member's PIN.
#pragma once

#include "api/TerminalProcessor.h"

#include <string>

class TProcessorLoginUser : public TTerminalProcessor {
  public:
    using TTerminalProcessor::TTerminalProcessor;
    bool Execute() override;

    int IDUser = 0;       // "bar_user_id" when it is an integer, else 0
    std::string Password; // "password" as sent
};
