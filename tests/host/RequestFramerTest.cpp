/*
 * Checks how TRequestFramer cuts a byte stream into JSON objects, however the reads split it.
 * Append adds bytes and Next gives out the pieces that are ready, one per call, until it returns
 * nothing. Bytes outside an object come out as pieces of their own, without the white space around
 * them. A bound limits an unfinished object or a run of stray bytes, and Overflow tells when it is
 * passed.
 */
#include "net/RequestFramer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> Frames(TRequestFramer& aFramer) {
    std::vector<std::string> frames;
    while (auto f = aFramer.Next()) frames.push_back(*f);
    return frames;
}

// Feeds the pieces one after another and collects what comes out after each.
std::vector<std::string> Feed(const std::vector<std::string>& aPieces) {
    // One framer for the whole list, so an unfinished object is kept from one piece to the next.
    TRequestFramer framer;
    std::vector<std::string> frames;
    for (const std::string& piece : aPieces) {
        framer.Append(piece);
        for (auto& f : Frames(framer)) frames.push_back(f);
    }
    return frames;
}

TEST(RequestFramerTest, CutsTheStreamIntoObjects) {
    const std::string a = R"({"method":"Desks","hash":"h"})";
    // Holds braces, a bracket and an escaped quote inside strings, none of which may count as
    // structure.
    const std::string b = R"({"method":"CloseDesk","items":[{"n":"}{"},{"n":"\"]"}],"x":{"y":[]}})";
    struct Case {
        const char* Name;
        std::vector<std::string> Pieces;
        std::vector<std::string> Expected;
    };
    const Case cases[] = {
        {"one object in one read", {a}, {a}},
        {"one object in three reads", {a.substr(0, 5), a.substr(5, 10), a.substr(15)}, {a}},
        {"two objects in one read", {a + b}, {a, b}},
        {"two objects with a line break between", {a + "\r\n" + b + "\n"}, {a, b}},
        {"braces and quotes inside strings", {b}, {b}},
        {"split inside an escape", {b.substr(0, b.find("\\\"") + 1), b.substr(b.find("\\\"") + 1)}, {b}},
        {"split inside a two-byte character", {"{\"n\":\"\xC5", "\xBE\"}"}, {"{\"n\":\"\xC5\xBE\"}"}},
        {"one byte at a time", {}, {a}},
        {"stray bytes before an object", {"hello " + a}, {"hello", a}},
        {"stray bytes only", {"\x01\x02garbage"}, {"\x01\x02garbage"}},
        {"unfinished object waits", {R"({"method":"Desks")"}, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> pieces = c.Pieces;
        // No pieces stands for the case of one byte at a time; they are made from a here.
        if (pieces.empty())
            for (char ch : a) pieces.emplace_back(1, ch);
        EXPECT_EQ(Feed(pieces), c.Expected) << c.Name;
    }
}

TEST(RequestFramerTest, AnUnfinishedObjectBeyondTheBoundOverflows) {
    TRequestFramer framer(64);
    // 6 + 40 = 46 bytes wait within the bound of 64; the next 40 make 86 and pass it.
    framer.Append(std::string(R"({"a":")") + std::string(40, 'x'));
    EXPECT_FALSE(framer.Next());
    EXPECT_FALSE(framer.Overflow());
    framer.Append(std::string(40, 'y'));
    EXPECT_FALSE(framer.Next());
    EXPECT_TRUE(framer.Overflow());
}

TEST(RequestFramerTest, StrayBytesBeyondTheBoundOverflow) {
    TRequestFramer framer(64);
    framer.Append(std::string(40, 'x'));
    // Stray bytes are given out at once but still count for their run: 40 + 30 = 70 is over 64.
    EXPECT_EQ(framer.Next(), std::string(40, 'x'));
    framer.Append(std::string(30, 'y')); // the same run goes on beyond 64 bytes
    EXPECT_FALSE(framer.Next());
    EXPECT_TRUE(framer.Overflow());

    // An object between two runs ends the first.
    TRequestFramer other(64);
    // 82 bytes in one read, yet each run has only 40.
    other.Append(std::string(40, 'x') + "{}" + std::string(40, 'y'));
    EXPECT_EQ(Frames(other), (std::vector<std::string>{std::string(40, 'x'), "{}", std::string(40, 'y')}));
    EXPECT_FALSE(other.Overflow());
}

TEST(RequestFramerTest, CompletedObjectsDoNotCountAgainstTheBound) {
    TRequestFramer framer(64);
    // 44 bytes: two of them left in the buffer would already pass 64, so a hundred rounds work
    // only if each finished object is dropped.
    const std::string a = R"({"method":"Desks","hash":"0123456789abcdef"})";
    for (int i = 0; i < 100; ++i) {
        framer.Append(a);
        ASSERT_EQ(framer.Next(), a);
        EXPECT_FALSE(framer.Overflow());
    }
    EXPECT_EQ(framer.Buffered(), 0u);
}

}  // namespace

// Blanks are not given out as pieces but do count, so a peer sending only white space still
// reaches the bound. In each case the seventh read brings the run to 70 bytes.
TEST(RequestFramerTest, WhiteSpaceCountsTowardTheStrayBound) {
    struct Case {
        const char* Name;
        std::string Run; // appended in 10-byte reads
    } cases[] = {{"blanks only", std::string(100, ' ')},
                 {"line breaks and tabs", std::string(50, '\n') + std::string(50, '\t')},
                 {"blanks around stray bytes", std::string(40, ' ') + "xx" + std::string(40, '\r')}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TRequestFramer framer(64);
        for (size_t at = 0; at < c.Run.size(); at += 10) {
            framer.Append(c.Run.substr(at, 10));
            // Takes out what is ready, so that only the length of the run can cause the overflow.
            while (framer.Next()) {
            }
        }
        EXPECT_TRUE(framer.Overflow());
    }
    // Blanks between requests are counted afresh after each object.
    TRequestFramer framer(64);
    // 400 line breaks altogether, but never more than 40 in one run.
    for (int i = 0; i < 10; ++i) {
        framer.Append(std::string(40, '\n') + "{}");
        EXPECT_EQ(framer.Next(), "{}");
        EXPECT_FALSE(framer.Overflow());
    }
}
