/*
 * Starts quelmar-cloud-sim as a child process, finds its port by polling the file named to it with
 * --port-file, and ends and reaps it. Spawn serves both uses: the class holds its child until Stop
 * or Kill, while RunCloudSimToEnd waits for the child to end by itself. A positive FPid means a
 * child not reaped yet. It is set to -1 once the child is reaped, so that no later signal goes to
 * a pid the system has given out again.
 */
#include "support/CloudSimProcess.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

std::string QuelmarBinDir() {
    const char* dir = std::getenv("QUELMAR_BIN_DIR");
    // An empty QUELMAR_BIN_DIR counts as unset.
    return dir && *dir ? dir : std::string(QUELMAR_BINARY_DIR) + "/bin";
}

namespace {

pid_t Spawn(const std::vector<std::string>& aArgs, const std::string& aLog) {
    std::string binary = QuelmarBinDir() + "/quelmar-cloud-sim";
    if (!std::filesystem::exists(binary)) throw std::runtime_error(binary + " is not built");
    // Taken before the fork, so the child has a value to compare its parent with.
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The kernel sends the death signal only for a parent that dies after the prctl call. One
        // that died earlier shows as a changed parent pid, and the child leaves by itself.
        if (getppid() != parent) _exit(127);
        int log = open(aLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (log >= 0) {
            dup2(log, 1);
            dup2(log, 2);
            close(log);
        }
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(binary.c_str()));
        for (const auto& a : aArgs)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(binary.c_str(), argv.data());
        // Reached only when execv fails; _exit skips the exit handlers and stdio buffers copied
        // from the test program.
        _exit(127);
    }
    return pid;
}

} // namespace

TCloudSimProcess::TCloudSimProcess(const std::vector<std::string>& aArgs) {
    std::string portFile = FFolder.File("port");
    std::vector<std::string> args = {"--host",  "127.0.0.1",   "--port", "0",
                                     "--quiet", "--port-file", portFile};
    args.insert(args.end(), aArgs.begin(), aArgs.end());
    FPid = Spawn(args, FFolder.File("output.log"));
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        std::string text = ReadFileText(portFile);
        if (!text.empty()) {
            // atoi answers 0 for text that is no number, and the loop then looks again.
            FPort = std::atoi(text.c_str());
            if (FPort > 0) return;
        }
        int status = 0;
        if (waitpid(FPid, &status, WNOHANG) == FPid) {
            FPid = -1;
            throw std::runtime_error("quelmar-cloud-sim ended at start: " + Output());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The destructor does not run for a constructor that throws, so the child has to be ended
    // here.
    Stop();
    throw std::runtime_error("quelmar-cloud-sim did not start: " + Output());
}

TCloudSimProcess::~TCloudSimProcess() {
    Stop();
}

std::string TCloudSimProcess::BaseUrl() const {
    return "http://127.0.0.1:" + std::to_string(FPort) + "/api/v1";
}

std::string TCloudSimProcess::Output() const {
    return ReadFileText(FFolder.File("output.log"));
}

int TCloudSimProcess::Stop() {
    if (FPid > 0) {
        kill(FPid, SIGTERM);
        int status = 0;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (waitpid(FPid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(FPid, SIGKILL);
                waitpid(FPid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // A signal is reported as shells do: an unhandled SIGTERM (15) gives 143, SIGKILL (9)
        // gives 137.
        FExitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        FPid = -1;
    }
    return FExitStatus;
}

int TCloudSimProcess::Kill() {
    if (FPid > 0) {
        kill(FPid, SIGKILL);
        int status = 0;
        waitpid(FPid, &status, 0);
        FExitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        FPid = -1;
    }
    return FExitStatus;
}

int RunCloudSimToEnd(const std::vector<std::string>& aArgs, std::string* aOutput) {
    TTempFolder folder("quelmar-cloudsim-");
    std::string log = folder.File("output.log");
    pid_t pid = Spawn(aArgs, log);
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            // A program still running after 20 seconds is killed, and the answer is then 137.
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (aOutput) *aOutput = ReadFileText(log);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
