// A scripted restaurant day against the real programs: the server binary, the cloud stand-in and
// the in-test EET service. The day keeps what it did (pieces ordered, tickets due, cancellations,
// orders paid, timeline rows) so that the test can compare the cloud and the database with it.
#pragma once

#include "DayTerminal.h"

#include "support/CloudSimProcess.h"
#include "support/CupsTestServer.h"
#include "support/EETTestKit.h"
#include "support/ServerProcess.h"
#include "support/TempFolder.h"

#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

// The secrets of the day: none of them may reach a log.
struct TDaySecrets {
    std::string AppKey = "AK-q7Zr2Wm59xTn";
    std::string CertificatePassword = "Cp41g8Xv2-eetQ";
    // bar_user_id -> PIN
    std::map<int, std::string> Pins = {{1, "739164"}, {2, "582047"}, {3, "604918"}, {4, "417326"}};
    std::set<std::string> Tokens; // as the cloud issued them, seen in answers
};

struct TDayProduct {
    std::string Id, Name, Price, VatType, Vat;
    bool Kitchen = false;
};

struct TDayDesk {
    std::string Id, Name;
    int Owner = 0;
    bool Open = true;
};

struct TDayOrder {
    std::string Uuid, Payment, Type, Total, DeskName;
    bool Eet = false; // registered with EET
};

struct TDayStorno {
    std::string ProductId, DeskName;
    bool ToStock = false;
};

struct TDayTicket {
    std::string DeskName;
    std::map<std::string, int> Pieces; // kitchen product id -> pieces
};

class TRestaurantDay {
  public:
    static constexpr int TerminalCount = 20;
    static constexpr const char* Login = "e2e-bistro";
    static constexpr const char* Hash = "e2e-bistro-7f3a";
    static constexpr int StockCounted = 500;

    explicit TRestaurantDay(unsigned aSeed);
    ~TRestaurantDay();

    // The members every request of terminal aIndex carries.
    TJson Credentials(int aIndex) const;
    // The programs, the settings and the folders.
    void Prepare();
    void StartServer();
    // Ends the server (SIGTERM) and answers its exit status.
    int StopServer();
    // Connects the terminals, registers them and logs their waiters in.
    void OpenTerminals();

    // --- what the terminals do ---
    TDayDesk& CreateDesk(TDayTerminal& aTerminal, const std::string& aName);
    // A round: some new items, some more pieces of items already there, all sent for printing.
    void Round(TDayTerminal& aTerminal, TDayDesk& aDesk, bool aDeskDiscount = false);
    // The desk's content sent back as it is (what a terminal does after moving items).
    void Resend(TDayTerminal& aTerminal, TDayDesk& aDesk);
    // Moves pieces of one line of aFrom to aTo (all of the line when aWholeLine), then sends both
    // desks back. False when aFrom had nothing to move.
    bool Transfer(TDayTerminal& aTerminal, TDayDesk& aFrom, TDayDesk& aTo, bool aWholeLine);
    // Cancels one confirmed piece of a line of the desk. False when the desk had none.
    bool Storno(TDayTerminal& aTerminal, TDayDesk& aDesk, bool aToStock);
    void Pay(TDayTerminal& aTerminal, TDayDesk& aDesk, const std::string& aPayment, const std::string& aType);
    void Timeline(TDayTerminal& aTerminal, int aRows);
    // The cloud's stock answer relayed (its token is kept as a secret).
    TJson StockTakingList(TDayTerminal& aTerminal);

    // --- the cloud stand-in ---
    TJson SimGet(const std::string& aPath);
    void SimPost(const std::string& aPath, const std::string& aBody);
    void SimDelete(const std::string& aPath);
    // Waits until the stand-in has received aCount records of aKind; false on time-out.
    bool WaitReceived(const std::string& aKind, size_t aCount, int aTimeoutSeconds);

    // Reads every terminal's broadcasts until none arrives for a second.
    void DrainAll();

    std::mt19937 Random;
    TTempFolder Root{"quelmar-e2e-"};
    TTempFolder ServerDir{"quelmar-e2e-server-"};
    TDaySecrets Secrets;
    TDayPorts Ports;
    std::unique_ptr<TEETStandIn> Eet;
    std::unique_ptr<TCloudSimProcess> Cloud;
    std::unique_ptr<TServerProcess> Server;
    // The kitchen printer queue (a private CUPS scheduler); nullptr where CUPS cannot run (a failure in
    // CI), and then kitchen tickets go to kitchen production only.
    TCupsTestServer* Cups = nullptr;
    std::vector<std::unique_ptr<TDayTerminal>> Terminals;
    std::map<int, int> WaiterOf; // terminal -> bar_user_id

    std::vector<TDayProduct> Products;
    std::vector<std::unique_ptr<TDayDesk>> Desks;
    std::map<std::string, int> Ordered;         // product id -> pieces confirmed on desks
    std::map<std::string, int> ReturnedToStock; // product id -> pieces cancelled back to stock
    std::vector<TDayTicket> Tickets;
    std::vector<TDayOrder> Orders;
    std::vector<TDayStorno> Stornos;
    std::vector<std::string> TimelineActions;
    std::map<std::string, int> LastChanger; // desk id -> terminal whose change was broadcast last

  private:
    const TDayProduct& ProductOf(const std::string& aId) const;
    int FTimelineRows = 0;
};
