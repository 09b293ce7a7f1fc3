// Printing kitchen and other tickets on real CUPS queues, and the failures on the way.
#include "PrintingTestSupport.h"
#include "support/CupsTestServer.h"

#include "base/Settings.h"
#include "printing/BonTicket.h"
#include "support/TempFolder.h"

#include <cups/cups.h>

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace {

bool Contains(const std::vector<std::string>& aLines, const std::string& aLine) {
    return std::find(aLines.begin(), aLines.end(), aLine) != aLines.end();
}

// A line shorter than the prefix does not match, as compare then sees the shorter text and reports
// a difference.
bool ContainsPrefix(const std::vector<std::string>& aLines, const std::string& aPrefix) {
    return std::any_of(aLines.begin(), aLines.end(),
                       [&](const std::string& l) { return l.compare(0, aPrefix.size(), aPrefix) == 0; });
}

// A desk with kitchen items in two courses, an add-on group and drinks for the bar.
TBonOrderItems SampleDesk() {
    // Soup is alone in course 1. In course 2 the burger and the fries share sub-group 7, which
    // makes the fries an add-on. The drinks are marked as not for the kitchen, so the same desk
    // can feed both tickets and each must leave out the lines of the other.
    TBonOrderItem soup = Item("Česnečka", 2, 1, 0, true, 101);
    soup.Note = "bez sýra";
    TBonOrderItem half = Item("Svíčková na smetaně", 1, 2, 0, true, 102);
    half.IsHalf = true;
    return {"Stůl 12 – zahrádka",
            {soup, half, Item("Hovězí burger", 1, 2, 7, true, 103),
             Item("Hranolky s tatarskou omáčkou a čerstvou zeleninou", 1, 2, 7, true, 104),
             Item("Plzeň 12° točená", 3, 9, 0, false, 201), Item("Kofola", 1.5, 9, 0, false, 202)}};
}

// The host log keeps growing over the tests, so LogStart remembers its length and Messages returns
// only what came later. Tests that check several cases move LogStart forward before each one.
class BonTicketPrint : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::remove("Quelmar.ini");
        // Layouts are removed and installed afresh, because some tests damage, change or delete
        // them.
        RemoveLayouts();
        InstallDefaultLayouts();
        LogStart = HostLogText().size();
    }
    // Gives the CUPS client its default server back; one test points it at a socket that does not
    // exist, and the setting would outlast that test.
    void TearDown() override { cupsSetServer(nullptr); }

    std::vector<std::string> Messages() const { return HostLogMessages(LogStart); }

    TDataModuleBonTicket Module;
    size_t LogStart = 0;
};

TEST_F(BonTicketPrint, KitchenAndOtherTicketsArriveAsJobsOnTheZebraQueue) {
    // The macro provides the test server as cups. The queue is shared by the tests, so the checks
    // below count from the numbers found at the start and not from zero.
    REQUIRE_CUPS(cups);
    SetLocalSeting("BonCounter", true);
    SetLocalSeting("BonNumber", 41);
    struct TCase {
        bool Other;
        std::string FirstLine;
        std::vector<std::string> Shown, NotShown;  // texts the printed ticket shows, and does not
    };
    const std::vector<TCase> cases = {
        {false, "Zahajuji tisk KUCHYNSKEHO bonu", {"Stůl 12 – zahrádka", "Česnečka", "bez sýra", "Hovězí burger"},
         {"Kofola", "Plzeň"}},
        {true, "Zahajuji BAROVEHO tisk bonu", {"Stůl 12 – zahrádka", "Plzeň 12° točená", "Kofola"},
         {"Česnečka", "burger"}}};
    const size_t received = cups->ReceivedJobs().size();
    const size_t queued = cups->QueueJobTitles().size();
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].FirstLine);
        LogStart = HostLogText().size();
        if (cases[i].Other) {
            ASSERT_TRUE(Module.SetOrderItemsOther(SampleDesk()));
            EXPECT_TRUE(Module.PrintOther());
        } else {
            ASSERT_TRUE(Module.SetOrderItems(SampleDesk()));
            EXPECT_TRUE(Module.Print());
        }
        // The whole log is compared, so the order of the steps counts too. The line with the
        // printer name comes twice on a successful print: the second one appears only once the
        // printer state has been accepted. A result of -1 means printed and 0 means not printed.
        EXPECT_EQ(Messages(),
                  (std::vector<std::string>{
                      cases[i].FirstLine, "Načetl jsem tiskovou sestavu", "Update responsivity",
                      "Vybrána bonová tiskárna", "Připravuji report", "Zahajuji tisk bonu na tiskarne: zebra",
                      "Zahajuji tisk bonu na tiskarne: zebra", "Vysledek tisku je: -1"}));
        // The job reaches the printer some time after Print has returned, so the test waits before
        // it reads the received file.
        ASSERT_TRUE(cups->WaitForJobs(received + i + 1)) << "the job did not reach the printer";
        const std::string job = cups->ReceivedJobs()[received + i];
        // What arrives is a PDF document, and its text can therefore be searched for the lines of
        // the ticket.
        EXPECT_EQ(job.substr(0, 5), "%PDF-");
        // The printed ticket shows the desk and its own lines only.
        const std::string text = TCupsTestServer::JobText(job);
        for (const std::string& shown : cases[i].Shown) EXPECT_NE(text.find(shown), std::string::npos) << shown << "\n" << text;
        for (const std::string& other : cases[i].NotShown) EXPECT_EQ(text.find(other), std::string::npos) << other << "\n" << text;
        EXPECT_FALSE(Module.frxReport1.IsLoaded() || Module.frxReport2.IsLoaded()) << "the report is cleared";
    }
    std::vector<std::string> titles = cups->QueueJobTitles();
    ASSERT_EQ(titles.size(), queued + 2);
    // Both kinds of ticket use the same job title, so the title cannot tell them apart; only the
    // text of the job can.
    EXPECT_EQ(std::vector<std::string>(titles.end() - 2, titles.end()),
              (std::vector<std::string>{"Bon", "Bon"}));
    // The kitchen layout carries the ticket number: one number per kitchen ticket.
    EXPECT_EQ(GetLocalSeting("BonNumber", 0), 42);
}

