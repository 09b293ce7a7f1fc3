/*
 * Pins down the exact text that TServerAPIResponse produces, since the tests compare whole strings
 * and so catch a change in order, quoting or number format. They cover plain values, nested
 * builders, errors and parsed input. The others look at what leaves beside or instead of that
 * text: the stored broadcasts, and the answer as a list of byte pieces in the terminals' code
 * page.
 */
#include "base/ServerApiResponse.h"

#include "base/CodePage.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

// Numbers become quoted strings, booleans stay bare. Floats get a decimal comma, no trailing zeros
// and here at most 15 decimals: 21.5 gives "21,5" and 100.0 gives "100". The 999 milliseconds are
// cut off, not rounded up to 14:03:08.
TEST(ResponseBuilder, ValueForms) {
    TServerAPIResponse r;
    r.Add("text", "Stůl 1");
    r.Add("int", 12);
    r.Add("negative", -3);
    r.Add("big", 1234567890123LL);
    r.Add("yes", true);
    r.Add("no", false);
    r.AddFloat("rate", 21.5L);
    r.AddFloat("whole", 100.0L);
    r.AddFloat("third", 1.0L / 3.0L);
    r.AddDateTime("at", EncodeDate(2024, 5, 7) + EncodeTime(14, 3, 7, 999));
    EXPECT_EQ(r.ToString(),
              R"({"text":"Stůl 1","int":"12","negative":"-3","big":"1234567890123","yes":true,"no":false,)"
              R"("rate":"21,5","whole":"100","third":"0,333333333333333","at":"2024-05-07 14:03:07"})");
}

TEST(ResponseBuilder, NestedBuildersKeepInsertionOrder) {
    TServerAPIResponse r;
    auto items = TServerAPIResponse::CreateArray();
    // Counts down, and adds "z" before "a", so that a builder sorting its members or items would
    // fail the comparison.
    for (int i = 2; i >= 1; --i) {
        auto item = TServerApiResponseArray::CreateObject();
        item.Add("z", i);
        item.Add("a", "x");
        items.Add(std::move(item));
    }
    r.Add("items", std::move(items));
    auto inner = TServerAPIResponse::CreateObject();
    inner.Add("b", true);
    r.Add("inner", std::move(inner));
    r.Add("status", true);
    EXPECT_EQ(r.ToString(), R"({"items":[{"z":"2","a":"x"},{"z":"1","a":"x"}],"inner":{"b":true},"status":true})");
}

TEST(ResponseBuilder, ErrorAfterStatusFalseKeepsOrder) {
    TServerAPIResponse r;
    r.Add("status", false);
    r.SetError(1000, "Unknown error");
    r.Add("request_uuid", "u");
    EXPECT_EQ(r.ToString(), R"({"status":false,"error_code":"1000","error_message":"Unknown error","request_uuid":"u"})");
}

TEST(ResponseBuilder, BroadcastIsACopyWithoutLaterMembers) {
    TServerAPIResponse r;
    r.Add("desk_id", 5);
    r.Add("status", true);
    // Takes the text as it stands now; the request_uuid added afterwards shows up in the answer
    // but not in the broadcast.
    r.AssignBroadcast(r.ToString());
    r.Add("request_uuid", "u9");
    ASSERT_TRUE(r.BroadcastPending);
    ASSERT_EQ(r.BroadcastResponse.size(), 1u);
    EXPECT_EQ(r.BroadcastResponse[0], R"({"desk_id":"5","status":true})");
    EXPECT_EQ(r.ToString(), R"({"desk_id":"5","status":true,"request_uuid":"u9"})");
}

TEST(ResponseBuilder, BroadcastOfTextThatIsNoObjectIsIgnored) {
    TServerAPIResponse r;
    // Valid JSON, but an array; it is dropped just like the text that does not parse.
    r.AssignBroadcast("[1]");
    r.AssignBroadcast("nonsense");
    EXPECT_FALSE(r.BroadcastPending);
    EXPECT_TRUE(r.BroadcastResponse.empty());
}

TEST(ResponseBuilder, AssignReadsTextAsAscii) {
    TServerAPIResponse r;
    r.Add("old", 1);
    r.Assign(std::string(R"({"name":"Káva","esc":"\u017e","n":5})"));
    EXPECT_EQ(r.ToString(), R"({"name":"K?va","esc":"ž","n":5})");
    // Text that cannot be parsed leaves an empty object, not the previous members.
    r.Assign(std::string("not json"));
    EXPECT_EQ(r.ToString(), "{}");
}

// A shared list in the terminals' code page goes into the answer's bytes as it is, not copied; the
// bytes are those of the whole answer converted at once.
TEST(ResponseBuilder, SharedTextIsAPieceOfTheAnswer) {
    // Already converted, because AddAnswerText() puts these bytes into the answer unchanged;
    // AddJsonText() below takes UTF-8.
    const auto shared = std::make_shared<const std::string>(Utf8ToAnsi(R"([{"n":"Minerálka"}])"));
    TServerAPIResponse r;
    r.Add("status", true);
    r.AddAnswerText("products", shared);
    r.AddJsonText("items", R"([{"n":"Svíčková"}])");
    r.Add("note", "Stůl 1");
    r.Add("request_uuid", "u");
    const std::string utf8 =
        R"({"status":true,"products":[{"n":"Minerálka"}],"items":[{"n":"Svíčková"}],"note":"Stůl 1","request_uuid":"u"})";
    EXPECT_EQ(r.ToString(), utf8);
    const TAnswerText answer = r.ToAnswerText();
    EXPECT_EQ(answer.Joined(), Utf8ToAnsi(utf8));
    EXPECT_EQ(answer.Size(), Utf8ToAnsi(utf8).size());
    // The text before the shared list, the list itself, and everything after it. Comparing the
    // pointers proves that the middle piece is the same string and no copy.
    ASSERT_EQ(answer.Pieces().size(), 3u);
    EXPECT_EQ(answer.Pieces()[1].get(), shared.get());
    // Added again, the member moves to the end with the new value.
    r.AddAnswerText("products", shared);
    EXPECT_EQ(r.ToAnswerText().Joined(),
              Utf8ToAnsi(R"({"status":true,"items":[{"n":"Svíčková"}],"note":"Stůl 1","request_uuid":"u",)"
                         R"("products":[{"n":"Minerálka"}]})"));
}
