/*
 * Wraps the real command dispatcher so that transport tests can count its calls and shape its
 * results. The executor runs the real command first, then parses the request again for the two
 * test keys, and reports whether the response has broadcasts pending.
 */
#include "DispatcherProbe.h"

#include "api/ServerApi.h"
#include "base/CodePage.h"

// The returned function keeps a pointer to this probe, so the probe must outlive the server that
// uses it.
TCommandExecutor TDispatcherProbe::Executor() {
    return [this](const std::string& aIPAddress, const std::string& aHostName, const std::string& aMessage,
                  TAnswerText& aResponseContent, std::unique_ptr<TServerAPIResponse>& aResponse) {
        ++Calls;
        ServerAPI().ExecuteCommand(aIPAddress, aHostName, aMessage, aResponseContent, aResponse);
        TJson request = TJson::parse(AnsiToUtf8(aMessage), nullptr, false);
        if (aResponse && request.is_object() && request.contains("broadcast"))
            for (const TJson& desk : request["broadcast"]) aResponse->AssignBroadcast(TJson{{"desk", desk}});
        if (aResponse && request.is_object() && request.contains("answer_padding")) {
            aResponse->Add("padding", std::string(request["answer_padding"].get<size_t>(), 'p'));
            // The text was produced before the padding was added, so it has to be built again.
            aResponseContent = aResponse->ToAnswerText();
        }
        return aResponse && aResponse->BroadcastPending;
    };
}
