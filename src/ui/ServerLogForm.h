// The log window "Logy": the request and response traffic while it is open, one line per 20 ms
// tick, and the synchronisation clocks (kept hidden).
#pragma once

#include "app/ServerCore.h"

#include <QTimer>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;

class TFormServerLog : public QWidget {
    Q_OBJECT
  public:
    static constexpr int ShowLogsInterval = 20; // ms

    explicit TFormServerLog(QWidget* aParent = nullptr);
    ~TFormServerLog() override;

    // Empties the memo; the waiting lines stay.
    void ClearForm();
    // Moves one waiting line into the memo.
    void TimerShowLogsTimer();
    // The four synchronisation labels.
    void ShowSyncStatus(const TSyncStatus& aStatus);

    QPlainTextEdit* MemoConnection = nullptr;
    QPushButton* ButtonClear = nullptr;
    QLabel* LabelLastSync = nullptr;
    QLabel* LabelHowLongLastSync = nullptr;
    QLabel* LabelLastActivity = nullptr;
    QLabel* LabelHowLongInactivity = nullptr;
    QTimer TimerShowLogs;

  protected:
    void showEvent(QShowEvent* aEvent) override;
    void hideEvent(QHideEvent* aEvent) override;

  private:
    QList<QLabel*> FSyncCaptions;
};
