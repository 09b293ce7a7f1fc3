// Composition of kitchen and other tickets, the report variables and the data set over the lines.
#include "PrintingTestSupport.h"

#include "base/DateTime.h"
#include "base/Settings.h"
#include "printing/BonTicket.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

namespace {

// "G:<text>", "P:<text>|<count>[|+]" or "S" for each line.
std::vector<std::string> Lines(const TDataModuleBonTicket& aModule) {
    std::vector<std::string> out;
    for (const auto& l : aModule.GetPrintItems()) {
        if (l.ItemType == pitSpace) {
            out.push_back("S");
        } else if (l.ItemType == pitGroup) {
            out.push_back("G:" + l.Name);
        } else {
            char count[32];
            // The cast is needed because %g takes a double; it writes 3 as "3" and 1.5 as "1.5",
            // without trailing zeros.
            std::snprintf(count, sizeof count, "%g", static_cast<double>(l.Count));
            out.push_back("P:" + l.Name + "|" + count + (l.IsAddon ? "|+" : ""));
        }
    }
    return out;
}

// The settings file is removed before each test, so that a setting written by one test does not
// decide the result of the next. Module is new as well, since the framework builds one fixture
// object per test.
class BonTicketComposition : public ::testing::Test {
  protected:
    void SetUp() override { std::filesystem::remove("Quelmar.ini"); }
    TDataModuleBonTicket Module;
};

// One setting and count with the lines they must give. FirstCountField is the Count field of the
// first product line, not of the course header above it.
struct TGroupingCase {
    bool Grouping;
    long double Count;
    std::vector<std::string> Expected;
    std::string FirstCountField;
};

// Without grouping a count of 3 becomes three lines of 1, while 1.5 stays in one line because it
// is not whole. With grouping both keep a single line.
TEST_F(BonTicketComposition, GroupingSettingDecidesWhetherWholeCountsSplitIntoSingleLines) {
    const std::vector<TGroupingCase> cases = {
        {true, 3, {"G:------- CHOD 1 -------", "P:Guláš|3", "S"}, "3 Ks"},
        {false, 3, {"G:------- CHOD 1 -------", "P:Guláš|1", "P:Guláš|1", "P:Guláš|1", "S"}, "1 Ks"},
        {false, 1.5, {"G:------- CHOD 1 -------", "P:Guláš|1.5", "S"}, "1,5 Ks"},
        {true, 1.5, {"G:------- CHOD 1 -------", "P:Guláš|1.5", "S"}, "1,5 Ks"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("grouping ") + (c.Grouping ? "on" : "off") + ", count " +
                     std::to_string(static_cast<double>(c.Count)));
        SetLocalSeting("GroupProductsInPrintBons", c.Grouping);
        ASSERT_TRUE(Module.SetOrderItems({"Stůl 4", {Item("Guláš", c.Count)}}));
        EXPECT_EQ(Lines(Module), c.Expected);
        // Row 0 is the course header, whose Count field is empty, so one step leads to the first
        // product.
        Module.DataSetFirst();
        Module.DataSetNext();
        EXPECT_EQ(Module.GetFieldValue("Count"), c.FirstCountField);
    }
}

// Holds only while nothing is stored for the setting, which the removal of the settings file in
// SetUp provides.
TEST_F(BonTicketComposition, GroupingIsOnByDefault) {
    EXPECT_TRUE(TDataModuleBonTicket::GetGrouping());
}

// The list is searched from its end, so course 2 (Salát, Řízek) is met first and is headed CHOD 1,
// and course 1 becomes CHOD 2. Inside a course the lines keep the order of the list.
TEST_F(BonTicketComposition, CoursesAreNumberedInTheOrderFoundFromTheEndOfTheList) {
    TBonOrderItems items{
        "Stůl 1", {Item("Polévka", 1, 1), Item("Chléb", 2, 1), Item("Řízek", 1, 2), Item("Salát", 1, 2)}};
    ASSERT_TRUE(Module.SetOrderItems(items));
    EXPECT_EQ(Lines(Module),
              (std::vector<std::string>{"G:------- CHOD 1 -------", "P:Řízek|1", "P:Salát|1", "S",
                                        "G:------- CHOD 2 -------", "P:Polévka|1", "P:Chléb|2", "S"}));
    EXPECT_EQ(Module.DeskName, "Stůl 1");
    // The line keeps the course number of its item, here 2, although the header above it says 1.
    // The two numbers must not be mixed up.
    EXPECT_EQ(Module.GetPrintItems()[1].IdGroup, 2);
}

// Course 5 is the first one met from the end, but it holds only drinks. It must not use up a
// number either: the soup of course 1 is still headed CHOD 1.
TEST_F(BonTicketComposition, CourseOfOtherProductsOnlyGetsNoHeaderNorSeparator) {
    TBonOrderItems items{"Bar",
                         {Item("Pivo", 2, 5, 0, false), Item("Polévka", 1, 1), Item("Víno", 1, 5, 0, false)}};
    ASSERT_TRUE(Module.SetOrderItems(items));
    EXPECT_EQ(Lines(Module), (std::vector<std::string>{"G:------- CHOD 1 -------", "P:Polévka|1", "S"}));
}

// Each of the three items falls out for a different reason: a zero count, a product that no longer
// exists and a product that is not for the kitchen. With no line left the call returns false and
// leaves no header or separator behind, so callers can take false as nothing to print.
TEST_F(BonTicketComposition, LeavesOutZeroCountsAndMissingProducts) {
    TBonOrderItem missing = Item("Smazané", 1);
    missing.ProductExists = false;
    TBonOrderItems items{"Stůl 2", {Item("Hotové", 0), missing, Item("Pivo", 1, 1, 0, false)}};
    EXPECT_FALSE(Module.SetOrderItems(items));
    EXPECT_TRUE(Module.GetPrintItems().empty());
    EXPECT_FALSE(Module.SetOrderItems({"Stůl 2", {}}));
}

// Sub-group 0 means no grouping, so Burger and Limonáda are both plain lines. In sub-group 7 Menu,
// the first in list order, is the main line and the two after it are marked as add-ons.
TEST_F(BonTicketComposition, SecondAndLaterItemsOfANonZeroSubGroupAreAddOns) {
    SetLocalSeting("GroupProductsInPrintBons", true);
    TBonOrderItems items{"Stůl 7",
                         {Item("Burger", 1, 1, 0), Item("Menu", 1, 1, 7), Item("Hranolky", 1, 1, 7),
                          Item("Kečup", 1, 1, 7), Item("Limonáda", 1, 1, 0)}};
    ASSERT_TRUE(Module.SetOrderItems(items));
    // Sub-groups from the end of the list: 0 first, then 7.
    EXPECT_EQ(Lines(Module),
              (std::vector<std::string>{"G:------- CHOD 1 -------", "P:Burger|1", "P:Limonáda|1", "P:Menu|1",
                                        "P:Hranolky|1|+", "P:Kečup|1|+", "S"}));

    // The layout is loaded before the names are read, because the add-on names come back with the
    // "   +" start that TextWidth builds, and TextWidth needs a layout object to measure against.
    InstallDefaultLayouts();
    Module.frxReport1.LoadFromFile("BonTicket.fr3");
    std::vector<std::string> names;
    for (Module.DataSetFirst(); !Module.DataSetEof(); Module.DataSetNext())
        names.push_back(Module.GetFieldValue("Name"));
    // The header has an empty Name and the separator a single space, so the five products stand
    // between them.
    EXPECT_EQ(names,
              (std::vector<std::string>{"", "Burger", "Limonáda", "Menu", "   +Hranolky", "   +Kečup", " "}));
}

// The half mark goes in front of the name and the note follows in brackets without a space. The
// kitchen line is read at index 1, after the header; the other ticket has no header.
TEST_F(BonTicketComposition, HalfPortionsAndNotesShapeTheLineText) {
    TBonOrderItem half = Item("Polévka", 1);
    half.IsHalf = true;
    half.Note = "bez soli";
    TBonOrderItem other = Item("Pivo", 2, 1, 0, false);
    other.IsHalf = true;
    other.Note = "točené";
    ASSERT_TRUE(Module.SetOrderItems({"Stůl 3", {half, other}}));
    EXPECT_EQ(Module.GetPrintItems()[1].Name, "1/2 Polévka(bez soli)");
    // Composing again replaces the earlier lines: the kitchen soup is gone from the list
    // afterwards.
    ASSERT_TRUE(Module.SetOrderItemsOther({"Stůl 3", {half, other}}));
    EXPECT_EQ(Lines(Module), (std::vector<std::string>{"P:1/2 Pivo(točené)|2"}));
}

// The other ticket ignores courses, sub-groups and the grouping setting. Pivo stays one line of 3
// although splitting is on, and Kofola is no add-on although it shares sub-group 7 with Pivo. Zero
// counts and missing products are left out as on the kitchen ticket.
TEST_F(BonTicketComposition, OtherTicketTakesTheNonKitchenItemsInListOrderWithoutSplitting) {
    SetLocalSeting("GroupProductsInPrintBons", false);
    TBonOrderItem missing = Item("Smazané", 1, 1, 0, false);
    missing.ProductExists = false;
    TBonOrderItems items{"Terasa",
                         {Item("Pivo", 3, 4, 7, false, 11), Item("Polévka", 1), missing,
                          Item("Vinný střik", 0, 1, 0, false), Item("Kofola", 1.5, 2, 7, false, 12)}};
    ASSERT_TRUE(Module.SetOrderItemsOther(items));
    EXPECT_EQ(Lines(Module), (std::vector<std::string>{"P:Pivo|3", "P:Kofola|1.5"}));
    EXPECT_EQ(Module.GetPrintItems()[0].Id, "11");
    EXPECT_EQ(Module.DeskName, "Terasa");
    EXPECT_FALSE(Module.SetOrderItemsOther({"Terasa", {Item("Polévka", 1)}}));
}

// Each kind of line fills its own fields and leaves the others empty, so one layout band can serve
// headers, products and separators. The separator gives a space as its Name instead of an empty
// text.
TEST_F(BonTicketComposition, DataSetFieldsFollowTheLineKind) {
    ASSERT_TRUE(Module.SetOrderItems({"Stůl 1", {Item("Polévka", 2)}}));
    struct TRow {
        std::string GroupName, Name, Count;
    };
    const std::vector<TRow> expected = {
        {"------- CHOD 1 -------", "", ""}, {"", "Polévka", "2 Ks"}, {"", " ", ""}};
    Module.DataSetFirst();
    for (const auto& row : expected) {
        ASSERT_FALSE(Module.DataSetEof());
        EXPECT_EQ(Module.GetFieldValue("GroupName"), row.GroupName);
        EXPECT_EQ(Module.GetFieldValue("Name"), row.Name);
        EXPECT_EQ(Module.GetFieldValue("Count"), row.Count);
        Module.DataSetNext();
    }
    EXPECT_TRUE(Module.DataSetEof());
    Module.DataSetNext(); // stays at the end
    // The three lines are rows 0 to 2, so Row 3 stands one past the last and means the end.
    EXPECT_EQ(Module.Row, 3);
    Module.DataSetPrior();
    EXPECT_EQ(Module.Row, 2);
    Module.DataSetFirst();
    Module.DataSetPrior(); // stays at the start
    EXPECT_EQ(Module.Row, 0);
}

// Reading BNumber has a side effect: it returns the stored number and stores the next one. From
// 998 the next is 0, so 999 is not reached. Code that reads the variable twice for one ticket
// would skip a number.
TEST_F(BonTicketComposition, TicketCounterPrintsThreeDigitsAndWrapsBeforeNineHundredNinetyNine) {
    struct TCase {
        int Stored;
        std::string Printed;
        int Next;
    };
    const std::vector<TCase> cases = {{5, "005", 6}, {998, "998", 0}, {0, "000", 1}, {997, "997", 998}};
    SetLocalSeting("BonCounter", true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Stored);
        SetLocalSeting("BonNumber", c.Stored);
        EXPECT_EQ(Module.GetReportVariable("BNumber"), c.Printed);
        EXPECT_EQ(GetLocalSeting("BonNumber", -1), c.Next);
    }
    // With the counter off the variable is empty and the stored number must stay as it was, 5
    // here.
    SetLocalSeting("BonCounter", false);
    SetLocalSeting("BonNumber", 5);
    EXPECT_EQ(Module.GetReportVariable("BNumber"), "");
    EXPECT_EQ(GetLocalSeting("BonNumber", -1), 5);
}

