// Reading layout files and preparing reports from them.
#include "PrintingTestSupport.h"

#include "printing/TicketReport.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace {

// Wraps band JSON in a one-page layout with 80 mm paper. A test replaces aHead to spoil the format
// or version while the rest stays valid.
std::string Layout(const std::string& aBands,
                   const std::string& aHead = R"("format": "Quelmar ticket layout", "version": 1)") {
    return "{" + aHead + R"(, "pages": [{"paperWidth": 80, "bands": [)" + aBands + "]}]}";
}

// The memo mixes a data set field with the free name Desk, so each printed row exercises both ways
// of looking up a value.
const std::string Data = R"({"type": "MasterData", "dataSet": "lines", "height": 10, "objects": [
    {"type": "Memo", "name": "m", "width": 100, "height": 10, "text": "[lines.\"Name\"] [Desk]"}]})";

TEST(TicketLayout, FaultyLayoutsAreRefusedWithTheirFault) {
    struct TCase {
        std::string Name, Text, Fault;
    };
    // Apart from the first, which is not JSON at all, the cases parse as JSON and carry one
    // intended fault, so the expected fragment shows which check refused them. In the last case
    // the margins use up the paper: 6 - 3 - 3 leaves a width of 0.
    const std::vector<TCase> cases = {
        {"not JSON", "{ damaged", "not a JSON object"},
        {"other format", Layout(Data, R"("format": "FastReport", "version": 1)"), "\"format\""},
        {"other version", Layout(Data, R"("format": "Quelmar ticket layout", "version": 2)"), "\"version\""},
        {"unknown band", Layout(R"({"type": "GroupHeader"})"), "unknown band type \"GroupHeader\""},
        {"data band without data set", Layout(R"({"type": "MasterData"})"), "needs \"dataSet\""},
        {"unknown object", Layout(R"({"type": "PageHeader", "objects": [{"type": "Picture", "name": "p"}]})"),
         "unknown object type \"Picture\""},
        {"negative size", Layout(R"({"type": "PageHeader", "objects": [{"type": "Memo", "width": -5}]})"),
         "\"width\" is negative"},
        {"text as number", Layout(R"({"type": "PageHeader", "objects": [{"type": "Memo", "text": 5}]})"),
         "\"text\" is not a text"},
        {"unknown alignment",
         Layout(R"({"type": "PageHeader", "objects": [{"type": "Memo", "hAlign": "Justify"}]})"),
         "unknown \"hAlign\""},
        {"no room",
         R"({"format": "Quelmar ticket layout", "version": 1, "pages": [{"paperWidth": 6, "leftMargin": 3,
            "rightMargin": 3, "bands": []}]})",
         "no room"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteFileText("layout.fr3", c.Text);
        try {
            LoadTicketLayout("layout.fr3");
            // Reached only when loading did not throw. The failure is recorded without leaving the
            // loop, so the remaining cases still run.
            ADD_FAILURE() << "loaded";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.Fault), std::string::npos) << e.what();
            // The message must name the file as well as the fault, so that a bad layout can be
            // found from the message alone.
            EXPECT_NE(std::string(e.what()).find("layout.fr3"), std::string::npos) << e.what();
        }
    }
    EXPECT_THROW(LoadTicketLayout("missing.fr3"), std::runtime_error);
}

TEST(TicketLayout, ShippedLayoutsCarryTheNamedBandsAndMemos) {
    InstallDefaultLayouts();
    for (const char* file : {"BonTicket.fr3", "BonTicketBar.fr3"}) {
        SCOPED_TRACE(file);
        TTicketLayout layout = LoadTicketLayout(file);
        // Fatal, because the following lines index Pages[0].
        ASSERT_EQ(layout.Pages.size(), 1u);
        std::vector<TBandKind> kinds;
        for (const auto& band : layout.Pages[0].Bands)
            kinds.push_back(band.Kind);
        // Order counts as well as presence: the check below takes Bands[1] as the data band.
        EXPECT_EQ(kinds, (std::vector<TBandKind>{TBandKind::PageHeader, TBandKind::MasterData,
                                                 TBandKind::PageFooter}));
        EXPECT_EQ(layout.Pages[0].Bands[1].DataSet, "frxUserDataSetBonTicket");
        // Fatal, because the next line dereferences the result. The lookup goes through the whole
        // layout by object name, without naming a band.
        ASSERT_NE(layout.FindObject("frxDBDataset1name"), nullptr);
        EXPECT_TRUE(layout.FindObject("frxDBDataset1name")->Stretch);
        EXPECT_EQ(layout.FindObject("frxDBDataset1count")->HAlign, THorzAlign::Right);
        EXPECT_EQ(layout.Pages[0].PaperWidth, 80);
        EXPECT_EQ(layout.Pages[0].LeftMargin, 3);
        EXPECT_EQ(layout.Pages[0].Font.Name, "Tahoma");
    }
    // These two checks stand outside the loop because each concerns an object of one particular
    // layout.
    EXPECT_EQ(LoadTicketLayout("BonTicket.fr3").FindObject("frxDBDataset1GroupName")->HAlign,
              THorzAlign::Center);
    EXPECT_EQ(LoadTicketLayout("BonTicketBar.fr3").FindObject("Footer")->Text, "Zpracováno systémem Quelmar");
}

