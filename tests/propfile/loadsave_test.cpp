// loadsave_test.cpp - load, save and save on close through the call entry,
// on real files in a temporary folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "base/mem.h"
#include "platform/file.h"
#include "platform/posix/closer.h"
#include "propfile/file_fixture.h"
#include "support/syslib_capture.h"

namespace {

// The byte-for-byte content expected after fillTwoItems and a save in 8-bit form, so the order of
// the two lines matters.
const std::string twoItems = propertyFile(itemLine("a", "1") + itemLine("b", "two"));

// The UTF-16 form of an 8-bit property file: the mark, then each byte as
// one little-endian unit.
std::string utf16Form(const std::string &bytes) {
    // The letter a (61) becomes 61 00. The zero byte is appended as a single char because a string
    // literal holding it would add nothing.
    std::string out = "\xff\xfe";
    for (char c : bytes) {
        out += c;
        out += '\0';
    }
    return out;
}

// The permission bits of a file.
mode_t modeOf(const std::string &path) {
    struct stat info = {};
    // The result is not looked at: a missing file leaves info zeroed and gives mode 0, which no
    // expected value here equals.
    stat(path.c_str(), &info);
    // Cuts off the file type bits, so that the result compares directly with a value such as 0640.
    return info.st_mode & 07777;
}

// The inode number of a file: a replaced file gets a new one, a file
// rewritten in place keeps its own.
ino_t inodeOf(const std::string &path) {
    struct stat info = {};
    stat(path.c_str(), &info);
    return info.st_ino;
}

// Members are destroyed in reverse order: obj goes first, so a save on close still finds its
// folder and its report is still captured.
class LoadSave : public ::testing::Test {
protected:
    // Gives obj the items a = "1" and b = "two".
    void fillTwoItems() {
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_EQ(obj.set("a", "1"), 1);
        ASSERT_EQ(obj.set("b", "two"), 1);
    }
    void expectReport(uint32_t code, const std::string &text) {
        // Stops here when nothing was captured, so that last() is not asked of an empty capture.
        // Only the latest report is compared; tests that must tell it from an earlier one clear
        // the capture first.
        ASSERT_GT(capture.count(), 0u);
        EXPECT_EQ(capture.last().code, code);
        EXPECT_EQ(capture.last().text, "[zrpropfile] " + text);
    }

    TempDir dir;
    SysLibCapture capture;
    FileObject obj;
};

} // namespace

TEST_F(LoadSave, SavesAndLoadsInBothFormsThroughBothNameForms) {
    // The value 2 shows that each nonzero wideForm tried selects the 16-bit form, not 1 alone.
    struct Case {
        int32_t wideForm;
        bool eightBitName;
    } cases[] = {{0, false}, {1, false}, {2, false}, {0, true}, {1, true}, {2, true}};
    fillTwoItems();
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(n);
        std::string name = dir.file("f" + std::to_string(n++) + ".xml");
        // The save of the round before has cleared the flag; setting it again makes the check for
        // 0 below say something about this save.
        obj.file()->modified = 1;
        ASSERT_EQ(c.eightBitName ? obj.saveA(name, c.wideForm) : obj.save(name, c.wideForm), 1);
        EXPECT_EQ(readBytes(name), c.wideForm ? utf16Form(twoItems) : twoItems);
        EXPECT_EQ(obj.file()->modified, 0);

        FileObject loaded;
        // An item that the file lacks: the list "a\nb" below then proves that a load replaces the
        // tree instead of adding to it.
        loaded.set("stale", "x");
        ASSERT_EQ(c.eightBitName ? loaded.loadA(name) : loaded.load(name), 1);
        EXPECT_EQ(loaded.list(), "a\nb");
        EXPECT_EQ(loaded.get("b"), "two");
        EXPECT_EQ(loaded.file()->modified, 0);
        // The object keeps its name in 16-bit units, also when the load was given an 8-bit one.
        EXPECT_EQ(loaded.fileName(), wide(name));
    }
    EXPECT_EQ(obj.fileName(), u"<null>"); // saving never names the object
    EXPECT_EQ(capture.count(), 0u);
}

