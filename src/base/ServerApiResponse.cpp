/*
 * Builds answers as an ordered JSON tree in which long ready-made values are only placeholders.
 * The values themselves lie in FTexts, and a placeholder's binary subtype is the index there.
 * WriteMembers walks the root and hands out JSON and texts in turn; ToString and ToAnswerText
 * differ only in how they join and convert these pieces. Messages for other terminals are turned
 * into text at once, so later changes to the answer do not reach them.
 */
#include "base/ServerApiResponse.h"

#include "base/CodePage.h"
#include "base/JsonText.h"
#include "base/Regional.h"
#include "base/ServerApiConsts.h"

#include <cstdint>

namespace {

// One member of the name, at the end.
void Put(TJson& aObject, const std::string& aName, TJson aValue) {
    // Each erase removes one member, and AddRepeated may have left several of the name. With all
    // of them gone, the assignment below appends at the end.
    while (aObject.erase(aName) > 0) {
    }
    aObject[aName] = std::move(aValue);
}

// Every character outside ASCII becomes "?"; JSON \u escapes pass unchanged.
std::string AsciiOnly(const std::string& aText) {
    std::string out;
    out.reserve(aText.size());
    for (size_t i = 0; i < aText.size();) {
        unsigned char c = static_cast<unsigned char>(aText[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        // The lead byte tells the length of the UTF-8 sequence, so a two-byte "č" becomes a single
        // "?". A stray byte counts as one, and a sequence cut off at the end just ends the loop.
        size_t len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
        out += '?';
        i += len;
    }
    return out;
}

}  // namespace

// Throws when aObject is not a JSON object.
void AppendMember(TJson& aObject, const std::string& aName, TJson aValue) {
    // The object's map is a vector of members: appending to it skips the look-up that keeps names
    // unique.
    TJson::object_t& members = aObject.get_ref<TJson::object_t&>();
    // Calls the vector's own emplace_back, since the map's emplace would keep an existing member
    // and drop the new one.
    members.TJson::object_t::Container::emplace_back(aName, std::move(aValue));
}

void TJsonObjectBuilder::Add(const std::string& aName, const std::string& aValue) { Put(FJson, aName, aValue); }
// Without this overload a string literal would pick the bool one, as pointer to bool is a built-in
// conversion. A null pointer is written as "".
void TJsonObjectBuilder::Add(const std::string& aName, const char* aValue) {
    Put(FJson, aName, std::string(aValue ? aValue : ""));
}
void TJsonObjectBuilder::Add(const std::string& aName, int aValue) { Put(FJson, aName, std::to_string(aValue)); }
void TJsonObjectBuilder::Add(const std::string& aName, long long aValue) {
    Put(FJson, aName, std::to_string(aValue));
}
void TJsonObjectBuilder::Add(const std::string& aName, bool aValue) { Put(FJson, aName, aValue); }
void TJsonObjectBuilder::AddFloat(const std::string& aName, long double aValue) {
    Put(FJson, aName, FloatToStrRegional(aValue));
}
void TJsonObjectBuilder::AddDateTime(const std::string& aName, TDateTime aValue) {
    Put(FJson, aName, DateTimeToISOStr(aValue));
}
void TJsonObjectBuilder::Add(const std::string& aName, TServerApiResponseArray&& aArray) {
    Put(FJson, aName, std::move(aArray.GetJsonArray()));
}
void TJsonObjectBuilder::Add(const std::string& aName, TServerApiResponseObject&& aObject) {
    Put(FJson, aName, std::move(aObject.GetJsonObject()));
}
void TJsonObjectBuilder::AddJson(const std::string& aName, TJson aValue) { Put(FJson, aName, std::move(aValue)); }

void TServerApiResponseArray::Add(TServerApiResponseObject&& aObject) {
    FJson.push_back(std::move(aObject.GetJsonObject()));
}
void TServerApiResponseArray::AddJson(TJson aValue) { FJson.push_back(std::move(aValue)); }

// Goes through text so that a tree gets the same ASCII replacement as a text does. Invalid UTF-8
// is replaced instead of making dump throw.
void TServerAPIResponse::Assign(const TJson& aJsonObj) { Assign(aJsonObj.dump(-1, ' ', false, TJson::error_handler_t::replace)); }

void TServerAPIResponse::Assign(const std::string& aJsonContent) {
    TJson parsed = ParseJsonText(AsciiOnly(aJsonContent), false);
    FJson = parsed.is_object() ? std::move(parsed) : TJson::object();
}

void TServerAPIResponse::AssignBroadcast(const std::string& aJsonContent) {
    // With exceptions off, bad text parses to a discarded value, which is not an object and is
    // therefore ignored.
    AssignBroadcast(TJson::parse(aJsonContent, nullptr, false));
}

void TServerAPIResponse::AssignBroadcast(const TJson& aJsonObj) {
    if (!aJsonObj.is_object()) return;
    BroadcastResponse.push_back(aJsonObj.dump(-1, ' ', false, TJson::error_handler_t::replace));
    BroadcastPending = true;
}

// The reference points into BroadcastResponse, so the next message added may invalidate it.
const std::string& TServerAPIResponse::AssignBroadcast(const TServerAPIResponse& aAnswer) {
    BroadcastResponse.push_back(aAnswer.ToString());
    BroadcastPending = true;
    return BroadcastResponse.back();
}

void TServerAPIResponse::SetError(int aErrorCode, const std::string& aErrorMessage) {
    Add("error_code", aErrorCode);
    Add("error_message", aErrorMessage);
}

// Members added before the failure stay in the answer; an earlier status or error is replaced.
void TServerAPIResponse::FailUnknown() {
    Add("status", false);
    SetError(ServerApiError_UnknownError, ServerApiErrorMessage_UnknownError);
}

void TServerAPIResponse::AddJsonText(const std::string& aName, std::string aText) {
    FTexts.push_back({std::make_shared<const std::string>(std::move(aText)), false});
    // The index is taken after the push, so it is that of the new text. Adding the name again
    // leaves the old text unused in FTexts; it must not be removed, or the later indexes would
    // shift.
    Put(FJson, aName, TJson::binary({}, static_cast<std::uint64_t>(FTexts.size() - 1)));
}

// aAnsiText must not be null: ToString reads through it.
void TServerAPIResponse::AddAnswerText(const std::string& aName, TAnswerText::TPiece aAnsiText) {
    FTexts.push_back({std::move(aAnsiText), true});
    Put(FJson, aName, TJson::binary({}, static_cast<std::uint64_t>(FTexts.size() - 1)));
}

// Calls the two receivers in output order. With a member "a", a text "list" and a member "b",
// aOnJson gets {"a":"1","list": then aOnText gets the text, then aOnJson gets ,"b":true} as the
// rest.
template <class TOnJson, class TOnText>
void TServerAPIResponse::WriteMembers(TOnJson&& aOnJson, TOnText&& aOnText) const {
    auto dump = [](const TJson& aValue) { return aValue.dump(-1, ' ', false, TJson::error_handler_t::replace); };
    bool withText = false;
    // Only the root's own members are looked at, so a placeholder works only there. Without one
    // the tree is dumped in one go.
    for (const auto& member : FJson.items()) withText |= member.value().is_binary();
    if (!withText) {
        aOnJson(dump(FJson));
        return;
    }
    std::string json = "{";
    bool first = true;
    for (const auto& member : FJson.items()) {
        if (!first) json += ',';
        first = false;
        // Dumping the name as a JSON value adds its quotes and escapes.
        json += dump(TJson(member.key()));
        json += ':';
        if (member.value().is_binary()) {
            aOnJson(std::move(json));
            // A moved-from string has no defined content, so it is emptied before reuse.
            json.clear();
            aOnText(FTexts.at(static_cast<size_t>(member.value().get_binary().subtype())));
        } else {
            json += dump(member.value());
        }
    }
    aOnJson(json + "}");
}

std::string TServerAPIResponse::ToString() const {
    std::string out;
    WriteMembers([&out](std::string aJson) { out += aJson; },
                 [&out](const TText& aText) { out += aText.Ansi ? AnsiToUtf8(*aText.Text) : *aText.Text; });
    return out;
}

TAnswerText TServerAPIResponse::ToAnswerText() const {
    // UTF-8 parts are converted together; a shared Windows-1250 value ends them and goes in as it is.
    TAnswerText answer;
    std::string utf8;
    WriteMembers([&utf8](std::string aJson) { utf8 += aJson; },
                 [&](const TText& aText) {
                     if (!aText.Ansi) {
                         utf8 += *aText.Text;
                         return;
                     }
                     // What has gathered so far must go in before the shared value to keep the
                     // order. The cut falls right after a colon, so no UTF-8 character is split.
                     answer.Append(Utf8ToAnsi(utf8));
                     utf8.clear();
                     answer.Append(aText.Text);
                 });
    answer.Append(Utf8ToAnsi(utf8));
    return answer;
}
