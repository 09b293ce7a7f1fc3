// The text writer against the response builders: the same members must give the same bytes.
#include "base/JsonTextWriter.h"
#include "base/ServerApiResponse.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

// Compact output with non-ASCII characters kept. The replace handler writes U+FFFD for invalid
// UTF-8, where the default handler would throw.
std::string Dump(const TJson& aJson) { return aJson.dump(-1, ' ', false, TJson::error_handler_t::replace); }

}  // namespace

TEST(JsonTextWriter, StringsAreWrittenAsTheBuildersWriteThem) {
    // Besides plain and escaped characters, the list holds invalid UTF-8 of several kinds: a stray
    // continuation byte, a cut sequence, an overlong form, a surrogate and a code point above
    // U+10FFFF. The text with a NUL needs its length of 8, or it would end after "nul".
    const std::string texts[] = {
        "",
        "Pivo",
        "Smažený sýr – 169 Kč",
        "say \"hi\"",
        "C:\\kasa\\",
        std::string("nul\0byte", 8),
        "\x01\x1f\b\t\n\f\r",
        "del\x7f",
        "lone \x80 byte",
        "cut \xC4",
        "overlong \xC0\xAF",
        "surrogate \xED\xA0\x80",
        "beyond \xF4\x90\x80\x80",
        "replacement \xEF\xBF\xBD",
        "emoji 🍺",
        "/slash/",
    };
    for (const std::string& text : texts) {
        TJsonTextWriter writer;
        writer.OpenObject();
        // The text serves as name and as value, so the escaping of both is compared.
        writer.Add(text, text);
        writer.CloseObject();
        TServerApiResponseObject builder;
        builder.Add(text, text);
        EXPECT_EQ(writer.Text(), Dump(builder.GetJsonObject())) << text;
    }
}

TEST(JsonTextWriter, ValuesAndNestingAsTheBuilders) {
    // The calls here and on the builders below must stay in step, in order and in values, because
    // the final comparison is by bytes.
    TJsonTextWriter writer;
    writer.OpenObject();
    writer.OpenArray("list");
    for (int i = 0; i < 3; ++i) {
        writer.OpenObject();
        writer.Add("id", i);
        // Values at the lower end of long long, where negating the number to write its digits
        // would overflow.
        writer.Add("big", LLONG_MIN + i);
        writer.Add("on", i % 2 == 0);
        writer.AddFloat("price", 19.9L * i);
        writer.AddFloat("third", 1.0L / 3);
        writer.AddDateTime("at", 45000.5 + i);
        writer.Add("name", std::string("č") + std::to_string(i));
        // No text is fixed for a null string; both sides must merely write the same.
        writer.Add("none", static_cast<const char*>(nullptr));
        writer.CloseObject();
    }
    writer.CloseArray();
    // An empty array followed by further members checks that commas are placed correctly after a
    // closing bracket.
    writer.OpenArray("empty");
    writer.CloseArray();
    writer.OpenObject("inner");
    writer.Add("x", "y");
    writer.CloseObject();
    writer.Add("status", true);
    writer.CloseObject();

    TServerAPIResponse builder;
    TServerApiResponseArray list;
    for (int i = 0; i < 3; ++i) {
        TServerApiResponseObject item;
        item.Add("id", i);
        item.Add("big", LLONG_MIN + i);
        item.Add("on", i % 2 == 0);
        item.AddFloat("price", 19.9L * i);
        item.AddFloat("third", 1.0L / 3);
        item.AddDateTime("at", 45000.5 + i);
        item.Add("name", std::string("č") + std::to_string(i));
        item.Add("none", static_cast<const char*>(nullptr));
        list.Add(std::move(item));
    }
    builder.Add("list", std::move(list));
    builder.Add("empty", TServerApiResponseArray());
    TServerApiResponseObject inner;
    inner.Add("x", "y");
    builder.Add("inner", std::move(inner));
    builder.Add("status", true);
    EXPECT_EQ(writer.Text(), builder.ToString());
}

TEST(JsonTextWriter, ResponseWritesTextMembersWhereTheyStand) {
    TServerAPIResponse response;
    response.Add("first", 1);
    // The text goes into the answer as it stands, without quotes or escaping, whereas the quote in
    // the request id below is escaped. Integers come out as strings ("1"), booleans bare.
    response.AddJsonText("products", R"([{"pi":"1","n":"Pivo"},{"pi":"2","n":"Čaj"}])");
    response.Add("status", true);
    response.Add("request_uuid", "u\"1");
    EXPECT_EQ(response.ToString(),
              R"({"first":"1","products":[{"pi":"1","n":"Pivo"},{"pi":"2","n":"Čaj"}],"status":true,)"
              R"("request_uuid":"u\"1"})");
    // Adding a name again moves it to the end, text members included.
    response.Add("first", 2);
    response.AddJsonText("products", "[]");
    // "status" and "request_uuid" keep their order; "first" and then "products" follow in the
    // order they were added again.
    EXPECT_EQ(response.ToString(), R"({"status":true,"request_uuid":"u\"1","first":"2","products":[]})");
    // Without text members the answer is the tree's own text.
    TServerAPIResponse plain;
    plain.Add("status", false);
    EXPECT_EQ(plain.ToString(), R"({"status":false})");
}
