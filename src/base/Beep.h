// The system's default beep, sounded by a few conversions on bad input.
#pragma once

#include <functional>

// Sounds the beep: the installed handler (the windows install the toolkit's beep), else a bell
// character on a terminal's standard error. Safe from any thread.
void Beep();
// Replaces the beep; an empty function restores the default.
void SetBeepHandler(std::function<void()> aHandler);
