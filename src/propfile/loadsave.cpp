// loadsave.cpp - loading a property tree from a file, saving it to one, and
// the save when the object is destroyed.
#include <atomic>
#include <cstring>

#include "base/mem.h"
#include "base/status.h"
#include "base/wstr.h"
#include "diag/report.h"
#include "platform/file.h"
#include "platform/mbconv.h"
#include "propfile/normalize.h"
#include "propfile/operations.h"

namespace {

const char16_t nullRequestMessage[] = u"(!ptr || !filename)";

// Reports a refused request record and returns false.
bool refuse(const char16_t *message) {
    reportError(ZR_STATUS_INVALID, message);
    return false;
}

/*
 * Opens the file named by *name with open(name) -> bool, and when that
 * fails, once more with the normalised name.  Normalising takes the old
 * name over: *name becomes the normalised one, or null when normalising
 * failed.  Returns whether one of the opens succeeded.
 */
template <typename Open>
bool openNamed(char16_t **name, Open open) {
    if (open(*name))
        return true;
    *name = normalizePath(*name);
    return *name && open(*name);
}

// Moves the tree out of the open descriptor under the byte lock.
bool loadLocked(libzrPropFile *file, int fd) {
    bool locked = zrOsLockByte(fd);
    bool loaded = file->tree.load(fd);
    if (locked)
        zrOsUnlockByte(fd);
    return loaded;
}

/*
 * Writes the tree into an opened save under the byte lock of the target and
 * puts the new content in place.  True when the whole tree was written and
 * committed; otherwise an existing target is left as it was (unless writing
 * it in place failed after its room was secured).
 */
bool saveLocked(libzrPropFile *file, zrOsSaveFile *out, bool wide) {
    bool locked = zrOsLockByte(out->lockFd);
    // The save's finish commits the content once and sees the outcome.
    bool written = file->tree.save(out->fd, wide, true);
    bool saved = zrOsSaveFinish(out, written);
    if (locked)
        zrOsUnlockByte(out->lockFd);
    return saved;
}

/*
 * The UTF-16 form of an 8-bit file name, in strlen + 1 units; null stays
 * null.  A name that the locale cannot convert becomes empty, which no open
 * accepts, rather than a shorter name that might open another file.  False
 * after reporting 12 when the memory cannot be had.
 */
bool widenName(const char *name, char16_t **wide) {
    *wide = nullptr;
    if (!name)
        return true;
    size_t bytes = std::strlen(name);
    *wide = zrMemAllocArray<char16_t>(bytes + 1);
    if (!*wide) {
        zrSetStatus(ZR_STATUS_NO_MEMORY);
        reportError(ZR_STATUS_NO_MEMORY, nullptr);
        return false;
    }
    if (zrOsMbToWide(*wide, bytes + 1, name, bytes) < 0)
        (*wide)[0] = 0;
    return true;
}

} // namespace

/*
 * ZRPF_LOAD: replaces the tree by the content of the named file.  The tree
 * is emptied and the name recorded in fileName before the file is opened,
 * so a failed open leaves an empty tree, and refused content leaves the
 * items read so far.  modified is cleared on success only.  Reports 22 for
 * a bad record, 12 without memory and 4096 when the file cannot be opened
 * or read.
 */
bool fileLoad(libzrPropFile *file, zrLoadRequest *request) {
    if (!request || !request->filename)
        return refuse(nullRequestMessage);
    file->acquireExclusive();
    if (!file->tree.removeProperty(u"/")) {
        file->release();
        return refuse(u"(removeproperties?)");
    }
    zrMemFree(file->fileName);
    file->fileName = zrWDup(request->filename); // stays null without memory
    char16_t *name = zrWDup(request->filename);
    if (!name) {
        file->release();
        reportError(ZR_STATUS_NO_MEMORY, nullptr);
        return false;
    }
    int fd = -1;
    bool loaded = false;
    if (openNamed(&name, [&fd](const char16_t *n) {
            fd = zrOsOpenRead(n);
            return fd >= 0;
        })) {
        loaded = loadLocked(file, fd);
        zrOsClose(fd);
        if (loaded)
            file->modified = 0;
    }
    file->release();
    if (!loaded)
        reportError(ZRPF_ERR_LOAD, u"(load '%ls'?)", request->filename);
    zrMemFree(name);
    return loaded;
}

/*
 * ZRPF_SAVE: writes the tree to the named file, in UTF-16 when `wide` is
 * nonzero, else in the 8-bit form, under the shared lock.  The content goes
 * into a new file that replaces the old one only when complete, so a
 * failed save leaves an existing file as it was.  Clears modified on
 * success; fileName is never touched.  Reports 22 for a bad record, 12
 * without memory and 4097 when the file cannot be opened or written.
 */
bool fileSave(libzrPropFile *file, zrSaveRequest *request) {
    if (!request || !request->filename)
        return refuse(nullRequestMessage);
    char16_t *name = zrWDup(request->filename);
    if (!name) {
        reportError(ZR_STATUS_NO_MEMORY, nullptr);
        return false;
    }
    file->acquireShared();
    zrOsSaveFile out;
    bool saved = false;
    if (openNamed(&name, [&out](const char16_t *n) { return zrOsSaveOpen(&out, n); })) {
        saved = saveLocked(file, &out, request->wide != 0);
        zrOsSaveClose(&out);
        // Concurrent saves of one object share the lock and all clear it.
        if (saved)
            std::atomic_ref<uint8_t>(file->modified).store(0, std::memory_order_relaxed);
    }
    file->release();
    if (!saved)
        reportError(ZRPF_ERR_SAVE, u"(save '%ls'?)", request->filename);
    zrMemFree(name);
    return saved;
}

// ZRPF_LOAD_A: the wide load with the name converted in the current locale.
bool fileLoadA(libzrPropFile *file, zrLoadRequestA *request) {
    if (!request)
        return refuse(u"(!ptr)");
    char16_t *name;
    if (!widenName(request->filename, &name))
        return false;
    zrLoadRequest wide = {name};
    bool loaded = fileLoad(file, &wide);
    zrMemFree(name);
    return loaded;
}

// ZRPF_SAVE_A: the wide save with the name converted in the current locale.
bool fileSaveA(libzrPropFile *file, zrSaveRequestA *request) {
    if (!request)
        return refuse(u"(!ptr)");
    char16_t *name;
    if (!widenName(request->filename, &name))
        return false;
    zrSaveRequest wide = {name, request->wide};
    bool saved = fileSave(file, &wide);
    zrMemFree(name);
    return saved;
}

/*
 * The first step of destruction: with saveOnClose and modified set and a
 * file name from a load, saves the tree there in the 8-bit form.  A failure
 * is reported by the save and does not stop the destruction.
 */
void saveOnDestroy(libzrPropFile *file) {
    if (!file->saveOnClose || !file->modified || !file->fileName)
        return;
    zrSaveRequest request = {file->fileName, 0};
    fileSave(file, &request);
}
