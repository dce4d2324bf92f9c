// syslib.cpp - binding the system library on first use and forwarding to it.
#include "diag/syslib.h"

#include <atomic>
#include <cstring>

#include "base/status.h"
#include "platform/dl.h"

namespace {

#ifdef _WIN32
const char *const kLibraryName = "zrsys7.dll";
#else
const char *const kLibraryName = "libzrsys7.so";
#endif
std::atomic<const char *> libraryName{kLibraryName};

// Set once a bind succeeds and never cleared (except by the test seam).
// Atomic only so that two first calls on different threads are well
// defined; both store the same values.
std::atomic<void *> libraryHandle{nullptr};
std::atomic<zrEntryFunction> entryPointer{nullptr};

// The system library's record: its signed version at byte offset 8.
constexpr int kVersionOffset = 8;

// True when the library has no record or its version is recent enough.
bool versionAccepted(void *library) {
    const unsigned char *record =
        static_cast<const unsigned char *>(zrOsDlSym(library, "zrmoduleinfo"));
    if (!record)
        return true;
    int32_t version;
    std::memcpy(&version, record + kVersionOffset, sizeof version);
    return version >= ZRSYS_MIN_VERSION;
}

} // namespace

/*
 * Loads the system library, takes its zr_call and checks its version, then
 * announces the module to it.  On any refusal the library is released and
 * nothing is remembered, so the next call tries again.  Returns true when
 * bound; sets no status of its own.
 */
bool bindSystemLibrary() {
    void *library = zrOsDlOpen(libraryName.load());
    if (!library)
        return false;
    auto entry = reinterpret_cast<zrEntryFunction>(zrOsDlSym(library, "zr_call"));
    if (!entry || !versionAccepted(library)) {
        zrOsDlClose(library);
        return false;
    }
    libraryHandle.store(library);
    entryPointer.store(entry);
    uint32_t version = ZRSYS_ANNOUNCE_VERSION;
    entry(nullptr, ZRSYS_ANNOUNCE, &version);
    return true;
}

/*
 * Forwards (object, code, param) to the system library, binding it first
 * when it is not bound yet.  Returns the library's result, or 0 with
 * status 22 when there is no library to take the call.
 */
int32_t callSystemLibrary(void *object, uint32_t code, void *param) {
    if (!entryPointer.load())
        bindSystemLibrary();
    zrEntryFunction entry = entryPointer.load();
    if (!entry) {
        zrSetStatus(ZR_STATUS_INVALID);
        return 0;
    }
    return entry(object, code, param);
}

bool systemLibraryBound() { return entryPointer.load() != nullptr; }

void zrSysLibOverride(zrEntryFunction entry) { entryPointer.store(entry); }

void zrSysLibFileNameOverride(const char *fileName) {
    libraryName.store(fileName ? fileName : kLibraryName);
}
