#include "api/ProcessorTimeline.h"

#include "base/Conversions.h"
#include "base/JsonValues.h"
#include "base/ServerLog.h"
#include "store/DBClasses.h"
#include "store/TimelineClasses.h"

#include <stdexcept>

bool TProcessorTimeline::Execute() {
    TTerminalProcessor::Execute();
    if (!CheckClient()) return false;
    try {
        const TJson& data = Request.at("data");
        if (!data.is_array()) throw std::runtime_error("Timeline: \"data\" is not a list");
        // Each row is written at once: rows before a faulty one stay.
        for (const TJson& row : data) {
            // A user is an id, or none (the empty text); anything else is as unusable as a missing member.
            const std::string user = RequiredMemberText(row, "user_id");
            if (!user.empty() && !GetStrIsInt(user))
                throw std::runtime_error("Timeline: \"user_id\" is no user id: " + user);
            if (!AddTimelineRow(RequiredMemberText(row, "action"), user, RequiredMemberText(row, "created")))
                throw EDatabaseError("Timeline: the row could not be stored");
        }
        Response->Add("status", true);
        return true;
    } catch (const std::exception& e) {
        LogException("Timeline: ", e);
        Response->FailUnknown();
        return false;
    }
}
