// binding_test.cpp - binding the system library, seen from child processes:
// each runs zr_e2e_host on a copy of the module that has one system library
// variant (or none) beside it, and tells what the variant went through.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e_support.h"

extern char **environ;

namespace {

namespace fs = std::filesystem;

struct HostRun {
    int status = -1;    // the host's exit status
    std::string output; // its standard output and error
};

// Runs the host on `module` with the environment of this process, without LD_LIBRARY_PATH (the module must find its system
// library beside itself) and with the settings in `extra` ("NAME=value").
HostRun runHost(const fs::path &module, const std::vector<std::string> &extra) {
    std::vector<std::string> environment;
    for (char **entry = environ; *entry; ++entry)
        if (std::strncmp(*entry, "LD_LIBRARY_PATH=", 16) != 0)
            environment.push_back(*entry);
    environment.insert(environment.end(), extra.begin(), extra.end());
    std::vector<char *> envp;
    for (std::string &entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string host = (e2e::buildDir() / "zr_e2e_host").string();
    std::string modulePath = module.string();
    char *argv[] = {host.data(), modulePath.data(), nullptr};

    HostRun run;
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    pid_t pid;
    int spawned = posix_spawn(&pid, host.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    char buffer[512];
    ssize_t n;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0)
        run.output.append(buffer, size_t(n));
    close(pipeFds[0]);
    int status;
    if (spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        run.status = WEXITSTATUS(status);
    return run;
}

fs::path variant(const char *name) {
    return e2e::buildDir() / "e2e-syslib" / name / "libzrsys7.so";
}

// A temporary folder holding a copy of the module and, unless `syslib` is
// empty, a system library beside it as libzrsys7.so.
class HostFolder {
public:
    explicit HostFolder(const fs::path &syslib) {
        EXPECT_FALSE(dir_.path().empty());
        std::error_code error;
        fs::copy_file(fs::canonical(e2e::modulePath(), error), module(), error);
        EXPECT_FALSE(error) << error.message();
        if (!syslib.empty())
            fs::copy_file(syslib, dir_.path() / "libzrsys7.so", error);
        EXPECT_FALSE(error) << syslib << ": " << error.message();
    }
    fs::path module() const { return dir_.path() / "libzrpropfile.so"; }
    fs::path file(const char *name) const { return dir_.path() / name; }

    HostRun run(const std::vector<std::string> &extra = {}) const {
        return runHost(module(), extra);
    }
    // Runs the host with the variant's trace going to a file and returns
    // the trace.
    std::string traceOfRun() const {
        HostRun done = run({"ZRVARIANT_TRACE=" + file("trace").string()});
        EXPECT_EQ(done.status, 0) << done.output;
        EXPECT_EQ(done.output.rfind("results=0,0 ", 0), 0u) << done.output;
        return e2e::readFile(file("trace"));
    }

private:
    e2e::TempDir dir_;
};

// Two reports: one bind, one announcement, both messages, and the unload
// notification when the module goes.
TEST(Binding, AcceptedLibraryIsAnnouncedOnceAndToldOfTheUnload) {
    for (const char *name : {"v7", "norecord"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(HostFolder(variant(name)).traceOfRun(), "load\n"
                                                          "announce 07020a01\n"
                                                          "log 00000016\n"
                                                          "log 00000016\n"
                                                          "detach\n"
                                                          "unload\n");
    }
}

// Refused libraries are released at once and tried again by the next
// report; nothing reaches them, and an unbound module sends no unload
// notification (nor loads a library for it).
TEST(Binding, RefusedLibraryIsReleasedRetriedAndNeverCalled) {
    for (const char *name : {"old", "nocall"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(HostFolder(variant(name)).traceOfRun(), "load\nunload\nload\nunload\n");
    }
}

TEST(Binding, MissingLibraryLosesTheMessagesOnly) {
    HostRun run = HostFolder({}).run();
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output.rfind("results=0,0 bound=0 ", 0), 0u) << run.output;
}

// The stand-in writes each message as one line to the target of ZRSYS_LOG.
TEST(Binding, StandInWritesEachMessageToItsLogTarget) {
    HostFolder folder(e2e::buildDir() / "libzrsys7.so");
    const std::string twoLines = "zrsys7: 22: [zrmodule] (!obj)\n"
                                 "zrsys7: 22: [zrmodule] (!obj)\n";
    HostRun toFile = folder.run({"ZRSYS_LOG=" + folder.file("messages.log").string()});
    EXPECT_EQ(toFile.status, 0) << toFile.output;
    EXPECT_EQ(e2e::readFile(folder.file("messages.log")), twoLines);

    HostRun toStderr = folder.run({"ZRSYS_LOG=stderr"});
    EXPECT_EQ(toStderr.output.rfind(twoLines + "results=0,0 bound=1 ", 0), 0u) << toStderr.output;

    HostRun silent = folder.run();
    EXPECT_EQ(silent.output.rfind("results=0,0 bound=1 ", 0), 0u) << silent.output;
}

} // namespace