TEST_F(LoadSave, MissingFileEmptiesTheTreeAndKeepsItsName) {
    fillTwoItems();
    std::string name = dir.file("missing.xml");
    EXPECT_EQ(obj.load(name), 0);
    expectReport(ZRPF_ERR_LOAD, "(load '" + name + "'?)");
    EXPECT_EQ(obj.list(), "");
    EXPECT_EQ(obj.fileName(), wide(name));
    // The flag was raised by filling the object, and the failed load does not clear it although
    // the tree is now empty.
    EXPECT_EQ(obj.file()->modified, 1);
    EXPECT_FALSE(exists(name));
}

TEST_F(LoadSave, RefusedContentKeepsItemsReadSoFarAndModified) {
    std::string name = dir.file("bad.xml");
    // The second item carries an attribute that the reader refuses. Reading stops there, so a is
    // kept and the well-formed c after it is never reached.
    writeBytes(name, propertyFile(itemLine("a", "1") + "   <b other=\"x\"/>\r\n" + itemLine("c", "3")));
    // Both starting values are tried because a failed load that set the flag to a fixed value
    // would pass with one of them.
    for (uint8_t modified : {0, 1}) {
        obj.file()->modified = modified;
        EXPECT_EQ(obj.load(name), 0);
        expectReport(ZRPF_ERR_LOAD, "(load '" + name + "'?)");
        EXPECT_EQ(obj.list(), "a");
        EXPECT_EQ(obj.get("a"), "1");
        EXPECT_EQ(obj.file()->modified, modified);
        EXPECT_EQ(obj.fileName(), wide(name));
    }
}

TEST_F(LoadSave, EmptyNameFailsBothOpens) {
    fillTwoItems();
    EXPECT_EQ(obj.save(""), 0);
    expectReport(ZRPF_ERR_SAVE, "(save ''?)");
    EXPECT_EQ(obj.file()->modified, 1);
    EXPECT_EQ(obj.loadA(""), 0);
    expectReport(ZRPF_ERR_LOAD, "(load ''?)");
    // Before this the object had no name and would give "<null>"; even a failed load with an empty
    // name replaces that.
    EXPECT_EQ(obj.fileName(), u"");
}

TEST_F(LoadSave, RefusesNullRecordsAndNames) {
    zrLoadRequest load = {nullptr};
    zrLoadRequestA loadA = {nullptr};
    zrSaveRequest save = {nullptr, 0};
    zrSaveRequestA saveA = {nullptr, 1};
    // In the 8-bit calls a null record has a text of its own, "(!ptr)", while a null name inside
    // the record gives the same text as the wide calls.
    struct Case {
        uint32_t code;
        void *param;
        const char *text;
    } cases[] = {
        {ZRPF_LOAD, nullptr, "(!ptr || !filename)"},   {ZRPF_LOAD, &load, "(!ptr || !filename)"},
        {ZRPF_SAVE, nullptr, "(!ptr || !filename)"},   {ZRPF_SAVE, &save, "(!ptr || !filename)"},
        {ZRPF_LOAD_A, nullptr, "(!ptr)"},              {ZRPF_SAVE_A, nullptr, "(!ptr)"},
        {ZRPF_LOAD_A, &loadA, "(!ptr || !filename)"}, {ZRPF_SAVE_A, &saveA, "(!ptr || !filename)"},
    };
    // Gives the object something to lose: the checks after the loop show that a refused call
    // touches neither the items, the name nor the flag.
    fillTwoItems();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(obj.call(c.code, c.param), 0);
        expectReport(ZR_STATUS_INVALID, c.text);
    }
    EXPECT_EQ(obj.list(), "a\nb");
    EXPECT_EQ(obj.fileName(), u"<null>");
    EXPECT_EQ(obj.file()->modified, 1);
}