// A stopped queue and a queue that does not exist both end in the same way: the state is logged
// with its number, the result is 0 and no job is created.
TEST_F(BonTicketPrint, PrinterErrorStateMeansNothingIsPrinted) {
    REQUIRE_CUPS(cups);
    struct TCase {
        std::string Name;
        std::string Printer;
        bool StopZebra;
        std::string Logged;
    };
    const std::vector<TCase> cases = {
        {"stopped queue", "zebra", true, "Tiskárna není připravena, její stav je :3"},
        {"missing queue", "kuchyne-nikde", false, "Tiskárna není připravena, její stav je :4098"},
    };
    ASSERT_TRUE(Module.SetOrderItems(SampleDesk()));
    const size_t received = cups->ReceivedJobs().size();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        LogStart = HostLogText().size();
        const size_t jobsBefore = cups->QueueJobTitles().size();
        SetLocalSeting("BonsPrinter", c.Printer);
        if (c.StopZebra) {
            ASSERT_TRUE(cups->SetQueueEnabled("zebra", false));
        }
        EXPECT_FALSE(Module.Print());
        // The queue is enabled again before the other checks, so that the next case and later
        // tests find it working.
        if (c.StopZebra) {
            ASSERT_TRUE(cups->SetQueueEnabled("zebra", true));
        }
        std::vector<std::string> log = Messages();
        EXPECT_TRUE(Contains(log, c.Logged));
        EXPECT_EQ(log.back(), "Vysledek tisku je: 0");
        // The printer line is there once and not twice as after a good print, which shows that the
        // attempt ended at the state check and did not go on to sending.
        EXPECT_EQ(std::count(log.begin(), log.end(), "Zahajuji tisk bonu na tiskarne: " + c.Printer), 1);
        EXPECT_EQ(cups->QueueJobTitles().size(), jobsBefore);
    }
    EXPECT_EQ(cups->ReceivedJobs().size(), received);
}

// The state check passes here, unlike with a stopped queue; it is the sending of the job that is
// refused. That leads to one more attempt, and when it fails too the exception is logged and the
// result is 0.
TEST_F(BonTicketPrint, RefusedJobIsRetriedOnceAfterFiveSeconds) {
    REQUIRE_CUPS(cups);
    // The queue is ready, but takes jobs from nobody.
    ASSERT_TRUE(cups->SetQueueUsers("zebra", "nobody"));
    const size_t queued = cups->QueueJobTitles().size();
    ASSERT_TRUE(Module.SetOrderItemsOther(SampleDesk()));
    EXPECT_FALSE(Module.PrintOther());
    // Access is opened again before the log is checked, because a failing ASSERT would leave the
    // test and keep the queue closed for the others.
    ASSERT_TRUE(cups->SetQueueUsers("zebra", "all"));
    std::vector<std::string> log = Messages();
    // The lines up to index 6 are those of a normal print, so the failure begins at index 7. The
    // exception text is compared only by its start.
    ASSERT_EQ(log.size(), 11u);
    EXPECT_EQ(log[6], "Zahajuji tisk bonu na tiskarne: zebra");
    EXPECT_EQ(log[7], "Nepovedlo se Vytisknout bon, zkusim to zopakovat");
    EXPECT_EQ(log[8], "Opakovaný pokus o vytisknutí bonu nevyšel");
    EXPECT_EQ(log[9].substr(0, 7), "Error (");
    EXPECT_EQ(log[10], "Vysledek tisku je: 0");
    // Neither the first attempt nor the repeated one may leave a job in the queue.
    EXPECT_EQ(cups->QueueJobTitles().size(), queued);
}

