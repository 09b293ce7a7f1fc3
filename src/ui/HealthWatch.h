// The main window's status area: every few seconds the health report is gathered in a background
// job (it reads each restaurant file and asks CUPS) and handed to the windows' thread as a
// short summary, with a balloon text when EET sales or uploads have waited past the alert limit.
#pragma once

#include "net/StatusReport.h"

#include <QObject>
#include <QString>
#include <QTimer>

struct THealthSummary {
    QString Text;       // one line per figure
    bool Alert = false; // something is wrong or waits too long
    QString Balloon;    // non-empty when sales or uploads have waited past the limit
};

THealthSummary SummarizeHealth(const THealthReport& aReport);

class THealthWatch : public QObject {
    Q_OBJECT
  public:
    static constexpr int Interval = 15000; // ms

    explicit THealthWatch(QObject* aParent = nullptr);
    ~THealthWatch() override;

    // Gathers now and then every Interval.
    void Start();

  signals:
    void Updated(const THealthSummary& aSummary);

  private:
    void Gather();

    QTimer FTimer;
};
