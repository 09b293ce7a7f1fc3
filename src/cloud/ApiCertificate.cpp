/*
 * Brings the EET certificate archive to the restaurant's certificate folder and unpacks it there.
 * DownloadCertificate settles the token, derives the address from it and lets DownloadArchive
 * fetch the file in an exchange of its own, outside Call and so without the token rule. If no
 * archive file results, the same address is asked once more through Call, and that answer decides
 * the result.
 */
#include "base/CodePage.h"
#include "base/CryptGeting.h"
#include "base/HostLib.h"
#include "base/OnlineState.h"
#include "base/ServerLog.h"
#include "base/StackTrace.h"
#include "cloud/ApiClasses.h"
#include "cloud/ApiReport.h"
#include "cloud/HttpClient.h"
#include "cloud/ResponseParser.h"
#include "eet/CertificateStore.h"
#include "store/RestaurantClasses.h"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

void ShowCertificateLog(const std::string& aText) { GetFormServerLog().ShowLog(aText, LOG_LEVEL_HIGH); }

// The answer of the regular certificate call: errors in "error_info", no payload.
class TProcessorQuelmarCertificates : public TQuelmarResponseParser {
public:
    explicit TProcessorQuelmarCertificates(std::string aContent)
        : TQuelmarResponseParser(std::move(aContent), TCloudErrorForm::ErrorInfo) {}
};

// Saves what the URL answers as the archive; throws when the exchange fails.
bool DownloadArchive(const std::string& aUrl, const std::string& aArchivePath) {
    const fs::path folder = fs::path(aArchivePath).parent_path();
    if (!CreatePrivateFolder(folder.string())) throw std::runtime_error("Cannot create " + folder.string());
    // True here means that nothing is left to fetch, not that a download took place; the caller
    // goes on to unpacking either way.
    if (CertificateFilesExist(folder.string())) {
        ShowCertificateLog(folder.string() + "/" + CertificateFileName + " EXISTUJE - Přeskakuji");
        return true;
    }
    std::error_code ec;
    // An archive left from an earlier run is removed first, so that it is not taken for the new
    // one by the existence test at the end. The error_code overloads report failure without
    // throwing.
    if (fs::exists(aArchivePath, ec)) {
        ShowCertificateLog("Mažu starů ZIP s certifikátem");
        fs::remove(aArchivePath, ec);
    }
    ShowCertificateLog("Stahuji archiv s certifikátem: \"" + aUrl + "\"");
    THttpRequest request;
    request.Url = aUrl;
    // At most 250 ms to connect, 3 s for a read and 60 s for the whole exchange, tighter than the
    // 5 s and 120 s that ApiConsts.h sets for API calls.
    request.ReadTimeoutMs = 3000;
    request.ConnectTimeoutMs = 250;
    request.TotalTimeoutMs = 60000;
    request.MaxBodyBytes = MaxCertificateArchiveBytes;
    THttpResult result = HttpExchange(request);
    if (!result.Completed) throw std::runtime_error(result.Error);
    {
        // O_NOFOLLOW makes the open fail when the archive name is a symbolic link, and mode 0600
        // gives a newly created file to its owner alone.
        int fd = ::open(aArchivePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            [[maybe_unused]] auto n = ::write(fd, result.Body.data(), result.Body.size());
            ::close(fd);
        }
    }
    bool exists = fs::exists(aArchivePath, ec);
    ShowCertificateLog(aArchivePath + (exists ? " - EXISTUJE" : " - CHYBA"));
    return exists;
}

}  // namespace

bool TRestAPI::DownloadCertificate(const TDataRestaurant& aRestaurant) {
    try {
        Token.clear();
        if (!IsOnline() || !CheckToken()) return false;
        // Has to come after CheckToken, because Token was emptied above. The token and the EET
        // hash are joined in that order and hashed together, so another token gives another
        // address.
        const std::string stamp = SHA1FromString(Utf8ToAnsi(Token) + Utf8ToAnsi(aRestaurant.EET.Hash));
        const std::string folder = GetRestaurant()->GetCertificateFolder();
        if (folder.empty()) {
            ShowCertificateLog("Restaurace nemá platný EET hash, certifikát nestahuji");
            return false;
        }
        // Joined without a separator, so the folder must already end in one.
        const std::string archive = folder + CertificateArchiveName;
        const std::string address = "eet/certificate/" + stamp;
        const std::string url = CreateURL(TypeAPICallMethod::GET, address, nullptr);
        ShowCertificateLog("Stahuji archiv s certifikátem: " + url);

        if (DownloadArchive(url, archive)) {
            ShowCertificateLog("Archiv s certifikatem stažen (" + archive + "), pokouším se rozbalit");
            if (UnpackCertificateArchive(archive)) {
                ShowCertificateLog("Archiv s certifikatem rozbalen");
                return true;
            }
            ShowCertificateLog("Archiv s certifikatem se nepodařilo rozbalit");
            return false;
        }

        // This answer is parsed like that of other operations: it renews or hides the token, and a
        // refusal shows its error code.
        TBaseRestAPIResponse response = Call(TypeAPICallMethod::GET, address, nullptr, GetAppVersion());
        TProcessorQuelmarCertificates parser(response.Content);
        return ApplyTokenRule(parser.ReadAccepted(), parser.Response);
    } catch (const std::exception& e) {
        ReportApiError(e);
        return false;
    }
}
