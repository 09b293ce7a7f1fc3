/*
 * Turns the JSON text of a cloud answer into a TQuelmarResponse and leaves the payload to a
 * subclass. Execute reads the status, then the error members in the form chosen at construction,
 * and only after a true status goes on to "data", handed to ReadPayload, and "new_token". The
 * error members are read through helpers of which the required kind throws, so a caller must be
 * ready for an exception as well as for false.
 */
#include "cloud/ResponseParser.h"

#include "base/Conversions.h"
#include "base/JsonText.h"

#include <stdexcept>

int IntegerMember(const TJson& aObject, const char* aName) {
    auto it = aObject.find(aName);
    if (it == aObject.end()) return 0;
    std::string text = JsonValueText(*it);
    // The test comes first because std::stoll throws on text that does not start with a number. A
    // caller cannot tell a missing member from a stored 0.
    return GetStrIsInt(text) ? static_cast<int>(std::stoll(text)) : 0;
}

void ReadNewToken(const TJson& aNewToken, TNewToken& aToken, bool aAllOptional) {
    if (!aNewToken.is_object()) throw std::runtime_error("JSON member \"new_token\" is not an object");
    if (aAllOptional) {
        aToken.Token = MemberText(aNewToken, "token");
        aToken.TimeOut = ISOStrToDateTime(MemberText(aNewToken, "timeout"));
    } else {
        aToken.Token = RequiredMemberText(aNewToken, "token");
        aToken.TimeOut = ISOStrToDateTime(RequiredMemberText(aNewToken, "timeout"));
    }
}

TQuelmarResponseParser::TQuelmarResponseParser(std::string aContent, TCloudErrorForm aErrorForm, bool aAllOptional)
    : TCloudAnswerParser(std::move(aContent)), FErrorForm(aErrorForm), FAllOptional(aAllOptional) {}

bool TQuelmarResponseParser::Execute() {
    // A repeated Execute must not keep the error or token of the run before.
    Response = TQuelmarResponse();
    Response.Error = true;
    TJson json = ParseJsonText(Content, false);
    if (!json.is_object()) return false;

    auto status = json.find("status");
    // Only the JSON boolean true counts; the string "true" or the number 1 leaves Status false.
    Response.Status = status != json.end() && status->is_boolean() && status->get<bool>();

    auto codeText = [](const std::string& aText) {
        return GetStrIsInt(aText) ? static_cast<int>(std::stoll(aText)) : 0;
    };
    if (FErrorForm == TCloudErrorForm::ErrorInfo) {
        auto info = json.find("error_info");
        if (info != json.end() && info->is_object()) {
            if (FAllOptional) {
                Response.ErrorMessage = MemberText(*info, "message");
                Response.ErrorCode = codeText(MemberText(*info, "code"));
            } else {
                Response.ErrorMessage = RequiredMemberText(*info, "message");
                Response.ErrorCode = codeText(RequiredMemberText(*info, "code"));
            }
        }
    } else if (FErrorForm == TCloudErrorForm::ErrorCodeMessage) {
        auto code = json.find("error_code");
        if (code != json.end()) {
            Response.ErrorCode = codeText(JsonValueText(*code));
            Response.ErrorMessage = FAllOptional ? MemberText(json, "error_message")
                                                 : RequiredMemberText(json, "error_message");
        }
    }

    // The error members are read above this exit, so a refused call still brings its message and
    // code, while the payload and token stay unread.
    if (!Response.Status) return false;
    auto data = json.find("data");
    if (data != json.end()) ReadPayload(*data);
    auto token = json.find("new_token");
    if (token != json.end()) ReadNewToken(*token, Response.NewToken, FAllOptional);
    return true;
}

void TQuelmarResponseParser::ReadPayload(const TJson&) {}
