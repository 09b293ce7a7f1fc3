/*
 * Activity leaves a time and a pending mark; a tick after the quiet time clears the mark and
 * trims, so each busy spell ends in one trim.
 */
#include "base/MemoryRelease.h"

#include <malloc.h>

void TMemoryRelease::NoteActivity(TClock::time_point aNow) {
    FLastActivity.store(aNow.time_since_epoch().count());
    FPending.store(true);
}

bool TMemoryRelease::Tick(TClock::time_point aNow) {
    if (!FPending.load()) return false;
    const TClock::time_point last{TClock::duration(FLastActivity.load())};
    if (aNow - last < QuietTime) return false;
    // Cleared before the trim, so activity during the trim asks for another.
    FPending.store(false);
    malloc_trim(0);
    return true;
}

TMemoryRelease& GetMemoryRelease() {
    static TMemoryRelease release;
    return release;
}

void KeepFreedMemoryWhileBusy() {
    mallopt(M_MMAP_THRESHOLD, 64 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
}
