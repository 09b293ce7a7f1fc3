/*
 * Starts the server as a child process and ends it again, with FPid as the one piece of state:
 * above zero while there is a child to signal and reap, -1 otherwise. The constructor prepares
 * environment, arguments and redirections and then spawns. Terminate and Kill reset FPid once the
 * child is reaped, so a later call or the destructor does nothing.
 */
#include "support/ServerProcess.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

std::string ServerBinary() {
    const char* dir = std::getenv("QUELMAR_BIN_DIR");
    return std::string(dir ? dir : QUELMAR_BINARY_DIR "/bin") + "/quelmar-server";
}

TServerProcess::TServerProcess(const TTempFolder& aFolder) : FFolder(aFolder.Path()) {
    std::vector<std::string> env;
    // An inherited QUELMAR_INI is dropped, because two entries of one name would leave it open
    // which one the server reads.
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("QUELMAR_INI=", 0) != 0) env.emplace_back(*e);
    env.push_back("QUELMAR_INI=" + aFolder.File("Quelmar.ini"));
    std::vector<char*> envp;
    // The pointers are taken only after env is complete, since a growing vector moves its strings.
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string binary = ServerBinary();
    std::string flag = "--headless";
    char* argv[] = {binary.data(), flag.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, FFolder.c_str());
    // The actions run in the order added: the folder change comes first, so the relative name
    // lands in FFolder, and standard error then shares the opened file.
    posix_spawn_file_actions_addopen(&actions, 1, "stdout.txt", O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    int rc = posix_spawn(&FPid, binary.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) FPid = -1;
}

TServerProcess::~TServerProcess() { Kill(); }

int TServerProcess::Terminate(int aTimeoutSeconds) {
    if (FPid <= 0) return -1;
    ::kill(FPid, SIGTERM);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(aTimeoutSeconds);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(FPid, &status, WNOHANG) == FPid) {
            FPid = -1;
            // An exit code is passed on as it is; death by a signal gives 128 plus its number, so
            // SIGTERM (15) gives 143.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // FPid stays set here, so Kill or the destructor can still end the process.
    return -1;
}

void TServerProcess::Kill() {
    if (FPid <= 0) return;
    ::kill(FPid, SIGKILL);
    ::waitpid(FPid, nullptr, 0);
    FPid = -1;
}

std::string TServerProcess::Output() const { return ReadFileText(FFolder + "/stdout.txt"); }
