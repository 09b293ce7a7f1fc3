// Error codes and messages of the terminal protocol.
#pragma once

// These numbers go to the terminals, so an existing one must keep its meaning. SetError writes
// them as strings ("1000"), while the literal refusal below carries 1011 as a bare number.
constexpr int ServerApiError_UnknownError = 1000;
constexpr int ServerApiError_UnknownMethod = 1001;
constexpr int ServerApiError_UnknownInputData = 1002;
constexpr int ServerApiError_ClientAccessDenied = 1004;
constexpr int ServerApiError_UserAccountNotFound = 1005;
constexpr int ServerApiError_DeskNotFound = 1007;
constexpr int ServerApiError_ClosingDeskFailed = 1008;
constexpr int ServerApiError_ProductOnDeskNotFound = 1010;
// ServerApiOfflineRefusal repeats this number and its message as literal text; a change to either
// must be made there too.
constexpr int ServerApiError_TooLongInOfflineMode = 1011;

// Each message belongs to the code with the same ending. SetError takes the two separately and
// does not check that they match.
constexpr const char* ServerApiErrorMessage_UnknownError = "Unknown error";
constexpr const char* ServerApiErrorMessage_UnknownMethod = "Unknown method";
constexpr const char* ServerApiErrorMessage_UnknownInputData = "Unknown input data";
constexpr const char* ServerApiErrorMessage_ClientAccessDenied = "Client access denied";
constexpr const char* ServerApiErrorMessage_UserAccountNotFound = "User acount not found";
constexpr const char* ServerApiErrorMessage_DeskNotFound = "Desk not found";
constexpr const char* ServerApiErrorMessage_ClosingDeskFailed = "Closing desk failed";
constexpr const char* ServerApiErrorMessage_ProductOnDeskNotFound = "Product on desk not found";
constexpr const char* ServerApiErrorMessage_TooLongInOfflineMode = "Too long in offline mode";

// The transport's offline refusal, sent as literal text.
constexpr const char* ServerApiOfflineRefusal =
    "{\"status\":false,\"error_code\":1011,\"error_message\":\"Too long in offline mode\"}";
