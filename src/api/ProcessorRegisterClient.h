// "RegisterClient": a terminal announces itself with its cloud credentials and gets the
// restaurant's data.
#pragma once

#include "api/TerminalProcessor.h"

class TProcessorRegisterClient : public TTerminalProcessor {
  public:
    using TTerminalProcessor::TTerminalProcessor;
    bool Execute() override;

  private:
    // Online: the cloud grants access; the terminal and its restaurant are stored for offline
    // use and the server's restaurant reloaded from them.
    bool GrantOnline();
};
