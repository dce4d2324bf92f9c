// loadsave_failure_test.cpp - saves that die or fail part way, in child
// processes: what the folder holds afterwards, and what becomes of the
// temporary files and of a file rewritten in place.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <chrono>
#include <functional>
#include <thread>

#include "platform/file.h"
#include "propfile/file_fixture.h"
#include "support/syslib_capture.h"

namespace {


// The names of the folder that a save of p.xml takes for its temporary
// files: ".p.xml.", 16 lower-case hex digits, ".tmp".
std::set<std::string> temporariesOf(const TempDir &dir) {
    std::set<std::string> found;
    for (const std::string &name : dir.names()) {
        if (name.size() == 27 && name.rfind(".p.xml.", 0) == 0 && name.ends_with(".tmp") &&
            name.find_first_not_of("0123456789abcdef", 7) == 23)
            found.insert(name);
    }
    return found;
}

// Waits until done() holds; false after ten seconds.
bool await(const std::function<bool()> &done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A child that saves obj to name, with named temporary files or unnamed
// ones, waiting up to ten times `retry` ms for the byte lock; it exits with
// the save's result.  It holds no descriptor of the parent's, so that the
// parent's lock goes when the parent lets go.
pid_t startSaver(const FileObject &obj, const std::string &name, bool unnamed, long retry) {
    pid_t child = fork();
    if (child == 0) {
        closefrom(3);
        zrOsSetUnnamedTemporaries(unnamed);
        zrOsSetLockRetryInterval(retry);
        _exit(obj.save(name));
    }
    return child;
}

// Waits for a child; its exit status (-1 when it did not exit).
int exitOf(pid_t child) {
    int status = -1;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs body in a child process; its exit status.
int inChild(const std::function<int()> &body) {
    pid_t child = fork();
    if (child == 0)
        _exit(body());
    return exitOf(child);
}

class SaveFailure : public ::testing::TestWithParam<bool> {
protected:
    void TearDown() override {
        zrOsSetUnnamedTemporaries(true);
        zrOsSetLockRetryInterval(1000);
    }

    // Gives obj `count` items of 100-character values.
    void fill(int count) {
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(obj.set("item" + std::to_string(i), std::string(100, 'a' + i % 26)), 1);
    }

    TempDir dir;
    std::string name = dir.file("p.xml");
    SysLibCapture capture;
    FileObject obj;
};

// The parameter: unnamed temporary files (true) or named ones.
INSTANTIATE_TEST_SUITE_P(Temporaries, SaveFailure, ::testing::Bool(),
                         [](const auto &info) { return info.param ? "Unnamed" : "Named"; });

} // namespace

// Saves of a 2.5 MB tree killed at moments spread over the save: the target
// is always the old file or the new one, whole, and the next save leaves
// no temporary file.  (An unnamed one dies with its process, but gets its
// name a moment before it replaces the target.)
TEST_P(SaveFailure, KilledSavesLeaveTheTargetWholeAndNoTemporaryFile) {
    const std::string original = propertyFile(itemLine("old", "0"));
    writeBytes(name, original);
    fill(20000);
    ASSERT_EQ(obj.save(dir.file("expected.xml")), 1);
    const std::string saved = readBytes(dir.file("expected.xml"));
    unlink(dir.file("expected.xml").c_str());
    for (int kill = 0; kill < 12; ++kill) {
        SCOPED_TRACE(kill);
        int started[2];
        ASSERT_EQ(pipe(started), 0);
        pid_t child = fork();
        if (child == 0) {
            zrOsSetUnnamedTemporaries(GetParam());
            (void)!write(started[1], "s", 1);
            for (;;)
                obj.save(name);
        }
        char byte;
        ASSERT_EQ(read(started[0], &byte, 1), 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1 + kill * 7 % 30));
        ::kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        close(started[0]);
        close(started[1]);
        std::string now = readBytes(name);
        EXPECT_TRUE(now == original || now == saved) << now.size() << " bytes";
    }
    zrOsSetUnnamedTemporaries(GetParam());
    ASSERT_EQ(obj.save(name), 1);
    EXPECT_EQ(dir.names(), std::set<std::string>{"p.xml"});
    EXPECT_EQ(readBytes(name), saved);
}

// A save waiting for the byte lock has its temporary file open: unnamed, in
// the target's folder; or named.  Killed there, it leaves nothing, or a
// named file that the next save removes.
TEST_P(SaveFailure, SaveKilledWhileWaitingForTheLockLeavesNothingForGood) {
    writeBytes(name, "old");
    fill(2);
    int holder = holdByteLock(name);
    ASSERT_GE(holder, 0);
    pid_t child = startSaver(obj, name, GetParam(), 1000);
    // Wait until the child holds its temporary file.
    std::string temporary = dir.path() + "/#";
    auto holdsUnnamed = [&] {
        std::string fds = "/proc/" + std::to_string(child) + "/fd/";
        for (int fd = 3; fd < 64; ++fd) {
            char link[4096] = {};
            ssize_t got = readlink((fds + std::to_string(fd)).c_str(), link, sizeof link - 1);
            if (got > 0 && std::string(link).rfind(temporary, 0) == 0 &&
                std::string(link).ends_with(" (deleted)"))
                return true;
        }
        return false;
    };
    bool held = await([&] { return GetParam() ? holdsUnnamed() : !temporariesOf(dir).empty(); });
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    close(holder);
    ASSERT_TRUE(held);
    EXPECT_EQ(readBytes(name), "old");
    EXPECT_EQ(temporariesOf(dir).size(), GetParam() ? 0u : 1u);
    ASSERT_EQ(obj.save(name), 1);
    EXPECT_EQ(dir.names(), std::set<std::string>{"p.xml"});
}

// A save removes the abandoned temporary files of its target (one planted,
// one left by a killed save), but not one that a live save of another
// process holds, nor names that are not a temporary file of its target.
TEST(SaveSweep, RemovesAbandonedTemporariesOfItsTargetAlone) {
    TempDir dir;
    std::string name = dir.file("p.xml");
    FileObject obj;
    ASSERT_EQ(obj.set("a", "1"), 1);
    writeBytes(name, "old");
    const std::set<std::string> others = {
        ".p.xml.tmp", ".p.xml.0123456789ABCDEF.tmp", ".p.xml.0123456789abcde.tmp",
        "p.xml.0123456789abcdef.tmp", ".q.xml.0123456789abcdef.tmp", ".p.xml.0123456789abcdef.tmpx"};
    for (const std::string &other : others)
        writeBytes(dir.file(other), "keep");

    int holder = holdByteLock(name);
    ASSERT_GE(holder, 0);
    // A live save waits for the lock with its temporary file; another is
    // killed while it waits; then an abandoned file is planted.
    pid_t live = startSaver(obj, name, false, 300);
    ASSERT_TRUE(await([&] { return temporariesOf(dir).size() == 1; }));
    const std::string liveTemporary = *temporariesOf(dir).begin();
    pid_t killed = startSaver(obj, name, false, 1000);
    ASSERT_TRUE(await([&] { return temporariesOf(dir).size() == 2; }));
    kill(killed, SIGKILL);
    waitpid(killed, nullptr, 0);
    writeBytes(dir.file(".p.xml.0123456789abcdef.tmp"), "abandoned");
    ASSERT_EQ(temporariesOf(dir).size(), 3u);

    zrOsSetUnnamedTemporaries(false);
    zrOsSetLockRetryInterval(1);
    ASSERT_EQ(obj.save(dir.file("p.xml")), 1); // gives up the lock after ten tries
    zrOsSetLockRetryInterval(1000);
    zrOsSetUnnamedTemporaries(true);
    EXPECT_EQ(temporariesOf(dir), std::set<std::string>{liveTemporary});
    close(holder);
    EXPECT_EQ(exitOf(live), 1);
    std::set<std::string> expected = others;
    expected.insert("p.xml");
    EXPECT_EQ(dir.names(), expected);
    EXPECT_EQ(readBytes(name), propertyFile(itemLine("a", "1")));
    for (const std::string &other : others)
        EXPECT_EQ(readBytes(dir.file(other)), "keep");
}

// ---- Saves in place ---------------------------------------------------------

namespace {

// Clears the capabilities by which a privileged process writes into a
// folder that its permissions close; false when that cannot be done.
bool dropFolderOverride() {
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    data[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_FOWNER));
    return syscall(SYS_capset, &header, data) == 0;
}

// Why the folder takes no temporary file.
enum class Refusal { ClosedFolder, LongName };

} // namespace