// Needs no running CUPS server, since the client is pointed at a socket path where none listens.
// The failed check must stop the print instead of letting the job go out, and TearDown undoes the
// change of server.
TEST_F(BonTicketPrint, UnreachableSchedulerFailsTheStatusCheck) {
    ASSERT_TRUE(Module.SetOrderItemsOther(SampleDesk()));
    cupsSetServer((std::filesystem::current_path() / "no-cups.sock").c_str());
    EXPECT_FALSE(Module.PrintOther());
    std::vector<std::string> log = Messages();
    // Only the fixed part up to the carriage return is compared, as the rest describes the error
    // of the connection.
    EXPECT_TRUE(ContainsPrefix(log, "Chyba při kontrole aktualniho stavu tiskarny, bon nebyl vytisknut.\r"));
    EXPECT_EQ(log.back(), "Vysledek tisku je: 0");
    // A new module has not chosen a printer yet, and asking for the state must then throw and not
    // return a state.
    EXPECT_THROW(TDataModuleBonTicket().GetCurrentPrinterStatus(), std::runtime_error)
        << "no printer selected";
}

TEST_F(BonTicketPrint, LayoutThatCannotBePreparedIsNotPrinted) {
    // The kitchen layout reads a data set the ticket module does not have.
    std::string layout = ReadFileText("BonTicket.fr3");
    // The 30 is the length of the replaced text "[frxUserDataSetBonTicket.Name]" and must change
    // with it. If the layout no longer held that text, find would give npos and replace would
    // throw.
    layout.replace(layout.find("[frxUserDataSetBonTicket.Name]"), 30, "[Sklad.Name]");
    WriteFileText("BonTicket.fr3", layout);
    ASSERT_TRUE(Module.SetOrderItems(SampleDesk()));
    EXPECT_FALSE(Module.Print());
    std::vector<std::string> log = Messages();
    // Four lines mean that the print ended right after the layout was loaded: no printer was
    // selected and no job begun, so this test works without a queue.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[1], "Načetl jsem tiskovou sestavu");
    EXPECT_EQ(log[2],
              "Chyba při zpracování metody PrepareReport, bon nebyl vytisknut.\rUnknown data set \"Sklad\"");
    EXPECT_EQ(log[3], "Vysledek tisku je: 0");
}

// When a layout cannot be loaded, the module tries to copy it once and load again. With the source
// gone the copy fails too, and the error ends the print. The two tickets word their messages
// differently: the kitchen one names the source file, the other one names the copy.
TEST_F(BonTicketPrint, MissingLayoutFailsAfterItsOneCopyAttempt) {
    REQUIRE_CUPS(cups);
    struct TCase {
        bool Other;
        std::vector<std::string> Expected;
    };
    const std::vector<TCase> cases = {
        {false,
         {"Zahajuji tisk KUCHYNSKEHO bonu",
          "Nepovedlo se LoadFromFile, zkusim to zopakovat po 5s s novym souborem",
          "Nepovedlo se nakopirovat BonTicket.fr3", "Opakovaný pokus o LoadFromFile nevyšel"}},
        {true,
         {"Zahajuji BAROVEHO tisk bonu", "Nepovedlo se LoadFromFile, zkusim to zopakovat",
          "Nepovedlo se nakopirovat copyBonTicketBar.fr3", "Opakovaný pokus o LoadFromFile nevyšel"}},
    };
    RemoveLayouts();
    const size_t queued = cups->QueueJobTitles().size();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Expected[0]);
        LogStart = HostLogText().size();
        ASSERT_TRUE(c.Other ? Module.SetOrderItemsOther(SampleDesk()) : Module.SetOrderItems(SampleDesk()));
        EXPECT_FALSE(c.Other ? Module.PrintOther() : Module.Print());
        std::vector<std::string> log = Messages();
        ASSERT_EQ(log.size(), 6u);
        // The first four lines are fixed; the fifth holds the text of the exception, so only its
        // start is compared.
        EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + 4), c.Expected);
        EXPECT_EQ(log[4].substr(0, 7), "Error (") << "the exception follows";
        EXPECT_EQ(log[5], "Vysledek tisku je: 0");
        // A failed copy must not leave a file behind, because a later print could take it for a
        // usable layout.
        EXPECT_FALSE(std::filesystem::exists(c.Other ? "copyBonTicketBar.fr3" : "copyBonTicket.fr3"));
    }
    EXPECT_EQ(cups->QueueJobTitles().size(), queued);
}

