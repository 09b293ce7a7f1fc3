// "quelmar-server --check": the self-test an installer, an administrator or a support call runs.
// One line per check: ok, warning or failure, with what to do. Nothing is changed by it: the
// restaurant databases are opened read-only, the cloud is pinged without touching the online
// state, and no log file is written.
#pragma once

#include <ostream>
#include <string>
#include <vector>

enum class TCheckLevel { Ok, Warning, Failure };

struct TCheckLine {
    TCheckLevel Level = TCheckLevel::Ok;
    std::string Text; // what was checked and found
    std::string ToDo; // what to do about a warning or failure
};

// Days before its end from which a restaurant's EET certificate is reported.
constexpr int CertificateWarningDays = 30;
// Hours after which a restaurant's newest database copy is reported as old.
constexpr int BackupWarningHours = 48;

// Every check in order. aOtherInstance: whether another server holds the instance lock.
std::vector<TCheckLine> RunSelfCheck(bool aOtherInstance);
// "ok       <text>" / "warning  <text> -- <to do>" / "failure  <text> -- <to do>"
std::string CheckLineText(const TCheckLine& aLine);
// Prints the lines and a summary; answers the exit code: 1 when any check failed, else 0.
int PrintSelfCheck(const std::vector<TCheckLine>& aLines, std::ostream& aOut);