TEST_F(BonTicketComposition, ReportVariablesComeFromTheSettingsAndTheDesk) {
    SetLocalSeting("BonNote", "Děkujeme");
    Module.SetOrderItems({"Salonek", {Item("Polévka", 1)}});
    EXPECT_EQ(Module.GetReportVariable("note"), "Děkujeme");
    EXPECT_EQ(Module.GetReportVariable("DeskName"), "Salonek");
    // The fixed clock has one-digit parts to show the format: day and month are padded to two
    // digits, the hour is not, and the milliseconds are dropped.
    SetClockForTesting([] { return EncodeDateTime({2026, 3, 5, 7, 8, 9, 500}); });
    EXPECT_EQ(Module.GetReportVariable("CreatedBy"), "05.03.2026 7:08:09");
    // The fixed clock is taken away again, because it would otherwise stay in force for later
    // tests in the same process.
    SetClockForTesting({});
    EXPECT_EQ(Module.GetReportVariable("NoSuchVariable"), "");
}

TEST_F(BonTicketComposition, AddOnTextWrapsToTheMemoWidthWithAMarginOnEveryLine) {
    TLayoutObject memo;
    memo.Width = 150;
    memo.Font.Name = "Arial";
    memo.Font.Size = 15;
    const std::string text = "Hranolky s tatarskou omáčkou a čerstvou zeleninou navíc";
    // The returned text separates its lines with a carriage return. The first line starts with "
    // +" and the others with the given margin, both four characters wide, so the text lines up.
    std::string wrapped = Module.TextWidth(&memo, text, "    ");
    ASSERT_EQ(wrapped.substr(0, 4), "   +");
    std::vector<std::string> lines;
    size_t start = 0;
    // The loop collects the pieces that end in a carriage return; the last piece has none and is
    // added after it.
    for (size_t cr; (cr = wrapped.find('\r', start)) != std::string::npos; start = cr + 1)
        lines.push_back(wrapped.substr(start, cr - start));
    lines.push_back(wrapped.substr(start));
    ASSERT_GE(lines.size(), 3u);
    std::string joined;
    for (size_t i = 0; i < lines.size(); ++i) {
        // Cutting at four bytes does not split a letter of the UTF-8 text, because the margin
        // consists of plain ASCII characters.
        EXPECT_EQ(lines[i].substr(0, 4), i == 0 ? "   +" : "    ") << lines[i];
        joined += lines[i].substr(4);
    }
    // Wrapping must neither lose nor add a character: with the margins removed the pieces give the
    // original text, including the spaces at the breaks.
    EXPECT_EQ(joined, text);
    // A short text stays on one line.
    EXPECT_EQ(Module.TextWidth(&memo, "Kečup", "    "), "   +Kečup");
    EXPECT_THROW(Module.TextWidth(nullptr, "Kečup", "    "), std::runtime_error);
}

