// The request port as the server runs it, on 127.0.0.1 and a free port, with the real dispatcher
// behind it; terminals that send one request at a time (TTcpTerminal::Request).
#pragma once

#include "support/ServerUnderTest.h"
#include "support/Terminals.h"

using TProtocolServer = TServerUnderTest;
