// output.cpp - checked writes to standard output.
#include "output.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "localetext.h"

namespace zrprop {

namespace {

int firstError = 0;

void keep(bool ok) {
    if (!ok && firstError == 0)
        firstError = errno ? errno : EIO;
}

} // namespace

void writeOut(std::string_view bytes) {
    if (firstError == 0 && !bytes.empty())
        keep(std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size());
}

void printLine(const std::u16string &line) { writeOut(toLocale(line) + '\n'); }

void binaryOut() {
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
#endif
}

void initOutput() {
#ifdef SIGPIPE
    // A closed pipe is an error to report, not a signal that ends the run.
    std::signal(SIGPIPE, SIG_IGN);
#endif
}

std::optional<std::string> outputFailure() {
    if (firstError == 0)
        keep(std::fflush(stdout) == 0 && !std::ferror(stdout));
    if (firstError == 0)
        return std::nullopt;
    return std::string("cannot write the output: ") + std::strerror(firstError);
}

} // namespace zrprop