TEST_F(LoadSave, NameOpensThroughItsNormalisedForm) {
    // The environment belongs to the whole process, so the variable is removed again at the end of
    // the test.
    setenv("ZRTEST_DIR", dir.path().c_str(), 1);
    fillTwoItems();
    struct Case {
        std::string given, file;
    } cases[] = {
        {"%ZRTEST_DIR%/x.xml", "x.xml"},
        {"%ZRTEST_DIR%\\sub...\\..\\y.xml", "y.xml"}, // "sub..." is no folder, "sub.." is none either
        {dir.path() + "//z.xml/", "z.xml"},
    };
    mkdir(dir.file("sub..").c_str(), 0700);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.given);
        ASSERT_EQ(obj.save(c.given), 1);
        // Read through the plain path, which shows where the given name led: variable replaced,
        // backslashes taken as separators, the step to the parent folder resolved, doubled and
        // trailing slashes dropped.
        EXPECT_EQ(readBytes(dir.file(c.file)), twoItems);
        FileObject loaded;
        ASSERT_EQ(loaded.load(c.given), 1);
        EXPECT_EQ(loaded.get("a"), "1");
        // The object remembers the name as it was given, not the normalised form that opened the
        // file.
        EXPECT_EQ(loaded.fileName(), wide(c.given));
    }
    rmdir(dir.file("sub..").c_str());
    // A save that took the variable literally could have left a folder of that name in the working
    // folder.
    EXPECT_FALSE(exists("%ZRTEST_DIR%"));
    EXPECT_EQ(capture.count(), 0u);
    unsetenv("ZRTEST_DIR");
}

TEST_F(LoadSave, SaveToAnotherNameKeepsTheLoadedName) {
    std::string first = dir.file("first.xml"), second = dir.file("second.xml");
    writeBytes(first, twoItems);
    ASSERT_EQ(obj.load(first), 1);
    ASSERT_EQ(obj.set("c", "3"), 1);
    ASSERT_EQ(obj.save(second), 1);
    EXPECT_EQ(obj.fileName(), wide(first));
    // The added item went to the second file only; the loaded file still has its two items.
    EXPECT_EQ(readBytes(first), twoItems);
}

// ---- The byte lock ------------------------------------------------------------

