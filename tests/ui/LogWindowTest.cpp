// The log window collects while it is open and takes one waiting line per tick.
#include "UiFixture.h"

#include "base/ServerLog.h"
#include "ui/DisplayTexts.h"
#include "ui/ServerLogForm.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <regex>

namespace {

// Splitting an empty text would give one empty string, so an empty memo is returned as an empty
// list and counts as 0 lines.
QStringList MemoLines(const TFormServerLog& aForm) {
    QString text = aForm.MemoConnection->toPlainText();
    return text.isEmpty() ? QStringList() : text.split('\n');
}

TEST(LogWindow, CollectsOnlyWhileOpenOneLinePerTick) {
    TFormServerLog form;
    form.TimerShowLogs.stop(); // ticks by hand
    // The log behind GetFormServerLog() is reached by each test here, so waiting lines are dropped
    // first; leftovers would spoil the counts below.
    GetFormServerLog().ClearPending();
    GetFormServerLog().ShowLog("hidden request", LOG_LEVEL_HIGH);
    EXPECT_EQ(GetFormServerLog().PendingCount(), 0u) << "a hidden window records nothing";

    form.show();
    GetFormServerLog().ShowLog("Request from 127.0.0.2", LOG_LEVEL_HIGH);
    GetFormServerLog().ShowLog("Odpověď klientovi 127.0.0.2", LOG_LEVEL_HIGH);
    // Each message queues two lines, its text and an empty one, so two messages make four.
    ASSERT_EQ(GetFormServerLog().PendingCount(), 4u);
    form.TimerShowLogsTimer();
    QStringList lines = MemoLines(form);
    ASSERT_EQ(lines.size(), 1);
    // The line gets a time prefix with milliseconds before the text.
    EXPECT_TRUE(std::regex_match(lines[0].toStdString(),
                                 std::regex(R"(\d\d:\d\d:\d\d\.\d{3}: Request from 127\.0\.0\.2)")))
        << lines[0].toStdString();
    // Three more ticks bring the remaining lines: the blank after the first message, the second
    // message and its blank.
    for (int i = 0; i < 3; ++i)
        form.TimerShowLogsTimer();
    lines = MemoLines(form);
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[1], "");
    EXPECT_TRUE(lines[2].endsWith(": Odpověď klientovi 127.0.0.2"));
    EXPECT_EQ(lines[3], "");

    // "Vyčistit" empties the window; lines still waiting stay.
    GetFormServerLog().ShowLog("later", LOG_LEVEL_HIGH);
    QTest::mouseClick(form.ButtonClear, Qt::LeftButton);
    EXPECT_TRUE(form.MemoConnection->toPlainText().isEmpty());
    // The two lines are "later" and its blank; clearing touches the memo, not the queue.
    EXPECT_EQ(GetFormServerLog().PendingCount(), 2u);

    form.hide();
    GetFormServerLog().ShowLog("after closing", LOG_LEVEL_HIGH);
    // Still the two lines from before, so the hidden window added nothing.
    EXPECT_EQ(GetFormServerLog().PendingCount(), 2u);
    GetFormServerLog().ClearPending();
}

TEST(LogWindow, TimerMovesTheWaitingLinesIntoTheWindow) {
    TFormServerLog form;
    GetFormServerLog().ClearPending();
    form.show();
    for (int i = 0; i < 5; ++i)
        GetFormServerLog().ShowLog("line " + std::to_string(i), LOG_LEVEL_HIGH);
    // WaitFor runs the event loop, which lets the form's own timer fire; this test never calls the
    // tick itself.
    ASSERT_TRUE(WaitFor([&] { return GetFormServerLog().PendingCount() == 0; }));
    QStringList lines = MemoLines(form);
    ASSERT_EQ(lines.size(), 10);
    EXPECT_TRUE(lines[8].endsWith(": line 4"));
    form.hide();
}

TEST(LogWindow, SynchronisationLabelsAreFilledButStayHidden) {
    TFormServerLog form;
    form.show();
    TSyncStatus status;
    status.LastSynchronize = EncodeDate(2026, 12, 1) + EncodeTime(8, 15, 0, 0);
    // A duration is a time without a date part: 1 h 2 min 3 s must read "01:02:03".
    status.HowLongLastSynchronize = EncodeTime(1, 2, 3, 0);
    status.LastActivity = EncodeDate(2026, 12, 1) + EncodeTime(9, 0, 30, 0);
    status.HowLongInactivity = EncodeTime(0, 17, 29, 0);
    form.ShowSyncStatus(status);
    EXPECT_EQ(form.LabelLastSync->text().toStdString(), "01.12.2026 08:15:00");
    EXPECT_EQ(form.LabelHowLongLastSync->text().toStdString(), "01:02:03");
    EXPECT_EQ(form.LabelLastActivity->text().toStdString(), "01.12.2026 09:00:30");
    EXPECT_EQ(form.LabelHowLongInactivity->text().toStdString(), "00:17:29");
    // The window itself is shown here, so a false answer means that the label is hidden in its own
    // right.
    EXPECT_FALSE(form.LabelLastSync->isVisible());
    EXPECT_EQ(form.windowTitle().toStdString(), "Logy");
    form.hide();
}

} // namespace