// The damaged file makes the first load fail. The copy step then fails as well, because the older
// copy is already there and is not replaced, and the second load reads that older copy.
// Overwriting it would put the damaged layout in place of the last good one.
TEST_F(BonTicketPrint, DamagedLayoutPrintsFromTheOldCopyWhichIsNeverOverwritten) {
    REQUIRE_CUPS(cups);
    std::filesystem::copy_file("BonTicket.fr3", "copyBonTicket.fr3");
    const std::string copy = ReadFileText("copyBonTicket.fr3");
    WriteFileText("BonTicket.fr3", "{ damaged");
    const size_t received = cups->ReceivedJobs().size();
    ASSERT_TRUE(Module.SetOrderItems(SampleDesk()));
    EXPECT_TRUE(Module.Print());
    std::vector<std::string> log = Messages();
    EXPECT_TRUE(Contains(log, "Nepovedlo se nakopirovat BonTicket.fr3"));
    EXPECT_TRUE(Contains(log, "Načetl jsem tiskovou sestavu"));
    EXPECT_EQ(log.back(), "Vysledek tisku je: -1");
    EXPECT_EQ(ReadFileText("copyBonTicket.fr3"), copy);
    EXPECT_TRUE(cups->WaitForJobs(received + 1));
}

// Rendering goes straight to files, so neither a printer nor the test server is needed.
TEST_F(BonTicketPrint, TicketsRenderToPngAndPdfAtThePaperWidth) {
    SetLocalSeting("BonCounter", true);
    SetLocalSeting("BonNumber", 7);
    SetLocalSeting("BonNote", "Děkujeme za návštěvu, přijďte zas! Příliš žluťoučký kůň úpěl ďábelské ódy.");
    // When this variable is set, the rendered files are also copied to the folder it names, for a
    // look by eye. The checks do not depend on it.
    const char* keep = std::getenv("QUELMAR_TICKET_PREVIEW_DIR");
    struct TCase {
        bool Other;
        std::string Name;
        int Width; // mm
    };
    const std::vector<TCase> cases = {
        {false, "kitchen-ticket", 80}, {true, "other-ticket", 80}, {false, "kitchen-ticket-58mm", 58}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        SetLocalSeting("PrintTicketWidth", c.Width);
        ASSERT_TRUE(c.Other ? Module.SetOrderItemsOther(SampleDesk()) : Module.SetOrderItems(SampleDesk()));
        Module.RenderToFiles(c.Other, c.Name + ".png", c.Name + ".pdf");
        QImage image(QString::fromStdString(c.Name + ".png"));
        ASSERT_FALSE(image.isNull());
        // The picture has 203 dots per inch: 80 mm give about 639 pixels and 58 mm about 464. Two
        // pixels are allowed for rounding.
        EXPECT_NEAR(image.width(), c.Width / 25.4 * 203, 2);
        EXPECT_GT(image.height(), image.width() / 2);
        EXPECT_EQ(ReadFileText(c.Name + ".pdf").substr(0, 5), "%PDF-");
        if (keep) {
            for (const char* ext : {".png", ".pdf"})
                std::filesystem::copy_file(c.Name + ext, std::string(keep) + "/" + c.Name + ext,
                                           std::filesystem::copy_options::overwrite_existing);
        }
    }
    // More lines make a longer ticket.
    SetLocalSeting("PrintTicketWidth", 80);
    ASSERT_TRUE(Module.SetOrderItems({"Stůl 1", {Item("Polévka", 1)}}));
    Module.RenderToFiles(false, "short.png", "");
    // Both pictures were made at 80 mm, so the difference in height comes from the lines and not
    // from the paper.
    EXPECT_LT(QImage("short.png").height(), QImage("kitchen-ticket.png").height());
}

} // namespace
