// Upload of the action timeline: the oldest 50 rows; a row is deleted once the answer names it.
#include "base/Conversions.h"
#include "base/JsonText.h"
#include "base/JsonValues.h"
#include "cloud/ApiClasses.h"
#include "cloud/ApiReport.h"
#include "cloud/UploadLock.h"
#include "store/TimelineClasses.h"

#include <stdexcept>

// True means that the cloud accepted the post, not that rows were deleted. False covers a lock
// held elsewhere, an empty timeline, a refusal and an exception alike.
bool TRestAPI::SendTimeline() {
    try {
        // The lock is held until the method returns, so reading, posting and deleting form one
        // unit; a second run in between would send the same rows again.
        auto running = BeginUpload(TUploadKind::Timeline);
        if (!running.owns_lock()) return false;
        std::vector<std::string> params;
        for (const TTimelineRow& row : ReadOldestTimelineRows(50)) {
            TJson form = TJson::object();
            form["id"] = row.ID;
            form["action"] = row.Action;
            form["user_id"] = row.UserID;
            form["created"] = row.Created;
            params.push_back("timeline[" + row.ID + "]=" + form.dump());
        }
        if (params.empty()) return false;

        TBaseRestAPIResponse response = Call(TypeAPICallMethod::POST, "timeline/create", &params, GetAppVersion());
        TJson answer = ParseJsonText(response.Content, false);
        // Raised to reach the catch below, which reports it together with the body.
        if (!answer.is_object()) throw std::runtime_error("Unreadable timeline answer: " + response.Content);
        auto status = answer.find("status");
        const bool ok = status != answer.end() &&
                        ((status->is_boolean() && status->get<bool>()) || (status->is_string() && *status == "true"));
        if (!ok) return false;

        auto data = answer.find("data");
        if (data != answer.end() && data->is_object()) {
            auto ids = data->find("ids");
            if (ids != data->end() && ids->is_object()) {
                // A failing deletion ends the loop but not the method: the token below is still
                // taken, and rows not deleted stay for the next upload.
                try {
                    for (const auto& member : ids->items()) {
                        // The keys are row ids, and only an explicit false keeps a row: {"7":
                        // true, "8": false} deletes 7 and leaves 8. Keys that are not integers are
                        // passed over.
                        if (member.value().is_boolean() && !member.value().get<bool>()) continue;
                        if (!GetStrIsInt(member.key())) continue;
                        DeleteTimelineRow(std::stoll(member.key()));
                    }
                } catch (const std::exception&) {
                }
            }
        }
        auto token = answer.find("new_token");
        if (token != answer.end() && token->is_object())
            SetToken(MemberText(*token, "token"), ISOStrToDateTime(MemberText(*token, "timeout")));
        return true;
    } catch (const std::exception& e) {
        ReportApiError(e);
        return false;
    }
}
