// fdio.h - reading and writing open file descriptors.
//
// The XML reader and writer work on descriptors that the load and save
// operations opened; these are their only ways to the operating system.
#ifndef ZR_PLATFORM_FDIO_H
#define ZR_PLATFORM_FDIO_H

#include <cstddef>
#include <cstdint>

// Reads up to size bytes; the count read, 0 at the end, -1 on an error
// (errno left by the system).  Interrupted reads are retried.
long zrOsRead(int fd, void *buffer, size_t size);

// Writes the whole run; the count written (short only on an error), or -1.
// Interrupted writes are retried.
long zrOsWrite(int fd, const void *data, size_t size);

// True when fd is a regular file, whose reads give the whole size asked
// for until its end.
bool zrOsIsRegularFile(int fd);

// Moves to offset from the start; false on failure (errno left as is).
bool zrOsSeekStart(int fd, int64_t offset);

// Commits the descriptor's data to the storage device; false on failure.
bool zrOsCommit(int fd);

// Starts sending what fd's file has taken so far to the storage device,
// without waiting for it, so that a commit later has less to wait for.
// Nothing where the system cannot, or fd is no file; errno stays as it was.
void zrOsStartCommit(int fd);

#endif
