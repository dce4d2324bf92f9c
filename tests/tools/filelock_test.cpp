// filelock_test.cpp - zr::FileLock: where the lock is held, shared and
// exclusive holders, the bounded wait, and a read-modify-write by many
// processes that keeps every change.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "tools/tool_fixture.h"
#include "zrpropfile_lock.hpp"

#ifndef _WIN32
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

using namespace std::chrono_literals;
using zr::FileLock;
using zr::LockMode;
using zr::LockStatus;

// Gives each test a property file name in a folder of its own. The lock holders that the tests set
// against each other are mostly FileLock objects of one process, so the lock has to exclude a
// second object as well as a second process.
class FileLockTest : public ::testing::Test {
protected:
    TempDir dir;
    // Initialised from dir, so it must stay declared after it. Only the name is made here; a test
    // that needs content writes it.
    std::string file = dir.file("settings.xml");

    // Whether a second holder could take the lock in `mode` at once.
    bool othersMayTake(LockMode mode) {
        // The wait of 0 ms makes a refusal come at once. The FileLock is a temporary that ends
        // with this statement, so a granted probe leaves nothing held for the next one.
        return FileLock::acquire(file, mode, 0ms).locked();
    }
};

TEST_F(FileLockTest, IsHeldOnAHiddenLockFileBesideThePropertyFile) {
    FileLock lock = FileLock::acquire(file, LockMode::Exclusive);
    ASSERT_TRUE(lock.locked()) << lock.message();
    EXPECT_EQ(lock.path(), dir.file(".settings.xml.lock"));
    EXPECT_TRUE(std::filesystem::exists(lock.path()));
    EXPECT_FALSE(std::filesystem::exists(file)) << "the property file is not created";
    EXPECT_TRUE(lock.message().empty());
}

TEST_F(FileLockTest, ReadersShareItAndAWriterHoldsItAlone) {
    struct Case {
        LockMode held, asked;
        bool granted;
    } cases[] = {
        {LockMode::Shared, LockMode::Shared, true},
        {LockMode::Shared, LockMode::Exclusive, false},
        {LockMode::Exclusive, LockMode::Shared, false},
        {LockMode::Exclusive, LockMode::Exclusive, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.held) * 2 + static_cast<int>(c.asked));
        FileLock held = FileLock::acquire(file, c.held);
        ASSERT_TRUE(held.locked()) << held.message();
        EXPECT_EQ(othersMayTake(c.asked), c.granted);
        held.release();
        // The same request as before, now granted in all four rows: the refusals came from the
        // hold itself and not from the lock file, which may stay behind.
        EXPECT_TRUE(othersMayTake(c.asked)) << "released";
    }
}

TEST_F(FileLockTest, AWaitThatLastsTooLongEndsWithAMessage) {
    FileLock held = FileLock::acquire(file, LockMode::Exclusive);
    ASSERT_TRUE(held.locked());
    // The 120 ms show up in the message below as "0.1 s", with one decimal.
    FileLock late = FileLock::acquire(file, LockMode::Exclusive, 120ms);
    EXPECT_EQ(late.status(), LockStatus::TimedOut);
    EXPECT_FALSE(late.locked());
    EXPECT_EQ(late.message(), "'" + file +
                                  "' is being changed by another program: gave up after 0.1 s "
                                  "waiting for its lock (" +
                                  dir.file(".settings.xml.lock") + ")");
    EXPECT_TRUE(late.path().empty());
}

TEST_F(FileLockTest, MovesAndDestructionHandTheHoldOnOrLetItGo) {
    {
        FileLock first = FileLock::acquire(file, LockMode::Exclusive);
        FileLock moved = std::move(first);
        EXPECT_TRUE(moved.locked());
        EXPECT_TRUE(first.path().empty());
        // Assigning to the moved-from lock must not release what it held before: the hold now
        // belongs to moved, and ends only with the block.
        first = FileLock();
        EXPECT_FALSE(othersMayTake(LockMode::Shared)) << "still held by the moved-to lock";
    }
    EXPECT_TRUE(othersMayTake(LockMode::Exclusive));
}

