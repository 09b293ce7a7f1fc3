/*
 * Condenses a health report into a text, an alert flag and a balloon, again and again outside the
 * windows' thread. Start gathers at once and then runs the timer; Gather starts a job that
 * summarizes the report and posts the result back to the object's own thread, where Updated is
 * emitted. The job uses the object, so the destructor waits for it.
 */
#include "ui/HealthWatch.h"

#include "store/RestaurantScope.h"

#include <QPointer>

namespace {

// One gathering at a time: the next tick skips while one runs.
constexpr const char* HealthReportKind = "health report";

}  // namespace

// Counts are added up over the restaurants, while one late restaurant is enough for a mark: 2 and
// 3 unconfirmed sales, one of them waiting too long, give "EET nepotvrzeno: 5 (!)".
THealthSummary SummarizeHealth(const THealthReport& aReport) {
    THealthSummary s;
    QStringList lines;
    long long unconfirmed = 0, orders = 0;
    bool eetLate = false, uploadsLate = false;
    for (const TRestaurantFigures& r : aReport.Restaurants) {
        unconfirmed += r.UnconfirmedEET;
        orders += r.PendingOrders + r.PendingClosures;
        eetLate = eetLate || EETWaitsTooLong(r, aReport.AlertMinutes, aReport.At);
        uploadsLate = uploadsLate || UploadsWaitTooLong(r, aReport.AlertMinutes, aReport.At);
        if (!r.Readable) {
            lines << QString("Databáze %1 nečitelná").arg(QString::fromStdString(r.Hash));
            s.Alert = true;
        }
    }
    lines << QString("EET nepotvrzeno: %1").arg(unconfirmed) + (eetLate ? " (!)" : "");
    lines << QString("Čeká na cloud: %1").arg(orders) + (uploadsLate ? " (!)" : "");
    for (const TPrinterState& p : aReport.Printers)
        if (!p.Ready) {
            lines << QString("Tiskárna %1: %2")
                         .arg(QString::fromStdString(p.Queue), QString::fromStdString(p.State));
            s.Alert = true;
        }
    if (!aReport.TrustStore.Complete()) {
        lines << "Chybí důvěryhodné certifikáty EET";
        s.Alert = true;
    }
    s.Alert = s.Alert || eetLate || uploadsLate;
    s.Text = lines.join('\n');
    const QString limit = QString::number(aReport.AlertMinutes);
    // An unreadable database, a printer or missing certificates raise Alert without a balloon. The
    // text names the limit but no count, so it stays equal from report to report while the same
    // wait lasts; ShowHealth relies on that to avoid repeating it.
    if (eetLate && uploadsLate)
        s.Balloon = "Prodeje čekají na EET a data na cloud déle než " + limit + " min";
    else if (eetLate)
        s.Balloon = "Prodeje čekají na potvrzení EET déle než " + limit + " min";
    else if (uploadsLate)
        s.Balloon = "Data čekají na odeslání do cloudu déle než " + limit + " min";
    return s;
}

THealthWatch::THealthWatch(QObject* aParent) : QObject(aParent) {
    FTimer.setInterval(Interval);
    connect(&FTimer, &QTimer::timeout, this, &THealthWatch::Gather);
}

THealthWatch::~THealthWatch() {
    // The job calls invokeMethod on the raw this pointer, so the object has to stay alive until
    // the job has ended.
    FTimer.stop();
    Jobs().Wait({HealthReportKind, ""});
}

void THealthWatch::Start() {
    Gather();
    FTimer.start();
}

void THealthWatch::Gather() {
    QPointer<THealthWatch> self(this);
    StartJob(
        {HealthReportKind, ""},
        [this, self] {
            const THealthSummary summary = SummarizeHealth(GatherHealthReport());
            // Queued, so that Updated is emitted in this object's thread and its receivers may
            // touch widgets directly.
            QMetaObject::invokeMethod(
                this,
                [self, summary] {
                    if (self) emit self->Updated(summary);
                },
                Qt::QueuedConnection);
        },
        TJobStart::UnlessRunning);
}
