// The family of cloud answer parsers: each is constructed with the answer body, Execute reads the
// common envelope ("status", the parser's error form, "data", "new_token") and its own payload.
#pragma once

#include "base/DateTime.h"
#include "base/JsonValues.h"
#include "cloud/CloudAnswerParser.h"

#include <string>

enum class TCloudErrorForm {
    ErrorInfo,         // object "error_info" with "message" and "code"
    ErrorCodeMessage,  // top-level "error_code" and "error_message"
    None,
};

struct TNewToken {
    std::string Token;
    TDateTime TimeOut = 0;
};

struct TQuelmarResponse {
    bool Status = false;
    bool Error = false;
    int ErrorCode = 0;
    std::string ErrorMessage;
    TNewToken NewToken;
};

class TQuelmarResponseParser : public TCloudAnswerParser {
public:
    TQuelmarResponseParser(std::string aContent, TCloudErrorForm aErrorForm, bool aAllOptional = false);

    // False for a text that is not a JSON object and when "status" is not true. Throws when a
    // required member of "error_info", "error_code"/"error_message" or "new_token" is missing.
    bool Execute() override;
    // Reads the answer (Execute) and answers whether the cloud took the call: an answer came, it
    // reads, and its "status" is true.
    bool ReadAccepted() { return !Content.empty() && Execute() && Response.Status; }

    TQuelmarResponse Response;

protected:
    // Reads the payload from "data" (called only when "status" is true and "data" is present).
    virtual void ReadPayload(const TJson& aData);

private:
    TCloudErrorForm FErrorForm;
    bool FAllOptional;
};

// An integer member whose text passes GetStrIsInt, else 0.
int IntegerMember(const TJson& aObject, const char* aName);
// Reads "new_token" ("token" and "timeout" required) into aToken.
void ReadNewToken(const TJson& aNewToken, TNewToken& aToken, bool aAllOptional = false);
