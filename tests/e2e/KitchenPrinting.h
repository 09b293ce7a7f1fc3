// Kitchen tickets in the end-to-end tests: printed where CUPS runs (always in CI), else not.
#pragma once

#include "support/CupsTestServer.h"

#include <string>

// The settings lines that print kitchen tickets on the test printer, with the shipped layouts
// copied into aServerFolder; where CUPS cannot run, lines that print nothing (a failure under CI).
// aCups is the test CUPS server, or null.
std::string KitchenPrintingSettings(const std::string& aServerFolder, TCupsTestServer*& aCups);
