// One server per user, display and settings file.
#pragma once

#include <QLockFile>
#include <memory>

// Answers the held lock, or null when another instance holds it.
std::unique_ptr<QLockFile> AcquireSingleInstance();