TEST_F(FileLockTest, AMissingFolderHoldsNothingAndLeavesTheReasonToTheSave) {
    FileLock lock = FileLock::acquire(dir.file("no/such/folder/settings.xml"), LockMode::Exclusive);
    // A missing folder counts as locked, with an empty path as the only sign that no lock file is
    // held. A caller that checks locked() alone goes on to its save, which then reports the
    // folder.
    EXPECT_TRUE(lock.locked());
    EXPECT_TRUE(lock.path().empty());
}

#ifndef _WIN32

TEST_F(FileLockTest, AnUnusableLockFileIsAFailureWithTheSystemsReason) {
    // A link to itself, which no open can follow.
    std::filesystem::create_symlink(".settings.xml.lock", dir.file(".settings.xml.lock"));
    FileLock lock = FileLock::acquire(file, LockMode::Exclusive);
    EXPECT_EQ(lock.status(), LockStatus::Failed);
    // Only the start of the message is compared, since the reason after the colon is the system's
    // own wording.
    EXPECT_NE(lock.message().find("cannot lock '" + file + "': "), std::string::npos)
        << lock.message();
}

// Runs `body` in a child process and gives its exit status.
template <typename Body> int inChild(Body body) {
    // The child leaves through _exit, so neither the fixture's destructors nor any exit handlers
    // run in it, and the parent's temporary folder stays in place. Test failures recorded in the
    // child are lost too: only the exit status comes back.
    pid_t child = fork();
    if (child == 0)
        _exit(body());
    int status = -1;
    waitpid(child, &status, 0);
    // A child ended by a signal gives -1, which is none of the statuses 0, 1 and 77 that the
    // caller's body returns.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(FileLockTest, ProcessesThatEditUnderItKeepEveryChange) {
    writeBytes(file, "0");
    constexpr int kProcesses = 16, kRounds = 20;
    EXPECT_TRUE(inProcesses(kProcesses, [&](int) {
        for (int round = 0; round < kRounds; ++round) {
            FileLock lock = FileLock::acquire(file, LockMode::Exclusive, 30s);
            if (!lock.locked())
                return 1;
            int count = std::stoi(readBytes(file));
            // Lets other processes run between the read and the write. Without a working lock two
            // of them would read the same count and one increment would be lost. The lock is held
            // until the end of the round's block.
            sched_yield();
            writeBytes(file, std::to_string(count + 1));
        }
        return 0;
    }));
    // 16 processes of 20 rounds give 320; each lost change would lower the number.
    EXPECT_EQ(readBytes(file), std::to_string(kProcesses * kRounds));
}

// In a mount namespace of its own, makes the folder read-only.  Exit
// status 77: no namespace or mount could be had.
TEST_F(FileLockTest, AFolderThatTakesNoNewFileLocksThePropertyFileItself) {
    writeBytes(file, "content");
    std::string folder = std::filesystem::path(file).parent_path();
    int result = inChild([&] {
        // The order matters. The new namespace comes first, then "/" is made private so that no
        // later mount spreads outside it. The folder is bound onto itself to become a mount point,
        // and only a remount can then make that bind read-only. The first step that fails ends the
        // chain.
        bool readOnly = unshare(CLONE_NEWNS) == 0 &&
                        mount(nullptr, "/", "none", MS_REC | MS_PRIVATE, nullptr) == 0 &&
                        mount(folder.c_str(), folder.c_str(), "none", MS_BIND, nullptr) == 0 &&
                        mount(nullptr, folder.c_str(), "none", MS_BIND | MS_REMOUNT | MS_RDONLY,
                              nullptr) == 0;
        if (!readOnly)
            return 77;
        FileLock lock = FileLock::acquire(file, LockMode::Exclusive);
        FileLock other = FileLock::acquire(file, LockMode::Shared, 0ms);
        // With no lock file possible and no property file to lock instead, this counts as locked
        // with an empty path, as for a missing folder.
        FileLock missing = FileLock::acquire(folder + "/missing.xml", LockMode::Exclusive);
        bool ok = lock.locked() && lock.path() == file && other.status() == LockStatus::TimedOut &&
                  missing.locked() && missing.path().empty() &&
                  !std::filesystem::exists(folder + "/.settings.xml.lock");
        return ok ? 0 : 1;
    });
    // The skip is decided here because a skip inside the child would never reach the parent's test
    // run.
    if (result == 77)
        GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(result, 0);
}

#endif

} // namespace
