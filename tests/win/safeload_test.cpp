// safeload_test.cpp - where zrpropfile.dll finds "zrsys7.dll": beside
// itself, else in the host program's folder, and never in the current
// folder or on PATH, where anyone may have put a DLL of that name.
//
// Each case runs a host program of its own in a fresh folder layout, since
// a process binds its system library once.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "win/child_process.h"

namespace {

namespace fs = std::filesystem;

fs::path buildDir() {
    const char *dir = std::getenv("ZR_BUILD_DIR");
    return dir ? dir : ".";
}

// The folders of one case: the host program, the module, the current
// folder of the host, and a folder put first on PATH.
struct Layout {
    fs::path host, module, cwd, path;
};

class SafeLoad : public ::testing::Test {
protected:
    void SetUp() override {
        at = {root / "host", root / "module", root / "cwd", root / "path"};
        for (const fs::path &dir : {at.host, at.module, at.cwd, at.path})
            fs::create_directories(dir);
        fs::copy_file(buildDir() / "win-host" / "win_syslib_host.exe", at.host / "host.exe");
        fs::copy_file(buildDir() / "zrpropfile.dll", at.module / "zrpropfile.dll");
        const char *path = std::getenv("PATH");
        savedPath = path ? path : "";
        std::string planted = at.path.string() + ";" + savedPath;
        ASSERT_EQ(_putenv_s("PATH", planted.c_str()), 0);
    }
    void TearDown() override { _putenv_s("PATH", savedPath.c_str()); }

    void plant(const fs::path &dir) {
        fs::copy_file(buildDir() / "zrsys7.dll", dir / "zrsys7.dll");
    }

    // The file of the system library that the host's module bound, or "none".
    std::string bound() {
        ChildRun run = runChild(at.host / "host.exe", {(at.module / "zrpropfile.dll").wstring()},
                                root, at.cwd);
        EXPECT_EQ(run.exit, 0) << run.err;
        return run.out.substr(0, run.out.find_last_not_of("\r\n") + 1);
    }

    ScratchFolder scratch{"zr-safeload"};
    const fs::path &root = scratch.path();
    Layout at;
    std::string savedPath;
};

} // namespace

TEST_F(SafeLoad, LibraryInTheCurrentFolderOrOnPathIsNotLoaded) {
    plant(at.path);
    EXPECT_EQ(bound(), "none");
    plant(at.cwd);
    EXPECT_EQ(bound(), "none");
}

TEST_F(SafeLoad, LibraryBesideTheModuleComesFirst) {
    for (const fs::path &dir : {at.module, at.host, at.cwd, at.path})
        plant(dir);
    EXPECT_EQ(bound(), (at.module / "zrsys7.dll").string());
}

TEST_F(SafeLoad, LibraryInTheHostsFolderIsTheNextChoice) {
    for (const fs::path &dir : {at.host, at.cwd, at.path})
        plant(dir);
    EXPECT_EQ(bound(), (at.host / "zrsys7.dll").string());
}
