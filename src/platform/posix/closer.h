// closer.h - descriptors closed on a thread of their own.
//
// The close of the last descriptor of a file that no name leads to any
// more frees the file's content, and the system takes time for that in
// proportion to its size: milliseconds for a file of a few megabytes, the
// length of a whole save.  A save that has put a new file in place of its
// target hands the old target's descriptor over here, so that the caller
// gets on meanwhile.
//
// The thread starts with the first descriptor handed over and is joined
// when the library is unloaded (or the process ends), once everything
// queued is closed.  A child forked meanwhile closes what is still queued
// itself; a descriptor that the thread was closing at the fork stays open
// in the child until it runs another program (saves open theirs to close on
// exec).
#ifndef ZR_PLATFORM_POSIX_CLOSER_H
#define ZR_PLATFORM_POSIX_CLOSER_H

// Closes fd soon on the closer thread; at once when that thread cannot be
// had, its queue is full or the library is being unloaded.  -1 is ignored.
// The descriptor is the closer's from here on.
void zrOsCloseSoon(int fd);

// Returns once every descriptor handed over before the call is closed.
void zrOsWaitForCloses();

#endif
