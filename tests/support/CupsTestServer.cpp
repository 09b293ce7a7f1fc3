/*
 * Runs a private cupsd in a temporary folder, with a raw queue "zebra" that prints to a loopback
 * socket held by this process. A job sent to the queue passes through the scheduler to the Listen
 * thread, which stores its bytes in FJobs under FMutex, where ReceivedJobs and WaitForJobs find
 * them. Get starts the server on the first call and shares that one instance; when it answers null
 * after a failed start, Reason tells why. The destructor also clears up after a start that got
 * only part of the way.
 */
#include "support/CupsTestServer.h"

#include <cups/cups.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

extern char** environ;

namespace {

const char* const CupsdPath = "/usr/sbin/cupsd";

std::unique_ptr<TCupsTestServer> Instance;
std::string FailureReason;
// Allows one start for the whole program: after a failure, or after Stop, Get answers null instead
// of trying again.
bool Tried = false;

// Searches fixed folders rather than PATH, which often lacks the sbin folders for ordinary users.
// Answers an empty text when nothing executable is found.
std::string FindProgram(const std::string& aName) {
    for (const char* dir : {"/usr/sbin", "/usr/bin", "/sbin", "/bin"}) {
        std::string path = std::string(dir) + "/" + aName;
        if (::access(path.c_str(), X_OK) == 0) return path;
    }
    return {};
}

// Runs a program and waits for it; answers its exit code, -1 when it could not run.
int RunProgram(const std::vector<std::string>& aArgs, const std::string& aOutput) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, aOutput.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    // Standard error becomes a copy of the descriptor just opened, so this must follow the open.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> argv;
    for (const auto& a : aArgs)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn does not search PATH, so the first argument has to be a full path, as
    // FindProgram gives.
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    // A program ended by a signal also counts as -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Connecting shows that something is listening, which the mere presence of the socket file would
// not.
bool CanConnect(const std::string& aSocket) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", aSocket.c_str());
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

std::string ReadAll(const std::string& aPath) {
    std::ifstream in(aPath, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

TCupsTestServer* TCupsTestServer::Get() {
    if (!Tried) {
        Tried = true;
        std::unique_ptr<TCupsTestServer> server(new TCupsTestServer);
        // On failure the local pointer destroys the server, and with it whatever Start had already
        // set up.
        if (server->Start(FailureReason)) Instance = std::move(server);
    }
    return Instance.get();
}

const std::string& TCupsTestServer::Reason() {
    return FailureReason;
}

bool TCupsTestServer::Required() {
    const char* ci = std::getenv("CI");
    // Only the exact text "true" counts; "1" or "TRUE" does not.
    return ci && std::string(ci) == "true";
}

void TCupsTestServer::Stop() {
    Instance.reset();
}

bool TCupsTestServer::Start(std::string& aReason) {
    if (::access(CupsdPath, X_OK) != 0) {
        aReason = "cupsd is not installed (scripts/deps.sh installs the package cups)";
        return false;
    }
    std::string lpadmin = FindProgram("lpadmin");
    if (lpadmin.empty()) {
        aReason = "lpadmin is not installed (scripts/deps.sh installs the package cups-client)";
        return false;
    }
    // mkdtemp writes the final name over the X's, so this must be a writable array.
    char tmpl[] = "/tmp/quelmar-cups-XXXXXX";
    if (!::mkdtemp(tmpl)) {
        aReason = "cannot create a folder for the scheduler";
        return false;
    }
    FFolder = tmpl;
    // Filters and backends run as the scheduler's unprivileged user: the folder must be reachable.
    ::chmod(FFolder.c_str(), 0755);
    // The umask limits the modes of these folders, so tmp gets its 01777 from a separate chmod.
    for (const char* sub : {"spool", "cache", "state", "log", "tmp"})
        std::filesystem::create_directory(FFolder + "/" + sub);
    ::chmod((FFolder + "/tmp").c_str(), 01777);
    FSocket = FFolder + "/cups.sock";

    // The printer stand-in.
    FListenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The port in addr is 0, which lets the kernel pick a free one; getsockname then reads back
    // which it was.
    if (FListenFd < 0 || ::bind(FListenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(FListenFd, 8) != 0 ||
        ::getsockname(FListenFd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        aReason = "cannot listen on 127.0.0.1 for the printer stand-in";
        return false;
    }
    FPort = ntohs(addr.sin_port);
    // Listening starts before the queue exists, so even its first job finds the printer there.
    FListener = std::thread([this] { Listen(); });

    // Each temporary stream closes at the end of its statement, so both files are complete before
    // cupsd reads them. The policy asks for no login, which lets lpadmin set up the queue, and
    // hides no job values, so that job titles stay readable.
    std::ofstream(FFolder + "/cupsd.conf")
        << "Listen " << FSocket << "\n"
        << "LogLevel warn\nWebInterface No\nBrowsing No\nDefaultAuthType None\n"
        << "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
        << "<Policy default>\n  JobPrivateAccess all\n  JobPrivateValues none\n"
        << "  SubscriptionPrivateAccess all\n  SubscriptionPrivateValues none\n"
        << "  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n";
    // These paths keep the scheduler's spool, state and logs inside the folder, apart from those
    // of a system-wide CUPS.
    std::ofstream(FFolder + "/cups-files.conf") << "ServerRoot " << FFolder << "\n"
                                                << "RequestRoot " << FFolder << "/spool\n"
                                                << "CacheDir " << FFolder << "/cache\n"
                                                << "StateDir " << FFolder << "/state\n"
                                                << "TempDir " << FFolder << "/tmp\n"
                                                << "AccessLog " << FFolder << "/log/access_log\n"
                                                << "ErrorLog " << FFolder << "/log/error_log\n"
                                                << "PageLog " << FFolder << "/log/page_log\n";

    // With -f cupsd stays in the foreground, so the forked pid remains the scheduler's own and can
    // be watched and ended.
    std::vector<std::string> args = {
        CupsdPath, "-f", "-c", FFolder + "/cupsd.conf", "-s", FFolder + "/cups-files.conf"};
    std::string out = FFolder + "/log/cupsd.out";
    // Built before the fork because the listener thread already runs: in the child of a threaded
    // process, allocating memory could hang on a lock that another thread held.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // The scheduler ends with the test program, even when the program dies.
    pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
        }
        ::execv(CupsdPath, argv.data());
        ::_exit(127);
    }
    if (pid < 0) {
        aReason = "cannot start cupsd";
        return false;
    }
    FPid = pid;
    ::setenv("CUPS_SERVER", FSocket.c_str(), 1);
    // The environment variable reaches programs started later; this call sets the server for
    // libcups in the current thread.
    cupsSetServer(FSocket.c_str());

    // Up to 600 looks 50 ms apart, so about 30 seconds, cut short when cupsd ends.
    for (int i = 0; i < 600 && !CanConnect(FSocket); ++i) {
        int status = 0;
        if (waitpid(FPid, &status, WNOHANG) == FPid) {
            // Already reaped, so the destructor must neither signal this pid nor wait for it.
            FPid = -1;
            aReason = "cupsd ended at start: " + ReadAll(out) + ReadAll(FFolder + "/log/error_log");
            return false;
        }
        ::usleep(50000);
    }
    if (!CanConnect(FSocket)) {
        aReason = "cupsd does not answer on " + FSocket;
        return false;
    }
    std::string uri = "socket://127.0.0.1:" + std::to_string(FPort);
    // After -p, -E enables the queue and makes it accept jobs; before it, the option would ask for
    // encryption. The raw model passes the data on unfiltered, so the bytes received are those the
    // program printed.
    if (RunProgram({lpadmin, "-h", FSocket, "-p", "zebra", "-E", "-v", uri, "-m", "raw"}, out) != 0) {
        aReason = "lpadmin could not create the queue zebra: " + ReadAll(out);
        return false;
    }
    return true;
}

// Takes connections one at a time and treats everything read up to the close as one job.
void TCupsTestServer::Listen() {
    while (!FStopping) {
        int fd = ::accept4(FListenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (FStopping) break;
            continue;
        }
        std::string job;
        char buf[8192];
        for (;;) {
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0) break;
            job.append(buf, static_cast<size_t>(n));
        }
        ::close(fd);
        // A connection that brought no data is not a job and must not count in WaitForJobs.
        if (job.empty()) continue;
        std::lock_guard<std::mutex> lock(FMutex);
        FJobs.push_back(job);
        // Numbered after the push, so the first job is zebra-1.prn.
        std::ofstream(FFolder + "/zebra-" + std::to_string(FJobs.size()) + ".prn", std::ios::binary) << job;
    }
}

// The order matters: the scheduler goes first, then FStopping is set before the shutdown wakes
// accept, as Listen would otherwise just try again. The join comes before the folder is removed,
// because Listen writes into it.
TCupsTestServer::~TCupsTestServer() {
    if (FPid > 0) {
        ::kill(FPid, SIGTERM);
        int status = 0;
        ::waitpid(FPid, &status, 0);
    }
    FStopping = true;
    if (FListenFd >= 0) {
        ::shutdown(FListenFd, SHUT_RDWR);
        ::close(FListenFd);
    }
    if (FListener.joinable()) FListener.join();
    if (!FFolder.empty() && !std::getenv("QUELMAR_KEEP_CUPS_FOLDER")) {
        std::error_code ec;
        std::filesystem::remove_all(FFolder, ec);
    }
}

std::vector<std::string> TCupsTestServer::ReceivedJobs() {
    std::lock_guard<std::mutex> lock(FMutex);
    return FJobs;
}

// Treats the job as a PDF and answers its text, or an empty text when pdftotext is not installed
// or fails.
std::string TCupsTestServer::JobText(const std::string& aJob) {
    char tmpl[] = "/tmp/quelmar-job-XXXXXX";
    if (!::mkdtemp(tmpl)) return {};
    const std::string folder = tmpl;
    {
        // The stream is closed at the end of the statement, so pdftotext sees the whole file.
        std::ofstream(folder + "/job.pdf", std::ios::binary) << aJob;
    }
    std::string text;
    const std::string pdftotext = FindProgram("pdftotext");
    if (!pdftotext.empty() &&
        RunProgram({pdftotext, "-layout", "-enc", "UTF-8", folder + "/job.pdf", folder + "/job.txt"}, folder + "/out") == 0)
        text = ReadAll(folder + "/job.txt");
    std::filesystem::remove_all(folder);
    return text;
}

bool TCupsTestServer::WaitForJobs(size_t aCount, std::chrono::seconds aLimit) {
    const auto end = std::chrono::steady_clock::now() + aLimit;
    while (std::chrono::steady_clock::now() < end) {
        if (ReceivedJobs().size() >= aCount) return true;
        ::usleep(50000);
    }
    // A last look catches a job that came during the final sleep, and makes a limit of zero a
    // single check.
    return ReceivedJobs().size() >= aCount;
}

std::vector<std::string> TCupsTestServer::QueueJobTitles(const std::string& aQueue) {
    cups_job_t* jobs = nullptr;
    // The 0 asks for the jobs of all users, and the last argument includes finished ones. An error
    // gives -1, which leaves the list empty.
    int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, aQueue.c_str(), 0, CUPS_WHICHJOBS_ALL);
    std::vector<std::string> titles;
    for (int i = 0; i < n; ++i)
        titles.push_back(jobs[i].title ? jobs[i].title : "");
    cupsFreeJobs(n, jobs);
    return titles;
}

bool TCupsTestServer::SetQueueEnabled(const std::string& aQueue, bool aEnabled) {
    std::string program = FindProgram(aEnabled ? "cupsenable" : "cupsdisable");
    if (program.empty()) return false;
    return RunProgram({program, "-h", FSocket, aQueue}, FFolder + "/log/cupsd.out") == 0;
}

bool TCupsTestServer::SetQueueUsers(const std::string& aQueue, const std::string& aUsers) {
    std::string lpadmin = FindProgram("lpadmin");
    // The names go to lpadmin as one argument: "anna,petr" becomes "allow:anna,petr", and only
    // those two may then print to the queue.
    return !lpadmin.empty() && RunProgram({lpadmin, "-h", FSocket, "-p", aQueue, "-u", "allow:" + aUsers},
                                          FFolder + "/log/cupsd.out") == 0;
}