// In a folder that takes no new file, a save that the file size limit stops
// fails and leaves the old 25 KB file whole, whichever way the content was
// gathered; within the limit, the file is rewritten in place, longer or
// shorter than before.
TEST_P(SaveFailure, InPlaceSaveChangesNothingUntilItsRoomIsSecured) {
    struct Case {
        Refusal refusal;
        int items;     // of the new tree
        rlim_t limit;  // the child's file size limit
        bool saved;
    } cases[] = {
        {Refusal::ClosedFolder, 300, 16384, false},       {Refusal::LongName, 300, 16384, false},
        {Refusal::ClosedFolder, 300, RLIM_INFINITY, true}, {Refusal::LongName, 3, RLIM_INFINITY, true},
        {Refusal::ClosedFolder, 3, 16384, true},
    };
    std::string old = propertyFile("");
    while (old.size() < 25685)
        old += "<!-- old content -->\r\n";
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.refusal) * 1000 + c.items);
        FileObject tree;
        for (int i = 0; i < c.items; ++i)
            tree.set("item" + std::to_string(i), std::string(100, 'x'));
        ASSERT_EQ(tree.save(dir.file("expected")), 1);
        const std::string expected = readBytes(dir.file("expected"));
        unlink(dir.file("expected").c_str());
        std::string target = c.refusal == Refusal::LongName ? dir.file(std::string(250, 'n')) : name;
        writeBytes(target, old);
        ino_t inode = 0;
        {
            struct stat info = {};
            stat(target.c_str(), &info);
            inode = info.st_ino;
        }
        if (c.refusal == Refusal::ClosedFolder)
            chmod(dir.path().c_str(), 0555);
        int result = inChild([&] {
            zrOsSetUnnamedTemporaries(GetParam());
            if (c.refusal == Refusal::ClosedFolder &&
                (!dropFolderOverride() || close(open(dir.file("probe").c_str(), O_CREAT | O_WRONLY, 0600)) == 0))
                return 77;
            signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit = {};
            getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = c.limit;
            setrlimit(RLIMIT_FSIZE, &limit);
            return tree.save(target);
        });
        chmod(dir.path().c_str(), 0700);
        if (result == 77)
            GTEST_SKIP() << "the folder cannot be closed to this process";
        EXPECT_EQ(result, c.saved ? 1 : 0);
        EXPECT_EQ(readBytes(target), c.saved ? expected : old);
        struct stat info = {};
        stat(target.c_str(), &info);
        EXPECT_EQ(info.st_ino, inode); // rewritten, never replaced
        EXPECT_EQ(dir.names().size(), 1u);
        unlink(target.c_str());
    }
}
