// The main window's status area: the summary of the health report, red when something waits too
// long, and the tray balloon shown once when sales or uploads pass the alert limit.
#include "net/StatusReport.h"
#include "ui/HealthWatch.h"

#include <gtest/gtest.h>

namespace {

// Builds the healthy baseline that each case then changes in one place: all names from
// EETTrustedCertNames present, one readable restaurant with nothing waiting, one ready printer. A
// new check in the report needs its good value here, or the "all well" case starts to alert.
THealthReport Report() {
    THealthReport r;
    // The cases count ages back from r.At, not from a second reading of the clock.
    r.At = Now();
    r.AlertMinutes = 30;
    for (const char* name : EETTrustedCertNames) {
        TTrustedAuthority a;
        a.File = name;
        a.Present = a.Certificate = true;
        r.TrustStore.Authorities.push_back(a);
    }
    TRestaurantFigures f;
    f.Hash = "r1";
    f.Readable = true;
    r.Restaurants.push_back(f);
    TPrinterState p;
    p.Queue = "zebra";
    p.State = "ready";
    p.Ready = true;
    r.Printers.push_back(p);
    return r;
}

} // namespace

TEST(HealthArea, SummaryAndBalloon) {
    struct TCase {
        const char* Name;
        // A plain function pointer, so the lambdas in the table cannot capture anything.
        void (*Change)(THealthReport&);
        bool Alert;
        const char* Line;    // a line the summary must hold
        const char* Balloon; // the start of the balloon, "" for none
    } cases[] = {
        {"all well", [](THealthReport&) {}, false, "EET nepotvrzeno: 0", ""},
        {"a recent unconfirmed sale",
         [](THealthReport& r) {
             r.Restaurants[0].UnconfirmedEET = 2;
             r.Restaurants[0].OldestUnconfirmedEET = r.At - MinutesSpan(5);
         },
         false, "EET nepotvrzeno: 2", ""},
        {"a sale unconfirmed too long",
         [](THealthReport& r) {
             r.Restaurants[0].UnconfirmedEET = 1;
             // 45 minutes is over the limit of 30; the 5 minutes of the case before are not, so
             // that sale is counted without "(!)".
             r.Restaurants[0].OldestUnconfirmedEET = r.At - MinutesSpan(45);
         },
         true, "EET nepotvrzeno: 1 (!)", "Prodeje čekají na potvrzení EET déle než 30 min"},
        {"orders waiting too long",
         [](THealthReport& r) {
             r.Restaurants[0].PendingOrders = 4;
             r.Restaurants[0].OldestPendingOrder = r.At - MinutesSpan(31);
         },
         true, "Čeká na cloud: 4 (!)", "Data čekají na odeslání do cloudu déle než 30 min"},
        {"printer stopped",
         [](THealthReport& r) {
             r.Printers[0].State = "stopped";
             // A stopped printer raises the alert but no balloon, and so does a missing
             // certificate.
             r.Printers[0].Ready = false;
         },
         true, "Tiskárna zebra: stopped", ""},
        {"trust store missing", [](THealthReport& r) { r.TrustStore.Authorities[1] = TTrustedAuthority{}; }, true,
         "Chybí důvěryhodné certifikáty EET", ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        THealthReport report = Report();
        c.Change(report);
        const THealthSummary s = SummarizeHealth(report);
        EXPECT_EQ(s.Alert, c.Alert);
        // Compares whole lines, so "EET nepotvrzeno: 1" would not pass for "EET nepotvrzeno: 1
        // (!)".
        EXPECT_TRUE(s.Text.split('\n').contains(QString::fromUtf8(c.Line))) << s.Text.toStdString();
        // The balloon must match in full, and "" demands that there is none.
        EXPECT_EQ(s.Balloon.toStdString(), c.Balloon);
    }
}
