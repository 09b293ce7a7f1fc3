/*
 * Asks a CUPS queue for its state and sends PDF documents to it as jobs. The status query is an
 * IPP request built by hand, whose reply is folded into the bits of one status word. Printing goes
 * through the CUPS job calls, which need their order of create, start, write and finish. Both
 * paths share the default connection and the library's last-error state, so an error text has to
 * be read before another CUPS call replaces it.
 */
#include "printing/CupsQueue.h"

#include <cups/cups.h>

#include <cstring>
#include <stdexcept>

namespace {

// Takes the reason from the last CUPS error, so call it directly after the call that failed.
[[noreturn]] void CupsFault(const std::string& aWhat) {
    throw std::runtime_error(aWhat + ": " + cupsLastErrorString());
}

std::string PrinterUri(const std::string& aQueue) {
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/printers/%s",
                     aQueue.c_str());
    return uri;
}

// Compares prefixes because IPP reasons may carry a severity suffix: "media-empty-warning" counts
// as "media-empty". A missing attribute (null) gives false.
bool HasReason(ipp_attribute_t* aReasons, const char* aPrefix) {
    for (int i = 0; aReasons && i < ippGetCount(aReasons); ++i) {
        const char* r = ippGetString(aReasons, i, nullptr);
        if (r && std::strncmp(r, aPrefix, std::strlen(aPrefix)) == 0) return true;
    }
    return false;
}

} // namespace

int GetQueueStatus(const std::string& aQueue) {
    if (aQueue.empty()) throw std::runtime_error("No printer is selected");
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    std::string uri = PrinterUri(aQueue);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
    static const char* const Wanted[] = {"printer-state", "printer-state-reasons",
                                         "printer-is-accepting-jobs"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3, nullptr, Wanted);
    // cupsDoRequest frees the request, so only the response is deleted below.
    ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
    ipp_status_t status = cupsLastError();
    if (status == IPP_STATUS_ERROR_NOT_FOUND) {
        ippDelete(response);
        return PRINTER_STATUS_ERROR | PRINTER_STATUS_NOT_AVAILABLE;
    }
    // Statuses up to IPP_STATUS_OK_CONFLICTING are successes. ippDelete accepts the null response
    // of a failed connection.
    if (!response || status > IPP_STATUS_OK_CONFLICTING) {
        ippDelete(response);
        CupsFault("Cannot read the state of the printer \"" + aQueue + "\"");
    }
    int result = 0;
    ipp_attribute_t* state = ippFindAttribute(response, "printer-state", IPP_TAG_ENUM);
    if (state && ippGetInteger(state, 0) == IPP_PSTATE_STOPPED)
        result |= PRINTER_STATUS_PAUSED | PRINTER_STATUS_ERROR;
    if (state && ippGetInteger(state, 0) == IPP_PSTATE_PROCESSING) result |= PRINTER_STATUS_PRINTING;
    ipp_attribute_t* accepting = ippFindAttribute(response, "printer-is-accepting-jobs", IPP_TAG_BOOLEAN);
    if (accepting && !ippGetBoolean(accepting, 0)) result |= PRINTER_STATUS_ERROR;
    ipp_attribute_t* reasons = ippFindAttribute(response, "printer-state-reasons", IPP_TAG_KEYWORD);
    if (HasReason(reasons, "offline-report")) result |= PRINTER_STATUS_OFFLINE;
    if (HasReason(reasons, "media-empty") || HasReason(reasons, "media-needed"))
        result |= PRINTER_STATUS_PAPER_OUT;
    ippDelete(response);
    return result;
}

int SubmitPdfToQueue(const std::string& aQueue, const std::string& aTitle, const QByteArray& aPdf) {
    if (aQueue.empty()) throw std::runtime_error("No printer is selected");
    int job = cupsCreateJob(CUPS_HTTP_DEFAULT, aQueue.c_str(), aTitle.c_str(), 0, nullptr);
    if (job <= 0) CupsFault("The printer \"" + aQueue + "\" did not take the job");
    // The && chain writes the data only after the start was accepted.
    bool sent = cupsStartDocument(CUPS_HTTP_DEFAULT, aQueue.c_str(), job, aTitle.c_str(), CUPS_FORMAT_PDF,
                                  1) == HTTP_STATUS_CONTINUE &&
                cupsWriteRequestData(CUPS_HTTP_DEFAULT, aPdf.constData(), static_cast<size_t>(aPdf.size())) ==
                    HTTP_STATUS_CONTINUE;
    // Called after a failed start or write too, so that the document request is closed before the
    // job is cancelled.
    ipp_status_t finished = cupsFinishDocument(CUPS_HTTP_DEFAULT, aQueue.c_str());
    if (!sent || finished > IPP_STATUS_OK_CONFLICTING) {
        // Copied first, because the cancel call sets a last error of its own.
        std::string message = cupsLastErrorString();
        // The job already exists on the scheduler at this point and would stay there without its
        // document.
        cupsCancelJob2(CUPS_HTTP_DEFAULT, aQueue.c_str(), job, 0);
        throw std::runtime_error("The printer \"" + aQueue + "\" did not take the document: " + message);
    }
    return job;
}
