// The server with its windows: the core on its service thread, the windows on this thread.
#pragma once

#include "net/ServerTransport.h"

class QApplication;

// Creates the windows (all hidden; the tray icon shows), starts the core and runs until the
// operator ends the server or the application quits. Answers the exit code.
int RunWindows(QApplication& aApp, const TTransportConfig& aConfig);
