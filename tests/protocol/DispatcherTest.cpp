/*
 * Sends requests straight to ExecuteCommand on the object behind ServerAPI() and checks the answer
 * text, the response object and the pending flag. RunRequest converts its UTF-8 text to the ANSI
 * code page first, while the generated-input test passes its bytes as they are. Refusals of
 * unreadable texts are seen through error.log, read by relative path, so nothing else may write
 * there between two counts. The ServerAPI() object, SyncRecord() and the test clock are shared,
 * which is why a test that sets the clock clears it again at its end.
 */
#include "api/ServerApi.h"
#include "base/CodePage.h"
#include "cloud/SyncClasses.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

namespace {

// The three results of one ExecuteCommand call. A null Response goes with an empty Content when
// the request could not be read; an error answer such as 1001 still has a Response.
struct TResult {
    bool Pending = false;
    std::string Content;
    std::unique_ptr<TServerAPIResponse> Response;
};

TResult RunRequest(const std::string& aUtf8Request) {
    TResult r;
    r.Pending = ServerAPI().ExecuteCommand("127.0.0.1", "host", Utf8ToAnsi(aUtf8Request), r.Content, r.Response);
    return r;
}

// Counts newline characters, so one entry adds one only if it is a single line. The log keeps
// growing over the run, so callers compare the counts from before and after a request.
size_t ErrorLogLines() {
    std::string text = ReadFileText("error.log");
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

}  // namespace

TEST(Dispatcher, UnknownMethodAnswersErrorWithRequestId) {
    struct Case {
        const char* Request;
        const char* Answer;
    } cases[] = {
        {R"({"method":"Nope","hash":"h","request_uuid":"u1"})",
         R"({"error_code":"1001","error_message":"Unknown method","request_uuid":"u1"})"},
        {R"({"method":"Nope","hash":"h"})", R"({"error_code":"1001","error_message":"Unknown method","request_uuid":""})"},
        // Method names are case-sensitive.
        {R"({"method":"registerclient","hash":"h","request_uuid":"x"})",
         R"({"error_code":"1001","error_message":"Unknown method","request_uuid":"x"})"},
        {R"({"method":"REGISTERCLIENT","hash":"","request_uuid":"y"})",
         R"({"error_code":"1001","error_message":"Unknown method","request_uuid":"y"})"},
    };
    for (const auto& c : cases) {
        TResult r = RunRequest(c.Request);
        EXPECT_EQ(r.Content, c.Answer) << c.Request;
        EXPECT_FALSE(r.Pending);
        // ASSERT stops the test here, because the next line dereferences the pointer.
        ASSERT_NE(r.Response, nullptr);
        EXPECT_FALSE(r.Response->BroadcastPending);
    }
}

TEST(Dispatcher, MalformedRequestGivesEmptyAnswerAndErrorLogLine) {
    // These fail at different stages: text that is no JSON, JSON whose root is not an object, an
    // object without a method, and a method that is not text. The outcome must be the same for
    // each of them.
    const char* requests[] = {
        "",
        "not json",
        "[1,2,3]",
        "\"text\"",
        R"({"hash":"h","request_uuid":"u"})",     // no method
        R"({"method":"Nope","hash":"h")",           // unterminated
        R"({"method":{"a":1},"hash":"h"})",
    };
    for (const char* request : requests) {
        size_t before = ErrorLogLines();
        TResult r = RunRequest(request);
        EXPECT_EQ(r.Content, "") << request;
        EXPECT_EQ(r.Response, nullptr) << request;
        EXPECT_FALSE(r.Pending);
        std::string log = ReadFileText("error.log");
        EXPECT_EQ(ErrorLogLines(), before + 1) << request;
        EXPECT_NE(log.rfind("Error (TServerAPI.ExecuteCommand): "), std::string::npos);
    }
}

TEST(Dispatcher, EveryRequestMovesLastActivity) {
    // A fixed clock lets the time be compared exactly, since both sides compute the same
    // expression.
    SetClockForTesting([] { return EncodeDate(2024, 5, 7) + EncodeTime(14, 3, 7, 0); });
    RunRequest(R"({"method":"Nope","hash":"h"})");
    EXPECT_EQ(ServerAPI().LastActivity.load(), EncodeDate(2024, 5, 7) + EncodeTime(14, 3, 7, 0));
    // A text that fails to parse still counts as activity.
    SetClockForTesting([] { return EncodeDate(2024, 5, 8); });
    // The clock now shows another day, so a value left over from the first request would not pass.
    RunRequest("garbage");
    EXPECT_EQ(ServerAPI().LastActivity.load(), EncodeDate(2024, 5, 8));
    SetClockForTesting(nullptr);
}

// The hash is checked before the method: without a "hash" member even the unknown method "Nope"
// gets 1002, while an empty hash, as in the first test, still gets 1001.
TEST(Dispatcher, RequestIdAndHashOfOtherTypes) {
    // A numeric request id is echoed as its text; an object cannot be read and becomes empty.
    EXPECT_EQ(RunRequest(R"({"method":"Nope","hash":"h","request_uuid":42})").Content,
              R"({"error_code":"1001","error_message":"Unknown method","request_uuid":"42"})");
    EXPECT_EQ(RunRequest(R"({"method":"Nope","hash":"h","request_uuid":{"a":1}})").Content,
              R"({"error_code":"1001","error_message":"Unknown method","request_uuid":""})");
    // A request without "hash" names no restaurant: refused as a hash that names none.
    EXPECT_EQ(RunRequest(R"({"method":"Nope","request_uuid":"u"})").Content,
              R"({"error_code":"1002","error_message":"Unknown input data","request_uuid":"u"})");
}

TEST(Dispatcher, AnswerIsWindows1250) {
    // "Žluťoučký kůň" travels as Windows-1250 both ways.
    std::string uuid = "\xC5\xBD" "lu\xC5\xA5ou\xC4\x8Dk\xC3\xBD k\xC5\xAF\xC5\x88";
    // RunRequest converts the whole text, id included, and the answer comes back in Windows-1250,
    // so it is converted to UTF-8 before comparing.
    TResult r = RunRequest(R"({"method":"Nope","hash":"h","request_uuid":")" + uuid + "\"}");
    EXPECT_EQ(AnsiToUtf8(r.Content),
              R"({"error_code":"1001","error_message":"Unknown method","request_uuid":")" + uuid + "\"}");
    // The UTF-8 form of this text has no byte 0x8E, so an answer left in UTF-8 would fail here.
    EXPECT_NE(r.Content.find('\x8E'), std::string::npos);  // Ž in Windows-1250
}