TEST_F(BonTicketComposition, LayoutAdaptsToPaperWidthMarginAndFontSizeSteps) {
    InstallDefaultLayouts();
    // The slider has a dead zone at -1 to 1 and is limited at both ends: 2 gives one step, 3 and
    // above give two, and the negative side mirrors this.
    const std::vector<std::pair<int, double>> steps = {
        {-5, -2}, {-4, -2}, {-3, -2}, {-2, -1}, {-1, 0}, {0, 0}, {1, 0}, {2, 1}, {3, 2}, {4, 2}, {5, 2}};
    for (const auto& [slider, step] : steps) {
        SCOPED_TRACE(slider);
        SetLocalSeting("PrintFontSize", slider);
        SetLocalSeting("PrintTicketWidth", 58);
        SetLocalSeting("PrintTicketMargin", 4);
        // A new report is loaded for each slider value, since the update changes the loaded layout
        // and a second pass would scale it again.
        TTicketReport report;
        report.LoadFromFile("BonTicket.fr3");
        Module.UpdateResponsivityPrint(report);
        // Widths scale with the space between the margins: 50 mm of the former 72 mm, about 0.694,
        // so the name column shrinks from 207 to 143.75.
        const double ratio = (58.0 - 8) / (80.0 - 8);
        const TLayoutPage& page = report.Layout().Pages[0];
        EXPECT_EQ(page.PaperWidth, 58);
        EXPECT_EQ(page.LeftMargin, 4);
        EXPECT_EQ(page.RightMargin, 4);
        const TLayoutObject* name = report.FindObject("frxDBDataset1name");
        const TLayoutObject* count = report.FindObject("frxDBDataset1count");
        const TLayoutObject* title = report.FindObject("Title");
        EXPECT_DOUBLE_EQ(name->Width, 207 * ratio);
        EXPECT_DOUBLE_EQ(count->Left, 207); // placed at the right edge: its left is not scaled
        EXPECT_DOUBLE_EQ(count->Width, 72.685 * ratio);
        EXPECT_DOUBLE_EQ(title->Width, 0); // full-width objects follow the band
        EXPECT_DOUBLE_EQ(name->Font.Size, 15 + step);
        // A larger font gets a fifth more height on top of the step, a smaller one only loses the
        // step: step 2 gives 24 * 1.2 = 28.8 and step -2 gives 20.
        double height = step > 0 ? (22 + step) * 1.2 : 22 + step;
        EXPECT_DOUBLE_EQ(name->Height, height);
    }
}

} // namespace
