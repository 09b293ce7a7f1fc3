// Runs the cloud stand-in (bin/quelmar-cloud-sim) on 127.0.0.1 and a free port for one test;
// it is ended when the object goes, and by the kernel should the test program die first.
#pragma once

#include "support/TempFolder.h"

#include <string>
#include <sys/types.h>
#include <vector>

// The folder of the built binaries: QUELMAR_BIN_DIR (set by ctest) or the build's bin folder.
std::string QuelmarBinDir();

class TCloudSimProcess {
  public:
    // aArgs are added to "--host 127.0.0.1 --port 0 --quiet"; throws when the stand-in does not start.
    explicit TCloudSimProcess(const std::vector<std::string>& aArgs = {});
    ~TCloudSimProcess();
    TCloudSimProcess(const TCloudSimProcess&) = delete;
    TCloudSimProcess& operator=(const TCloudSimProcess&) = delete;

    int Port() const { return FPort; }
    std::string Host() const { return "127.0.0.1"; }
    // "http://127.0.0.1:<port>/api/v1": the base URL to configure the server with.
    std::string BaseUrl() const;
    // Its standard output and error so far.
    std::string Output() const;
    // Ends it (SIGTERM) and answers its exit status; later calls answer the same.
    int Stop();
    // Ends it at once (SIGKILL), as a crash or a pulled plug would; later calls answer the same.
    int Kill();

  private:
    TTempFolder FFolder{"quelmar-cloudsim-"};
    pid_t FPid = -1;
    int FPort = 0;
    int FExitStatus = -1;
};

// Runs the stand-in with aArgs until it ends (for start-up failures); answers its exit code.
int RunCloudSimToEnd(const std::vector<std::string>& aArgs, std::string* aOutput = nullptr);
