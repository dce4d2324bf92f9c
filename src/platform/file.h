// file.h - opening, locking and replacing the files that load and save move
// a property tree through.
//
// File names are UTF-16; they are converted to UTF-8 and a '\' separates
// folders just like a '/'.  Failures leave the system's errno and return
// false or -1.
#ifndef ZR_PLATFORM_FILE_H
#define ZR_PLATFORM_FILE_H

#include <cstdint>

// Opens an existing file for reading ("rb"); the descriptor, or -1.
int zrOsOpenRead(const char16_t *name);

// Closes a descriptor (-1 is ignored).
void zrOsClose(int fd);

// Takes the advisory lock on the first byte of fd, private to this open
// file: shared on a descriptor open for reading only, exclusive otherwise.
// A held lock is asked for again after the retry interval, ten attempts in
// all.  False when it could not be had (or fd is -1).
bool zrOsLockByte(int fd);

// Gives the lock of zrOsLockByte back.
void zrOsUnlockByte(int fd);

// The pause between two attempts of zrOsLockByte, in milliseconds (1000
// unless a test shortened it).
void zrOsSetLockRetryInterval(long milliseconds);

// Test hook: pauses that zrOsLockByte has made for a held lock, process-wide.
long zrOsLockWaits();

// A save in progress.  The new content goes into a fresh temporary file
// beside the target, which replaces the target only once it is written and
// committed; a reader sees the old file or the new one, never a part.
//
// Nothing of a killed save outlives it.  Where the system can, the
// temporary file has no name until the commit (it vanishes with the
// process that writes it); otherwise it is named ".<name>.<16 hex
// digits>.tmp" and held by its writer while it is written, and a later
// save of the same target removes those that nobody holds any more.
//
// When the target is not a regular file, the content is written into it
// as it comes.  When its folder refuses a new file (no permission, a
// temporary name too long for it), or something is mounted on the target
// so that it cannot be replaced, the whole content is gathered first and
// written into the target itself once the room for all of it is secured:
// a save that fails for the file size limit or a full disk leaves the old
// content whole.
#ifdef _WIN32
typedef char16_t zrOsPathChar; // the system's own UTF-16 paths
#else
typedef char zrOsPathChar; // UTF-8
#endif
enum zrOsSaveWay : uint8_t {
    zrOsSaveReplace, // fd: a temporary file beside the target, which replaces it
    zrOsSaveInPlace, // fd: the content gathered elsewhere, then written into the target
    zrOsSaveDirect,  // fd: the target itself (no regular file), written as it comes
};
struct zrOsSaveFile {
    int fd = -1;                    // where the content goes
    int lockFd = -1;                // the target as it was, for the byte lock; -1 when missing
    zrOsPathChar *target = nullptr; // path of the file to replace, links resolved
    zrOsPathChar *temp = nullptr;   // path of a named temporary file; null without one
    zrOsSaveWay way = zrOsSaveDirect;
};

// Opens `name` for a save as mode "wb" would accept it: an existing target
// must be writable, a missing one is created in its folder.  Nothing of an
// existing target is changed yet.  False (save cleared) when it cannot be
// opened or the temporary file cannot be made for another reason than the
// folder's refusal (no memory, for one).
bool zrOsSaveOpen(zrOsSaveFile *save, const char16_t *name);

// Ends the writing.  With `written` set, commits the content and puts it in
// place; otherwise drops it, so that the target stays as it was.  This is
// the one commit of the content (the writer leaves it to this), and its
// failure fails the save.  Closes the content descriptor (the lock
// descriptor stays open) and returns true when the new content is in place.
bool zrOsSaveFinish(zrOsSaveFile *save, bool written);

// Closes what is still open and releases the paths.  Where closing the
// replaced target frees its content, which takes the system long for a
// large file, that close may happen on a thread of the platform's own,
// after this returns.
void zrOsSaveClose(zrOsSaveFile *save);

// Test hook: with false, saves use named temporary files, as on a file
// system that has no unnamed ones (true again restores the usual way).
void zrOsSetUnnamedTemporaries(bool allowed);

#endif
