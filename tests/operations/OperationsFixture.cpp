/*
 * Prepares what the operations tests run against: a settings file whose AppDir names a data folder
 * under the test's temporary root, and on request a restaurant database with known numbers of
 * rows. SetUp writes the settings first, so code in this process and a server started with the
 * same file agree on the folder. Two helpers serve the tests that talk over loopback HTTP.
 */
#include "OperationsFixture.h"

#include "base/DateTime.h"
#include "base/Settings.h"
#include "store/ConnectionPool.h"
#include "store/DBClasses.h"
#include "store/RestaurantScope.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <filesystem>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

void OperationsTest::SetUp() {
    ::setenv("QUELMAR_INI", Root.File("Quelmar.ini").c_str(), 1);
    DataFolder = Root.File("data");
    std::filesystem::create_directories(DataFolder);
    SetLocalSeting("AppDir", DataFolder);
}

void OperationsTest::TearDown() {
    // Root is deleted with the fixture, after this call, so pooled connections are closed while
    // their database files still exist.
    CloseAllConnections();
}

void OperationsTest::MakeRestaurant(const std::string& aHash) {
    TRestaurantScope scope(aHash);
    TMyConnection& db = scope.Connection();
    // The zero date marks what has not happened yet: not synced, not accepted or not closed.
    const std::string never = "0000-00-00 00:00:00";
    // Times count in days, so two hours are 2/24. The 2.0 matters, as 2 / 24 in integers would be
    // 0.
    const std::string twoHoursAgo = DateTimeToISOStr(Now() - 2.0 / 24);
    const std::string now = DateTimeToISOStr(Now());
    // ASSERT_TRUE returns from this lambda only, so a failed insert is reported but the rows after
    // it are still tried. An order without EET gets a finished eet_synced, which leaves order 1 as
    // the one that waits for EET.
    auto order = [&](int aNumber, const std::string& aMade, bool aEET, bool aSynced) {
        ASSERT_TRUE(
            db.Execute("INSERT INTO `orders` (`number`, `type`, `payment_method`, `sync_type`, `uuid`, "
                       "`eet_enabled`, `eet_synced`, `synced`, `qm_synced`, `datetime_local`, `created_at`) "
                       "VALUES (?, 'NORMAL', 'CASH', 'OFFLINE', ?, ?, ?, ?, ?, ?, ?)",
                       {aNumber, "u" + std::to_string(aNumber), aEET ? 1 : 0, aEET ? never : now,
                        aSynced ? 1 : 0, aSynced ? now : never, aMade, aMade}));
    };
    order(1, twoHoursAgo, true, false); // the unconfirmed sale
    order(2, now, false, false);
    order(3, now, false, false);
    order(4, now, false, true);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(db.Execute("INSERT INTO `closures` (`synced_at`) VALUES (?)", {i < 2 ? never : now}));
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(
            db.Execute("INSERT INTO `storno` (`count`, `price`, `closed`, `updated_at`, `created_at`) "
                       "VALUES (1, 10, ?, ?, ?)",
                       {i < 4 ? never : now, now, now}));
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(db.Execute(
            "INSERT INTO `timeline` (`action`, `user_id`, `created`) VALUES ('OPEN', 1, ?)", {now}));
    // The first six rows take products 5 to 10 and the seventh takes product 0.
    for (int i = 0; i < 7; ++i)
        ASSERT_TRUE(db.Execute("INSERT INTO `warehouse` (`id_product`, `count`) VALUES (?, -1)",
                               {i < 6 ? 5 + i : 0}));
}

int OperationsTest::FreePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    // The port stays 0 from the initializer, which asks the system to choose a free one;
    // getsockname then tells which it was.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
}

std::string OperationsTest::HttpGet(int aPort, const std::string& aPath, int& aStatus,
                                    const std::string& aBearer) {
    httplib::Client client("127.0.0.1", aPort);
    client.set_connection_timeout(5);
    client.set_read_timeout(20);
    httplib::Headers headers;
    if (!aBearer.empty()) headers.emplace("Authorization", "Bearer " + aBearer);
    auto result = client.Get(aPath.c_str(), headers);
    // 0 is no HTTP status, so it tells a request that got no answer from one that was refused with
    // a code.
    aStatus = result ? result->status : 0;
    return result ? result->body : std::string();
}
