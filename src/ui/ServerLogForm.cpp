/*
 * Displays the lines of the shared server log in a window. The constructor registers a sink that
 * appends each line to the memo and starts a timer that ticks the log. Show and hide events tell
 * the log whether the window is visible, and the destructor withdraws both the visibility and the
 * sink.
 */
#include "ui/ServerLogForm.h"

#include "base/ServerLog.h"
#include "ui/DisplayTexts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

TFormServerLog::TFormServerLog(QWidget* aParent) : QWidget(aParent, Qt::Window) {
    setWindowTitle("Logy");
    resize(1034, 641);
    setObjectName("FormServerLog");
    setStyleSheet("#FormServerLog { background: #2f3237; }"
                  "QLabel { color: white; }"
                  "QPushButton { background: #3598db; color: white; border: none; padding: 6px 18px; }"
                  "QPushButton:pressed { background: #2a7ab0; }");

    auto* top = new QWidget;
    auto* topLayout = new QHBoxLayout(top);
    topLayout->setContentsMargins(8, 8, 8, 8);
    ButtonClear = new QPushButton("Vyčistit");
    topLayout->addWidget(ButtonClear);
    topLayout->addSpacing(16);
    // Creates a hidden caption and value side by side and returns the value label for its member;
    // the caption goes into FSyncCaptions. The order of the calls below is the order from left to
    // right.
    auto addPair = [&](const char* aCaption) {
        auto* caption = new QLabel(aCaption);
        auto* value = new QLabel;
        caption->hide();
        value->hide();
        value->setMinimumWidth(130);
        topLayout->addWidget(caption);
        topLayout->addWidget(value);
        FSyncCaptions << caption;
        return value;
    };
    LabelLastSync = addPair("Poslední sync :");
    LabelHowLongLastSync = addPair("Od posledního syncu :");
    LabelLastActivity = addPair("Poslední aktivita :");
    LabelHowLongInactivity = addPair("Od poslední aktivity :");
    topLayout->addStretch();

    MemoConnection = new QPlainTextEdit;
    MemoConnection->setReadOnly(true);
    MemoConnection->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    MemoConnection->setStyleSheet("QPlainTextEdit { color: white; background: #404040; border: none; }");
    QFont mono("DejaVu Sans Mono");
    // If the named font is not installed, the hint makes Qt choose another one of fixed width, so
    // columns still line up.
    mono.setStyleHint(QFont::Monospace);
    MemoConnection->setFont(mono);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(top);
    layout->addWidget(MemoConnection, 1);

    connect(ButtonClear, &QPushButton::clicked, this, &TFormServerLog::ClearForm);

    // The sink captures this window and stays registered with the log, which is reached through a
    // global accessor, until the destructor replaces it.
    GetFormServerLog().SetSink(
        [this](const std::string& aLine) { MemoConnection->appendPlainText(QString::fromStdString(aLine)); });
    TimerShowLogs.setInterval(ShowLogsInterval);
    connect(&TimerShowLogs, &QTimer::timeout, this, &TFormServerLog::TimerShowLogsTimer);
    TimerShowLogs.start();
}

// The sink must go before the memo does, or the log would write into a destroyed widget.
// Visibility is reset here because the hideEvent override no longer runs once the QWidget
// destructor is reached.
TFormServerLog::~TFormServerLog() {
    GetFormServerLog().SetVisible(false);
    GetFormServerLog().SetSink({});
}

// Empties the displayed text alone; the synchronisation labels and the log object are left as they
// are.
void TFormServerLog::ClearForm() {
    MemoConnection->clear();
}

void TFormServerLog::TimerShowLogsTimer() {
    GetFormServerLog().TimerShowLogsTick();
}

// Fills the labels without showing them. A negative span appears as zero, because TimeText cuts it
// off there.
void TFormServerLog::ShowSyncStatus(const TSyncStatus& aStatus) {
    LabelLastSync->setText(DateTimeText(aStatus.LastSynchronize));
    LabelHowLongLastSync->setText(TimeText(aStatus.HowLongLastSynchronize));
    LabelLastActivity->setText(DateTimeText(aStatus.LastActivity));
    LabelHowLongInactivity->setText(TimeText(aStatus.HowLongInactivity));
}

// The log learns of the visibility before the base class handles the event.
void TFormServerLog::showEvent(QShowEvent* aEvent) {
    GetFormServerLog().SetVisible(true);
    QWidget::showEvent(aEvent);
}

void TFormServerLog::hideEvent(QHideEvent* aEvent) {
    // A minimised window stays visible and keeps collecting.
    GetFormServerLog().SetVisible(isVisible());
    QWidget::hideEvent(aEvent);
}
