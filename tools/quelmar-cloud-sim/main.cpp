// quelmar-cloud-sim: a local stand-in of the Quelmar cloud API with a seeded demo restaurant.
#include "CloudSim.h"
#include "SimCertificate.h"
#include "SimHttp.h"

#include <httplib.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <pthread.h>
#include <sstream>
#include <thread>

using namespace cloudsim;

namespace {

// The default address and port named here are set again at the top of main; change both together.
const char* Usage = "usage: quelmar-cloud-sim [options]\n"
                    "  --host ADDR            listen address (default 127.0.0.1)\n"
                    "  --port N               listen port (default 8480; 0 picks a free port)\n"
                    "  --port-file FILE       write the port to FILE once listening\n"
                    "  --state DIR            keep what is received as JSON files in DIR\n"
                    "  --seed FILE            serve the restaurants of FILE instead of the demo\n"
                    "  --print-seed           print the demo seed and end\n"
                    "  --token-ttl SECONDS    lifetime of issued access tokens (default 3600)\n"
                    "  --eet-p12 FILE         PKCS#12 certificate served to restaurants with EET on\n"
                    "  --eet-password TEXT    its password (written into the archive's password.txt)\n"
                    "  --quiet                no line per API call\n";

// Reads in binary so that the bytes of a PKCS#12 file arrive unchanged. When the file cannot be
// opened, aText keeps what it held.
bool ReadFile(const std::string& aPath, std::string& aText) {
    std::ifstream in(aPath, std::ios::binary);
    if (!in) return false;
    std::stringstream s;
    s << in.rdbuf();
    aText = s.str();
    return true;
}

// Ends the process with code 2, the same code an unknown option gives. Since it never returns,
// callers need no path after it.
[[noreturn]] void Fail(const std::string& aMessage) {
    std::fprintf(stderr, "quelmar-cloud-sim: %s\n", aMessage.c_str());
    std::exit(2);
}

} // namespace

int main(int argc, char** argv) {
    std::string host = "127.0.0.1", portFile, seedFile, p12File, p12Password;
    int port = 8480;
    bool passwordGiven = false;
    TSimOptions options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Moves i onto the value, so the loop's own ++i then steps past it to the next option.
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) Fail("missing value after " + arg);
            return argv[++i];
        };
        // Accepts a whole decimal number only: "80x" leaves end at the "x" and fails, and the
        // empty text needs its own test because strtol reads it as 0 with nothing left over.
        auto number = [&](int aMin, int aMax) {
            std::string text = next();
            char* end = nullptr;
            long value = std::strtol(text.c_str(), &end, 10);
            if (text.empty() || *end || value < aMin || value > aMax)
                Fail("bad value for " + arg + ": " + text);
            return static_cast<int>(value);
        };
        if (arg == "--host")
            host = next();
        else if (arg == "--port")
            port = number(0, 65535);
        else if (arg == "--port-file")
            portFile = next();
        else if (arg == "--state")
            options.StateFolder = next();
        else if (arg == "--seed")
            seedFile = next();
        else if (arg == "--token-ttl")
            options.TokenTtlSeconds = number(1, 365 * 86400);
        else if (arg == "--eet-p12")
            p12File = next();
        else if (arg == "--eet-password") {
            p12Password = next();
            // Kept apart from the text so that an empty password still counts as given.
            passwordGiven = true;
        } else if (arg == "--quiet")
            options.Quiet = true;
        else if (arg == "--print-seed") {
            // Acts at once, so options after this one are not looked at.
            std::cout << DemoSeedText() << std::endl;
            return 0;
        } else if (arg == "--help" || arg == "-h") {
            std::cout << Usage;
            return 0;
        } else {
            std::cerr << "quelmar-cloud-sim: unknown option " << arg << "\n" << Usage;
            return 2;
        }
    }

    std::string seedText = DemoSeedText();
    if (!seedFile.empty() && !ReadFile(seedFile, seedText)) Fail("cannot read " + seedFile);
    // With exceptions turned off, a syntax error gives a discarded value, which the next line
    // reports under the file's name.
    TJson seed = TJson::parse(seedText, nullptr, false);
    if (seed.is_discarded()) Fail((seedFile.empty() ? "the demo seed" : seedFile) + " is not JSON");

    if (!p12File.empty()) {
        std::string p12;
        if (!ReadFile(p12File, p12) || p12.empty()) Fail("cannot read " + p12File);
        if (!passwordGiven) Fail("--eet-p12 needs --eet-password");
        try {
            options.CertificateZip = BuildCertificateArchive(p12, p12Password);
        } catch (const std::exception& e) {
            Fail(e.what());
        }
        // The demo restaurant registers sales with EET once it has a certificate to sign with.
        if (seedFile.empty())
            for (auto& r : seed["restaurants"])
                r["restaurant"]["eet"] = {{"enabled", true},
                                          {"hash", "quelmar-demo-eet"},
                                          {"valid_to", "2030-12-31 23:59:59"},
                                          {"id_provoz", "11"},
                                          {"id_pokl", "1"}};
    }

    std::vector<TSimRestaurant> restaurants;
    try {
        restaurants = ParseSeed(seed);
    } catch (const std::exception& e) {
        Fail(std::string("bad seed: ") + e.what());
    }

    // SIGINT and SIGTERM end the server from a thread of their own.
    sigset_t signals;
    // The signals are blocked before this function starts the server or the stopper thread. New
    // threads inherit the mask, so SIGINT and SIGTERM stay pending for sigwait instead of ending
    // the process by default.
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // Without this, writing to a connection the client has closed could end the whole process.
    std::signal(SIGPIPE, SIG_IGN);

    std::unique_ptr<TCloudSim> sim;
    try {
        sim = std::make_unique<TCloudSim>(std::move(restaurants), options);
    } catch (const std::exception& e) {
        Fail(e.what());
    }
    // Declared after sim, so it is destroyed first and the routes do not outlast the simulator
    // they were given.
    httplib::Server server;
    InstallRoutes(server, *sim);
    if (port == 0) {
        // The system picks the port; storing it back in port lets the port file and the printed
        // URL show the real one.
        port = server.bind_to_any_port(host);
        if (port <= 0) Fail("cannot listen on " + host);
    } else if (!server.bind_to_port(host, port)) {
        Fail("cannot listen on " + host + ":" + std::to_string(port));
    }
    if (!portFile.empty()) {
        // The file is written under another name and then renamed, so a script waiting for it
        // never reads a half-written number. The unnamed stream closes at the end of its
        // statement, before the rename.
        std::string temporary = portFile + ".tmp";
        std::ofstream(temporary) << port << "\n";
        if (std::rename(temporary.c_str(), portFile.c_str()) != 0) Fail("cannot write " + portFile);
    }
    std::printf("quelmar-cloud-sim: base URL http://%s:%d/api/v1, control under http://%s:%d/sim/\n",
                host.c_str(), port, host.c_str(), port);
    // Output to a pipe is buffered, and the listening call below blocks, so a waiting script would
    // otherwise not see the URL.
    std::fflush(stdout);

    // server.stop() runs here on an ordinary thread, not in a signal handler, where few calls are
    // allowed. The thread is detached because it would wait in sigwait for ever if listening ended
    // without a signal.
    std::thread stopper([&server, signals]() {
        int received = 0;
        sigwait(&signals, &received);
        server.stop();
    });
    stopper.detach();
    server.listen_after_bind();
    return 0;
}