TEST(TicketReport, PreparingWalksTheDataSetAndEvaluatesEveryTextOnce) {
    WriteFileText("layout.fr3",
                  Layout(R"({"type": "PageHeader", "height": 10, "objects": [{"type": "Memo", "name": "h",
                      "width": 100, "height": 10, "text": "Stůl: [Desk] [Desk]"}]},)" +
                         Data));
    std::vector<std::string> rows = {"Polévka", "Řízek"};
    size_t row = 0;
    // The callbacks rewind, advance, test for the end and read a field, in that order. They
    // capture row and rows by reference, so both locals must outlive the report's use of the data
    // set. An unknown field yields "?".
    TReportDataSet data{"lines", [&] { row = 0; }, [&] { ++row; }, [&] { return row >= rows.size(); },
                        [&](const std::string& f) { return f == "Name" ? rows[row] : "?"; }};
    int reads = 0;
    TTicketReport report;
    report.DataSet = &data;
    // Called for names that are not data set fields. Counting the calls shows whether a text is
    // evaluated more than once, for instance again while rendering or measuring.
    report.OnGetValue = [&](const std::string& aName) {
        ++reads;
        return aName == "Desk" ? std::string("5") : std::string();
    };
    report.LoadFromFile("layout.fr3");
    report.PrepareReport();
    // The header names Desk twice and each of the two rows names it once: 2 + 2 * 1 = 4. The Name
    // field comes from the data set and does not count.
    EXPECT_EQ(reads, 4); // twice in the header, once per row
    QImage image = report.RenderImage(96);
    // 80 / 25.4 * 96 is about 302.4, so the width is rounded up to a whole pixel.
    EXPECT_EQ(image.width(), 303);                      // 80 mm at 96 dpi
    // The header and two data rows give 3 * 10 = 30 pixels, and 6 mm of vertical margin adds about
    // 22.7. The expected 52.7 is no whole number, hence the tolerance of 1.
    EXPECT_NEAR(image.height(), 30 + 6 * 96 / 25.4, 1); // three bands of 10 pixels and the margins

    // Only the name differs; the copied callbacks still work on the same row. The band asks for
    // "lines", so preparing must fail on the name alone.
    TReportDataSet other = data;
    other.Name = "others";
    report.DataSet = &other;
    EXPECT_THROW(report.PrepareReport(), std::runtime_error) << "the band's data set is unknown";
    report.Clear();
    EXPECT_THROW(report.PrepareReport(), std::runtime_error) << "no layout";
}

TEST(TicketReport, StretchingMemoMakesItsBandGrow) {
    // STRETCH is a placeholder and not valid JSON until it is replaced. The search is
    // case-sensitive, so the "stretch" key before it is not hit.
    const std::string memo = R"({"type": "PageHeader", "height": 20, "objects": [{"type": "Memo", "name": "n",
        "width": 60, "height": 20, "stretch": STRETCH, "text": "Hranolky s tatarskou omáčkou a zeleninou"}]})";
    // Builds the same layout with only the flag changed and returns the rendered height, so any
    // difference between two calls comes from stretching.
    auto height = [&](const char* aStretch) {
        std::string band = memo;
        band.replace(band.find("STRETCH"), 7, aStretch);
        WriteFileText("layout.fr3", Layout(band));
        TTicketReport report;
        report.LoadFromFile("layout.fr3");
        report.PrepareReport();
        return report.RenderImage(96).height();
    };
    // The text is far too long for a memo 60 wide. Growing by more than 20 pixels means the band
    // more than doubles its declared height of 20.
    EXPECT_GT(height("true"), height("false") + 20);
}

} // namespace