namespace {

constexpr long kWaitsUntilGivingUp = 9; // ten attempts, a pause between two
// Where the holder lets go: room enough for it to do so before the attempts
// run out, also on a loaded machine.
constexpr long kPatientRetry = 40;

// Waits until a transfer has paused for the lock at least `waits` times.
void awaitLockWaits(long waits) {
    // There is no time limit, so call this only where a transfer is sure to meet a held lock. The
    // counter keeps growing over the whole process; pass the value read beforehand plus the waits
    // wanted.
    while (zrOsLockWaits() < waits)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Adds a file with two items that a test can lock, and a short retry interval. The interval is
// shared by the whole process, so TearDown puts back 1000 ms for the tests that follow.
class ByteLock : public LoadSave {
protected:
    void SetUp() override {
        // At 2 ms, giving up after nine pauses costs about 18 ms instead of 9 seconds.
        zrOsSetLockRetryInterval(2);
        writeBytes(name, twoItems);
    }
    void TearDown() override { zrOsSetLockRetryInterval(1000); }

    std::string name = dir.file("p.xml");
};

} // namespace

TEST_F(ByteLock, TransferGoesOnWithoutALockNeverGiven) {
    int holder = holdByteLock(name);
    ASSERT_GE(holder, 0);
    long before = zrOsLockWaits();
    ASSERT_EQ(obj.load(name), 1);
    // Exactly nine pauses mean that all ten attempts failed and the load then read the file
    // without the lock.
    EXPECT_EQ(zrOsLockWaits() - before, kWaitsUntilGivingUp);
    ASSERT_EQ(obj.set("c", "3"), 1);
    ASSERT_EQ(obj.save(name), 1);
    // The count runs on from the same starting value, so nine pauses of the load and nine of the
    // save make 18.
    EXPECT_EQ(zrOsLockWaits() - before, 2 * kWaitsUntilGivingUp);
    EXPECT_EQ(readBytes(name), propertyFile(itemLine("a", "1") + itemLine("b", "two") +
                                            itemLine("c", "3")));
    close(holder);
    EXPECT_EQ(capture.count(), 0u);
}

TEST_F(ByteLock, SaveOfAnotherObjectWaitsForTheLockThenGoesOn) {
    // Nine pauses of 40 ms leave the holder about 360 ms to let go before the save would go on
    // without the lock.
    zrOsSetLockRetryInterval(kPatientRetry);
    int holder = holdByteLock(name);
    ASSERT_GE(holder, 0);
    fillTwoItems();
    ASSERT_EQ(obj.set("c", "3"), 1);
    long before = zrOsLockWaits();
    // Starts at -1, which is neither result of a save, and is atomic because the other thread
    // writes it.
    std::atomic<int32_t> saved{-1};
    std::thread saver([&] { saved = obj.save(name); });
    // One counted pause proves that the save has met the lock, so the file read next shows its
    // state during the wait.
    awaitLockWaits(before + 1);
    EXPECT_EQ(readBytes(name), twoItems); // nothing replaced while it waits
    close(holder);
    saver.join();
    EXPECT_EQ(saved, 1);
    // Fewer than nine pauses show that the save got the lock once it was free, rather than running
    // out of attempts.
    EXPECT_LT(zrOsLockWaits() - before, kWaitsUntilGivingUp);
    EXPECT_EQ(obj.get("c"), "3");
    EXPECT_NE(readBytes(name).find(itemLine("c", "3")), std::string::npos);
}

TEST_F(ByteLock, LoadWaitsForTheLockOfAnotherProcess) {
    zrOsSetLockRetryInterval(kPatientRetry);
    // One pipe for each direction: the child reports on the second whether it has the lock, then
    // blocks on the first until the parent writes a byte.
    int toChild[2], fromChild[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(fromChild), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) { // holds the lock until told to let go (or the parent ends)
        // While the child kept this write end open, its own read below could not see the end of
        // the pipe if the parent died.
        close(toChild[1]);
        char go = holdByteLock(name) >= 0 ? 'L' : 'F';
        (void)!write(fromChild[1], &go, 1);
        (void)!read(toChild[0], &go, 1);
        // Leaves without running destructors, so the child's copy of the fixture does not remove
        // the folder that the parent still uses. The lock goes with the process.
        _exit(0);
    }
    close(toChild[0]);
    // With the parent's write end closed, a child that dies early makes the read below return 0
    // instead of blocking for ever.
    close(fromChild[1]);
    char state = 0;
    ASSERT_EQ(read(fromChild[0], &state, 1), 1);
    ASSERT_EQ(state, 'L');
    long before = zrOsLockWaits();
    // The load blocks this thread, so a second one must tell the child to let go, and only after
    // the load has been seen to wait.
    std::thread release([&] {
        awaitLockWaits(before + 1);
        (void)!write(toChild[1], "x", 1);
    });
    EXPECT_EQ(obj.load(name), 1);
    release.join();
    EXPECT_LT(zrOsLockWaits() - before, kWaitsUntilGivingUp);
    EXPECT_EQ(obj.list(), "a\nb");
    int status = 0;
    waitpid(child, &status, 0);
    close(toChild[1]);
    close(fromChild[0]);
}

// ---- Save on close ----------------------------------------------------------

TEST_F(LoadSave, CloseWithoutLoadedNameWritesNothing) {
    // The switch is on and the items below change the object, so the lack of a name is all that
    // holds the save back.
    obj.autosave();
    fillTwoItems();
    obj.destroy();
    EXPECT_TRUE(dir.names().empty());
    EXPECT_EQ(capture.count(), 0u);
}

TEST_F(LoadSave, CloseRewritesChangedLoadedFileIn8BitForm) {
    std::string name = dir.file("p.xml");
    // The file starts in the 16-bit form, so finding the 8-bit twoItems afterwards shows that the
    // close does not keep the form it loaded.
    writeBytes(name, utf16Form(propertyFile(itemLine("a", "1"))));
    ASSERT_EQ(obj.load(name), 1);
    obj.autosave();
    ASSERT_EQ(obj.set("b", "two"), 1);
    // Destroyed by hand, so that the file can be examined while the folder still exists.
    obj.destroy();
    EXPECT_EQ(readBytes(name), twoItems);
    EXPECT_EQ(dir.names(), std::set<std::string>{"p.xml"});
}

TEST_F(LoadSave, CloseLeavesTheFileWithoutSwitchChangeOrAfterASave) {
    std::string name = dir.file("p.xml"), other = dir.file("other.xml");
    const std::string original = propertyFile(itemLine("a", "1"));
    enum Step : int { Autosave = 1, Change = 2, SaveElsewhere = 4 };
    // Each set lacks one condition for a save on close: Autosave alone has no change, Change alone
    // has no switch, and in the sum of all three (7) the save elsewhere has already cleared the
    // change.
    const int stepSets[] = {Autosave, Change, Autosave | Change | SaveElsewhere};
    for (int steps : stepSets) {
        SCOPED_TRACE(steps);
        writeBytes(name, original);
        FileObject object;
        ASSERT_EQ(object.load(name), 1);
        if (steps & Autosave)
            object.autosave();
        if (steps & Change) {
            ASSERT_EQ(object.set("b", "two"), 1);
        }
        if (steps & SaveElsewhere) {
            ASSERT_EQ(object.save(other), 1);
            EXPECT_EQ(object.fileName(), wide(name));
        }
        object.destroy();
        EXPECT_EQ(readBytes(name), original);
    }
}

TEST_F(LoadSave, CloseAfterFailedLoadSavesToItsName) {
    std::string name = dir.file("new.xml");
    // The load fails but leaves its name on the object, and that name is what the close uses to
    // create the file.
    EXPECT_EQ(obj.load(name), 0);
    obj.autosave();
    fillTwoItems();
    obj.destroy();
    EXPECT_EQ(readBytes(name), twoItems);
}

TEST_F(LoadSave, FailedCloseSaveIsReportedAndDestructionGoesOn) {
    std::string sub = dir.file("sub"), name = sub + "/p.xml";
    mkdir(sub.c_str(), 0700);
    writeBytes(name, twoItems);
    // Taken before the inner block, so that the object's own memory is not in the count and must
    // all be back at the end.
    long before = zrMemLiveBlocks();
    {
        FileObject object;
        ASSERT_EQ(object.load(name), 1);
        object.autosave();
        ASSERT_EQ(object.set("c", "3"), 1);
        // With file and folder both gone, the save on close can neither open the old file nor
        // create a new one.
        unlink(name.c_str());
        rmdir(sub.c_str());
        // Drops earlier reports, so that the one checked below can only come from the end of the
        // object's life.
        capture.clear();
    }
    expectReport(ZRPF_ERR_SAVE, "(save '" + name + "'?)");
    EXPECT_EQ(zrMemLiveBlocks(), before);
}

// ---- Replacing the file -----------------------------------------------------

TEST_F(LoadSave, SaveFailingInTheTreeLeavesTheOldFile) {
    std::string bad = dir.file("bad.xml"), name = dir.file("p.xml");
    // A tag whose attribute has no value loads as an item without a name,
    // which the save reaches after writing the items before it.
    writeBytes(bad, propertyFile(itemLine("a", "1") + "   <a value=>\r\n   </a>\r\n"));
    ASSERT_EQ(obj.load(bad), 1);
    // Makes sure that the tree really has the nameless second item; without it the saves below
    // would have no reason to fail.
    ASSERT_EQ(obj.file()->tree.root.count, 2);
    ASSERT_EQ(obj.file()->tree.root.children[1]->name, nullptr);
    writeBytes(name, twoItems);
    // Each form must fail without harm: the target keeps its old bytes and the folder gains no
    // temporary file.
    for (int32_t wideForm : {0, 1}) {
        EXPECT_EQ(obj.save(name, wideForm), 0);
        expectReport(ZRPF_ERR_SAVE, "(save '" + name + "'?)");
        EXPECT_EQ(readBytes(name), twoItems);
        EXPECT_EQ(dir.names(), (std::set<std::string>{"bad.xml", "p.xml"}));
    }
}

// A failed allocation anywhere fails the save with the old file intact, or
// is got round (the second open through the normalised name); never a
// truncated file or a temporary one left behind.
TEST_F(LoadSave, EveryFailedAllocationLeavesTheOldOrTheNewFile) {
    std::string name = dir.file("p.xml");
    const std::string original = propertyFile(itemLine("old", "0"));
    fillTwoItems();
    // Counted after filling, so each round must return to exactly this number, whether its save
    // succeeds or fails.
    long before = zrMemLiveBlocks();
    int failures = 0;
    // Each round moves the failing allocation one further on. The loop has no bound of its own: it
    // ends with the first round in which no failure was injected.
    for (long k = 0;; ++k) {
        SCOPED_TRACE(k);
        writeBytes(name, original);
        ino_t oldInode = inodeOf(name);
        obj.file()->modified = 1;
        capture.clear();
        zrMemFaultConfig(k, 1);
        int32_t saved = obj.save(name);
        // Read before the faults are switched off, which in turn must happen before the checks
        // below.
        bool injected = zrMemFaultsInjected() > 0;
        zrMemFaultConfig(0, 0);
        EXPECT_EQ(dir.names(), std::set<std::string>{"p.xml"});
        EXPECT_EQ(zrMemLiveBlocks(), before);
        if (saved) {
            EXPECT_EQ(readBytes(name), twoItems);
            // A changed inode tells a replacement from a rewrite, which equal content alone could
            // not.
            EXPECT_NE(inodeOf(name), oldInode); // replaced, never rewritten in place
            EXPECT_EQ(obj.file()->modified, 0);
        } else {
            ++failures;
            // Without a copy of the name the save reports 12 alone.
            if (capture.last().code == ZR_STATUS_NO_MEMORY)
                EXPECT_EQ(capture.last().text, "[zrpropfile]");
            else
                expectReport(ZRPF_ERR_SAVE, "(save '" + name + "'?)");
            EXPECT_EQ(readBytes(name), original);
            EXPECT_EQ(obj.file()->modified, 1);
        }
        // The save needed fewer allocations than k reaches, so nothing was disturbed and it has to
        // succeed.
        if (!injected) {
            EXPECT_EQ(saved, 1);
            break;
        }
    }
    // Guards against an empty proof, in which no injected failure ever reached the save.
    EXPECT_GT(failures, 0);
}

TEST_F(LoadSave, ReplacedFileKeepsItsPermissionBits) {
    std::string name = dir.file("p.xml"), fresh = dir.file("fresh.xml");
    writeBytes(name, "old");
    chmod(name.c_str(), 0640);
    fillTwoItems();
    ASSERT_EQ(obj.save(name), 1);
    EXPECT_EQ(modeOf(name), 0640u);
    EXPECT_EQ(readBytes(name), twoItems);

    // A new file gets 0666 less the mask: 0666 without 027 is 0640. The mask is shared by the
    // whole process, so the save is checked with EXPECT, which lets the test go on and restore it.
    mode_t mask = umask(027);
    EXPECT_EQ(obj.save(fresh), 1);
    umask(mask);
    EXPECT_EQ(modeOf(fresh), 0640u);
}

// The process's descriptors of files in folder that no name leads to.
int descriptorsOfRemovedFiles(const std::string &folder) {
    int found = 0;
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        // A descriptor can be gone by the time its link is read; with an error code that gives an
        // empty target, which is not counted, instead of an exception.
        std::error_code failed;
        std::string target = std::filesystem::read_symlink(entry.path(), failed).string();
        // Linux appends " (deleted)" to the link of an open file without a name. The slash after
        // the folder keeps out folders whose names merely begin alike.
        found += target.rfind(folder + "/", 0) == 0 && target.ends_with(" (deleted)");
    }
    return found;
}

