// logtarget.cpp - one line per message to stderr or an appended file.
#include "systemlib/logtarget.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#ifdef _WIN32
// The runtime's name for the flag; binary so that lines keep their "\n".
#define O_CLOEXEC (O_NOINHERIT | O_BINARY)
#endif

namespace {

// Writes the whole run, retrying short writes; gives up on an error.
void writeAll(int fd, const char *data, size_t size) {
    while (size) {
        ssize_t n = write(fd, data, size);
        if (n <= 0)
            return;
        data += n;
        size -= static_cast<size_t>(n);
    }
}

} // namespace

/*
 * The line is built first and written with one call, so that lines of
 * different threads and processes do not interleave in an appended file.
 * The setting is read at every call: a host may change it on the way.
 */
void zrSysWriteLine(uint32_t code, const char *text) {
    const char *target = std::getenv("ZRSYS_LOG");
    if (!target || !*target)
        return;
    char line[4200];
    int length = std::snprintf(line, sizeof line, "zrsys7: %u: %s\n", code, text);
    if (length < 0)
        return;
    size_t size = static_cast<size_t>(length) < sizeof line ? static_cast<size_t>(length)
                                                             : sizeof line - 1;
    if (size && line[size - 1] != '\n')
        line[size - 1] = '\n';
    if (std::strcmp(target, "stderr") == 0) {
        writeAll(STDERR_FILENO, line, size);
        return;
    }
    int fd = open(target, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    writeAll(fd, line, size);
    close(fd);
}
