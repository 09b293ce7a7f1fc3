// Cloud API constants.
#pragma once

enum class TypeAPICallMethod { POST = 0, GET = 1 };

// Settings naming the three base URLs (each ends in "/api/v1", no trailing slash), and their defaults.
constexpr const char* ApiUrlSetting = "API_URL";
constexpr const char* ApiBetaUrlSetting = "API_BETA_URL";
constexpr const char* ApiDevUrlSetting = "API_DEV_URL";
constexpr const char* DefaultApiUrl = "https://api.quelmar.cz/api/v1";
constexpr const char* DefaultApiBetaUrl = "https://beta-api.quelmar.cz/api/v1";
constexpr const char* DefaultApiDevUrl = "http://127.0.0.1:8480/api/v1";

constexpr const char* ApiUserAgent = "Mozilla/5.0 (Windows NT 6.1; WOW64; rv:12.0) Gecko/20100101 Firefox/12.0";
constexpr long ApiReadTimeoutMs = 5000;
// A bound on one whole exchange, so that a cloud that trickles bytes cannot hold a thread forever.
constexpr long ApiTotalTimeoutMs = 120000;

constexpr int ApiError_LoginOrToken = 1002;
constexpr int ApiError_OrderNotSentToEET = 10000;