TEST(Dispatcher, InactivityRule) {
    // A local object starts without activity, whatever earlier tests sent to ServerAPI().
    // SyncRecord() is shared, so its fields are set explicitly below.
    TServerAPI api;
    TDateTime now = EncodeDate(2024, 1, 1) + EncodeTime(12, 0, 0, 0);
    // The lambda holds a reference to the local "now", so advancing "now" moves the clock, and the
    // clock must be cleared before this function returns.
    SetClockForTesting([&now] { return now; });
    SyncRecord().FirstSynchronize = false;
    SyncRecord().LastSynchronize = 0;
    EXPECT_TRUE(api.IsToLongInactivity());  // never synchronised
    SyncRecord().FirstSynchronize = true;
    EXPECT_TRUE(api.IsToLongInactivity());  // no activity yet
    // Zero here means that no activity is recorded, although the inactivity already counts as too
    // long.
    EXPECT_EQ(api.HowLongInactivity(), 0);
    api.ClearInactivity();
    EXPECT_FALSE(api.IsToLongInactivity());
    // The limit is bracketed from both sides: 9:59 after ClearInactivity is still accepted, and
    // two seconds later, at 10:01, it is too long.
    now += MinutesSpan(9) + SecondsSpan(59);
    EXPECT_FALSE(api.IsToLongInactivity());
    now += SecondsSpan(2);
    EXPECT_TRUE(api.IsToLongInactivity());
    EXPECT_EQ(SyncRecord().HowLongLastSynchronize(), 0);
    SyncRecord().SaveLastSynchronize(now - MinutesSpan(5));
    // Subtracting floating-point times leaves rounding noise, hence the tolerance.
    EXPECT_NEAR(SyncRecord().HowLongLastSynchronize(), MinutesSpan(5), 1e-9);
    SetClockForTesting(nullptr);
}

