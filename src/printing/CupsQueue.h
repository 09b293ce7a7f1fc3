// The server's printers are CUPS queues, reached through the scheduler named by the usual CUPS
// settings (CUPS_SERVER, client.conf).
#pragma once

#include <QByteArray>

#include <string>

// Printer status word, with the bits of the Windows printer status.
constexpr int PRINTER_STATUS_PAUSED = 0x1;
constexpr int PRINTER_STATUS_ERROR = 0x2;
constexpr int PRINTER_STATUS_PAPER_OUT = 0x10;
constexpr int PRINTER_STATUS_OFFLINE = 0x80;
constexpr int PRINTER_STATUS_PRINTING = 0x400;
constexpr int PRINTER_STATUS_NOT_AVAILABLE = 0x1000;

// Status of the queue aQueue: a missing queue is ERROR | NOT_AVAILABLE; a stopped queue PAUSED | ERROR;
// a queue that rejects jobs ERROR; a queue printing PRINTING; the state reasons "offline-report" and
// "media-empty"/"media-needed" add OFFLINE and PAPER_OUT. Throws std::runtime_error when the scheduler
// cannot be asked.
int GetQueueStatus(const std::string& aQueue);

// Sends a PDF document to the queue as one job titled aTitle; answers the job id. Throws
// std::runtime_error when the scheduler refuses or cannot be reached.
int SubmitPdfToQueue(const std::string& aQueue, const std::string& aTitle, const QByteArray& aPdf);
