// The server's memory as the kernel counts it, read from /proc/<pid>/status.
#pragma once

namespace bench {

// Resident memory now (VmRSS) and its peak (VmHWM), in kB; -1 when unreadable.
long ResidentKb(int aPid);
long PeakResidentKb(int aPid);
// Starts the peak anew from the resident memory now (writes 5 to /proc/<pid>/clear_refs); false
// when the kernel refused.
bool ResetPeak(int aPid);

}  // namespace bench
