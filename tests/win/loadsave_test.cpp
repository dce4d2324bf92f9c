// loadsave_test.cpp - load and save through the entry on the paths that
// are Windows' own: names with environment references and backslashes,
// save on close, devices and missing folders.
#include <gtest/gtest.h>
#include <windows.h>

#include "platform/file.h"
#include "propfile/file_fixture.h"
#include "support/syslib_capture.h"

namespace {

const std::string twoItems = propertyFile(itemLine("a", "1") + itemLine("b", "two"));

std::string backslashed(std::string path) {
    for (char &c : path)
        if (c == '/')
            c = '\\';
    return path;
}

class WinLoadSave : public ::testing::Test {
protected:
    void TearDown() override { SetEnvironmentVariableA("ZRWIN_DIR", nullptr); }

    TempDir dir;
    std::string name = dir.file("p.xml");
    SysLibCapture capture;
    FileObject obj;
};

} // namespace

// The name as given cannot be opened; its expansion can.
TEST_F(WinLoadSave, ANameWithAnEnvironmentReferenceOpensExpanded) {
    ASSERT_TRUE(SetEnvironmentVariableA("ZRWIN_DIR", backslashed(dir.path()).c_str()));
    ASSERT_EQ(obj.set("a", "1"), 1);
    ASSERT_EQ(obj.save("%ZRWIN_DIR%/p.xml"), 1);
    EXPECT_EQ(readBytes(name), propertyFile(itemLine("a", "1")));
    FileObject other;
    ASSERT_EQ(other.load("%ZRWIN_DIR%\\\\p.xml"), 1);
    EXPECT_EQ(other.get("a"), "1");
    EXPECT_EQ(capture.count(), 0u);
}

// The file loaded in the UTF-16 form is saved back on destruction, in the
// 8-bit form, through the replacing save.
TEST_F(WinLoadSave, SaveOnCloseWritesTheLoadedFileInTheEightBitForm) {
    ASSERT_EQ(obj.set("a", "1"), 1);
    ASSERT_EQ(obj.set("b", "two"), 1);
    ASSERT_EQ(obj.save(backslashed(name), 1), 1);
    FileObject loaded;
    ASSERT_EQ(loaded.load(backslashed(name)), 1);
    loaded.autosave();
    ASSERT_EQ(loaded.set("c", "3"), 1);
    loaded.destroy();
    EXPECT_EQ(readBytes(name),
              propertyFile(itemLine("a", "1") + itemLine("b", "two") + itemLine("c", "3")));
    EXPECT_EQ(dir.names(), std::set<std::string>{"p.xml"});
}

// A device is written in place: there is no file to replace, and no byte
// lock to wait for.
TEST_F(WinLoadSave, SaveToTheNullDeviceWritesInPlaceWithoutWaiting) {
    ASSERT_EQ(obj.set("a", "1"), 1);
    long before = zrOsLockWaits();
    EXPECT_EQ(obj.save("NUL"), 1);
    EXPECT_EQ(zrOsLockWaits(), before);
    EXPECT_EQ(capture.count(), 0u);
}

// A save into a missing folder fails and leaves nothing behind.
TEST_F(WinLoadSave, SaveIntoAMissingFolderFails) {
    ASSERT_EQ(obj.set("a", "1"), 1);
    EXPECT_EQ(obj.save(dir.file("none/p.xml")), 0);
    EXPECT_EQ(capture.last().code, static_cast<uint32_t>(ZRPF_ERR_SAVE));
    EXPECT_TRUE(dir.names().empty());
}

// A save removes the temporary files that killed saves of its target left
// (nobody holds them open), but not one that a live save holds open, nor
// names that are no temporary file of its target.
TEST_F(WinLoadSave, ASaveRemovesAbandonedTemporariesOfItsTargetAlone) {
    ASSERT_EQ(obj.set("a", "1"), 1);
    writeBytes(name, "old");
    const std::string abandoned = ".p.xml.0123456789abcdef.tmp", live = ".p.xml.fedcba9876543210.tmp";
    const std::set<std::string> others = {".p.xml.tmp", ".q.xml.0123456789abcdef.tmp",
                                          ".p.xml.0123456789abcde.tmp"};
    for (const std::string &other : others)
        writeBytes(dir.file(other), "keep");
    writeBytes(dir.file(abandoned), "abandoned");
    writeBytes(dir.file(live), "live");
    HANDLE held = CreateFileA(dir.file(live).c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    ASSERT_EQ(obj.save(name), 1);
    CloseHandle(held);
    std::set<std::string> expected = others;
    expected.insert({"p.xml", live});
    EXPECT_EQ(dir.names(), expected);
    EXPECT_EQ(readBytes(name), propertyFile(itemLine("a", "1")));
    EXPECT_EQ(capture.count(), 0u);
}