// The old file's last descriptor is closed after the save returns, off the
// caller's path, but it is closed: many saves keep nothing of the files
// they replaced.
TEST_F(LoadSave, ReplacedFilesAreLetGo) {
    std::string name = dir.file("r.xml");
    fillTwoItems();
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(obj.save(name, i & 1), 1);
    // Without this wait the count below could still find old files whose closing is pending. The
    // first save creates the file, the other 99 each replace one.
    zrOsWaitForCloses();
    EXPECT_EQ(descriptorsOfRemovedFiles(dir.path()), 0);
    EXPECT_EQ(dir.names(), std::set<std::string>{"r.xml"});
}

TEST_F(LoadSave, SaveThroughALinkReplacesTheLinkedFile) {
    std::string real = dir.file("real.xml"), link = dir.file("link.xml");
    writeBytes(real, "old");
    // The link's text is relative and is resolved from the folder of the link, not from the
    // working folder.
    ASSERT_EQ(symlink("real.xml", link.c_str()), 0);
    fillTwoItems();
    ASSERT_EQ(obj.save(link), 1);
    struct stat info = {};
    // lstat looks at the link itself; stat would follow it and could not show that the link
    // survived.
    ASSERT_EQ(lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(readBytes(real), twoItems);
    EXPECT_EQ(dir.names(), (std::set<std::string>{"link.xml", "real.xml"}));
}

// In a mount namespace of its own, binds `source` onto `target` and saves
// obj to target.  The exit status: 0 saved, 1 failed, 77 no namespace or
// mount could be had (no privilege).
int saveOntoMountPoint(const FileObject &obj, const std::string &source,
                       const std::string &target) {
    pid_t child = fork();
    if (child == 0) {
        // The order matters: the child first gets its own namespace, then makes every mount in it
        // private so that the bind does not spread back to the parent's, and only then binds.
        bool bound = unshare(CLONE_NEWNS) == 0 &&
                     mount(nullptr, "/", "none", MS_REC | MS_PRIVATE, nullptr) == 0 &&
                     mount(source.c_str(), target.c_str(), "none", MS_BIND, nullptr) == 0;
        // Turns the save's result round, 1 for success becoming exit status 0, and keeps 77 apart
        // for a machine that cannot run the test.
        _exit(!bound ? 77 : obj.save(target) ? 0 : 1);
    }
    int status = -1;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(LoadSave, TargetWithSomethingMountedOnItIsWrittenInPlace) {
    std::string source = dir.file("bound.xml"), target = dir.file("p.xml");
    writeBytes(source, "old");
    writeBytes(target, "under the mount");
    fillTwoItems();
    int result = saveOntoMountPoint(obj, source, target);
    if (result == 77)
        GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(result, 0);
    // Linux refuses to rename a file over a mount point, so the bytes must go through the mount
    // into the bound file. The parent, outside the child's namespace, still sees the covered file
    // unchanged.
    EXPECT_EQ(readBytes(source), twoItems);
    EXPECT_EQ(readBytes(target), "under the mount");
    EXPECT_EQ(dir.names(), (std::set<std::string>{"bound.xml", "p.xml"}));
}

TEST_F(LoadSave, NonRegularTargetsAreWrittenInPlace) {
    fillTwoItems();
    EXPECT_EQ(obj.save("/dev/null"), 1);

    std::string fifo = dir.file("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    // Opening a pipe for writing blocks until somebody reads, so the reader needs a thread of its
    // own and must start before the save.
    std::thread reader([&] { received = readBytes(fifo); });
    EXPECT_EQ(obj.save(fifo), 1);
    reader.join();
    EXPECT_EQ(received, twoItems);
    EXPECT_EQ(dir.names(), std::set<std::string>{"pipe"});
    EXPECT_EQ(capture.count(), 0u);

    if (exists("/dev/full")) { // a device that takes no byte: the save fails
        // The successful saves above cleared the flag; it is raised again to show that a failed
        // save leaves it alone.
        obj.file()->modified = 1;
        EXPECT_EQ(obj.save("/dev/full"), 0);
        expectReport(ZRPF_ERR_SAVE, "(save '/dev/full'?)");
        EXPECT_EQ(obj.file()->modified, 1);
    }
}

TEST_F(LoadSave, NameWithoutRoomForATemporaryIsWrittenInPlace) {
    // A temporary name longer than the folder takes: the file is rewritten.
    std::string name = dir.file(std::string(250, 'n'));
    fillTwoItems();
    // The empty entry writes no file, so the first round saves to a name that does not exist yet;
    // the second starts from old content.
    for (const char *old : {"", "old content"}) {
        if (*old)
            writeBytes(name, old);
        ASSERT_EQ(obj.save(name), 1);
        EXPECT_EQ(readBytes(name), twoItems);
        EXPECT_EQ(dir.names().size(), 1u);
    }
}