// Any byte sequence yields an answer or an empty answer, never a crash.
TEST(Dispatcher, GeneratedInputsNeverCrash) {
    // The fixed seed repeats the same inputs on each run with the same standard library; the
    // distributions may differ between libraries.
    std::mt19937 rng(20261214);
    const std::vector<std::string> seeds = {
        R"({"method":"Nope","hash":"h","request_uuid":"u1"})",
        R"({"method":"CloseDesk","hash":"abc","api_login":"x","items":[{"id":"1","count":"1,5"}]})",
        R"({"method":"LoginUser","hash":"","pin":"1234","request_uuid":"\u017d"})",
        "{}", "[]", "null", R"({"method":null,"hash":null})",
    };
    std::uniform_int_distribution<int> byte(0, 255);
    // A quarter of the inputs are random bytes, the rest are edited seeds. With seven seeds and a
    // step of four, which share no factor, each seed still gets its turn among the edited ones.
    for (int i = 0; i < 4000; ++i) {
        std::string input;
        if (i % 4 == 0) {
            int len = std::uniform_int_distribution<int>(0, 64)(rng);
            for (int k = 0; k < len; ++k) input += static_cast<char>(byte(rng));
        } else {
            input = seeds[static_cast<size_t>(i) % seeds.size()];
            int edits = std::uniform_int_distribution<int>(1, 6)(rng);
            // Erasing can empty the input, and size() - 1 would then wrap around, so the loop
            // stops first.
            for (int k = 0; k < edits && !input.empty(); ++k) {
                size_t pos = std::uniform_int_distribution<size_t>(0, input.size() - 1)(rng);
                switch (std::uniform_int_distribution<int>(0, 2)(rng)) {
                case 0: input[pos] = static_cast<char>(byte(rng)); break;
                case 1: input.erase(pos, 1); break;
                // The literal holds eight characters, matching the index range 0 to 7.
                default: input.insert(pos, 1, "{}[]\",:\\"[std::uniform_int_distribution<int>(0, 7)(rng)]);
                }
            }
        }
        std::string content;
        std::unique_ptr<TServerAPIResponse> response;
        ServerAPI().ExecuteCommand("127.0.0.1", "", input, content, response);
        // Response and content must agree: either both are there or both are missing.
        if (response) {
            EXPECT_FALSE(content.empty());
        } else {
            EXPECT_TRUE(content.empty());
        }
    }
}

TEST(Dispatcher, DeeplyNestedRequestIsRefusedWithoutAnswer) {
    // Nesting this deep would overflow the stack when the request is copied or written out.
    const std::string deep = std::string(200000, '[') + std::string(200000, ']');
    // The deep value stands in a data member, in the request id that would be echoed, and in a
    // member "x", so the refusal cannot depend on which member is used.
    for (const std::string& request :
         {R"({"method":"Timeline","hash":"h","data":)" + deep + "}",
          R"({"method":"Nope","hash":"h","request_uuid":)" + deep + "}",
          R"({"method":"Nope","hash":"h","x":)" + deep + "}"}) {
        size_t before = ErrorLogLines();
        TResult r = RunRequest(request);
        EXPECT_EQ(r.Content, "");
        EXPECT_EQ(r.Response, nullptr);
        EXPECT_EQ(ErrorLogLines(), before + 1);
    }
}

TEST(Dispatcher, NestingUpToTheBoundAndBracketsInTextsAreAnswered) {
    // The root object and 63 more levels are read; brackets inside a string are text.
    const std::string nested = std::string(63, '[') + std::string(63, ']');
    // Root plus 63 arrays makes 64 levels, the deepest text still answered; the next check adds
    // one level and gets an empty answer.
    EXPECT_EQ(RunRequest(R"({"method":"Nope","hash":"h","x":)" + nested + R"(,"request_uuid":"n"})").Content,
              R"({"error_code":"1001","error_message":"Unknown method","request_uuid":"n"})");
    EXPECT_EQ(RunRequest(R"({"method":"Nope","hash":"h","x":)" + std::string(64, '[') + std::string(64, ']') +
                         R"(,"request_uuid":"n"})")
                  .Content,
              "");
    // The escaped quote must not end the string: a depth count that stopped there would take the
    // braces after it for nesting.
    const std::string text = std::string(5000, '[') + "\\\"{{{";
    EXPECT_EQ(RunRequest(R"({"method":"Nope","hash":"h","note":")" + text + R"(","request_uuid":"t"})").Content,
              R"({"error_code":"1001","error_message":"Unknown method","request_uuid":"t"})");
}
