// The server's health at a glance, for the status endpoint and the main window: the cloud link,
// what waits in each restaurant database, the connected terminals, the printer queues and the
// trusted EET authorities, with the same figures as JSON, as Prometheus text and as a page.
#pragma once

#include "base/DateTime.h"
#include "eet/TrustedAuthorities.h"
#include "net/TerminalRegistry.h"
#include "store/RestaurantFigures.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

// Quelmar.ini key: minutes after which a waiting EET sale or upload is an alert (default 30).
constexpr const char* SetingAlertMinutes = "AlertMinutes";
constexpr int DefaultAlertMinutes = 30;
int GetAlertMinutes();

struct TPrinterState {
    std::string Queue;
    std::string State;   // "ready", "printing", "stopped", "rejecting jobs", "missing", "unknown"
    bool Ready = false;  // accepts and prints jobs
    std::string Problem; // why not, or the scheduler's failure
};

struct THealthReport {
    TDateTime At = 0;
    std::string Version;
    long long UptimeSeconds = 0;
    bool Online = false;
    TDateTime LastOnline = 0;
    int AlertMinutes = DefaultAlertMinutes;
    TTrustStore TrustStore;
    long long QueuedKitchenTickets = 0; // waiting in ToBeSend/ for the cloud
    std::vector<TRestaurantFigures> Restaurants;
    std::vector<TTerminalConnection> Terminals;
    std::vector<TPrinterState> Printers;
};

// Reads every figure now (each restaurant file through its own read-only connection).
THealthReport GatherHealthReport();
// The configured printer queues ("BonsPrinter", "BonsOtherProductsPrinter"), each once.
std::vector<TPrinterState> PrinterStates();

// A sale unconfirmed by EET, or an order the cloud has not acknowledged, made more than the alert
// limit ago.
bool EETWaitsTooLong(const TRestaurantFigures& aFigures, int aAlertMinutes, TDateTime aNow);
bool UploadsWaitTooLong(const TRestaurantFigures& aFigures, int aAlertMinutes, TDateTime aNow);
// The warnings of the whole status, one line each; empty when all is well.
std::vector<std::string> StatusWarnings(const THealthReport& aStatus);

// Seconds since 1970 of a local date-time; 0 for a date-time that is not set.
long long UnixSeconds(TDateTime aValue);

nlohmann::ordered_json StatusJson(const THealthReport& aStatus);
// The Prometheus text exposition format (version 0.0.4).
std::string StatusMetrics(const THealthReport& aStatus);
// A small page that reloads itself every aRefreshSeconds: one card per restaurant, red where
// something waits too long. aQuery is appended to the reload address (it may carry the token).
std::string StatusPageHtml(const THealthReport& aStatus, int aRefreshSeconds, const std::string& aQuery);
