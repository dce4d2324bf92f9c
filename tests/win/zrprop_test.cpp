// zrprop_test.cpp - zrprop.exe run as a user runs it on Windows, on the
// fixture files of tests/tools: what it prints, its exit codes and the file
// afterwards; arguments and file names beyond the code page, which come
// through the wide command line.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/tool_fixture.h"
#include "win/child_process.h"
#include "zrpropfile_lock.hpp"

namespace {

namespace fs = std::filesystem;

// The programs and DLLs under test come from ZR_BUILD_DIR. Without it the result is the relative
// path ".", so a caller that compares full paths must make it absolute first.
fs::path buildDir() {
    const char *dir = std::getenv("ZR_BUILD_DIR");
    return dir ? dir : ".";
}

// Binary mode keeps the runtime from turning "\n" into CR LF, which would break the byte
// comparisons. The stream is a temporary, so it is flushed and closed by the end of the statement,
// before a test starts the tool on the file.
void writeFile(const fs::path &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The console's text mode ends each line with CR LF.
std::string lineFeeds(std::string text) {
    // Each pass searches from the start and erases the CR alone: "a\r\r\nb" becomes "a\r\nb", then
    // "a\nb". A CR that no LF follows stays, so it would still show up in a comparison.
    for (size_t at; (at = text.find("\r\n")) != std::string::npos;)
        text.erase(at, 1);
    return text;
}

// A text as the tool prints it in this process's code page.
std::string inCodePage(const std::wstring &text) {
    // Four bytes per UTF-16 unit plus one for the terminator: two units get room for 9 bytes.
    std::string out(4 * text.size() + 1, '\0');
    int length = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, out.data(),
                                     static_cast<int>(out.size()), nullptr, nullptr);
    // Given -1 as the source length, the call counts the terminator too, so one is taken off. It
    // returns 0 on failure, which gives an empty string here.
    out.resize(length > 0 ? length - 1 : 0);
    return out;
}

// GoogleTest makes a new fixture object for each test, so every test starts with its own scratch
// folder and an unchanged fixture file.
class ZrpropExe : public ::testing::Test {
protected:
    void SetUp() override {
        // An empty value removes the variable from the environment, so a log target set by the
        // user cannot add to what the tests compare.
        _putenv_s("ZRSYS_LOG", "");
        writeFile(file, kToolFixture);
    }

    // Runs the tool; its output with plain line feeds.
    ChildRun run(const std::vector<std::wstring> &args) {
        ChildRun result = runChild(buildDir() / "zrprop.exe", args, scratch.path());
        result.out = lineFeeds(result.out);
        result.err = lineFeeds(result.err);
        return result;
    }
    // Puts the file ahead of the command, the usual order of the tool's command line. Tests that
    // need options before the file, or no file at all, use the other overload.
    ChildRun run(const std::vector<std::wstring> &args, const fs::path &on) {
        std::vector<std::wstring> all = {on.wstring()};
        all.insert(all.end(), args.begin(), args.end());
        return run(all);
    }

    // Must stay declared before the file path, which is initialised from it.
    ScratchFolder scratch{"zr-zrprop"};
    fs::path file = scratch.path() / "props.xml";
};

} // namespace

TEST_F(ZrpropExe, GetAndTestTellWhereAValueComesFrom) {
    // The source is what "test" prints; the exit code and both texts belong to "get". base/y has
    // an empty value, so "get" prints a bare line and succeeds, while "a" exists without a value
    // and fails. a/x comes from base, the parent of a, and q/b/d from default/b/d, although the
    // file has no q.
    const struct {
        const wchar_t *path;
        const char *source;
        int exit;
        const char *out, *err;
    } cases[] = {
        {L"base/x", "own", 0, "1\n", ""},
        {L"base\\x", "own", 0, "1\n", ""}, // '\' separates names as '/' does
        {L"base/y", "own", 0, "\n", ""},
        {L"a/x", "inherited", 0, "1\n", ""},
        {L"q/b/d", "default", 0, "dv\n", ""},
        {L"a", "empty", 1, "", "zrprop: [zrpropfile] (prop 'a' -> no value)\n"},
        {L"nope/x", "none", 1, "", "zrprop: [zrpropfile] (prop 'nope/x' -> not found)\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.source);
        ChildRun get = run({L"get", c.path}, file);
        EXPECT_EQ(get.exit, c.exit);
        EXPECT_EQ(get.out, c.out);
        EXPECT_EQ(get.err, c.err);
        ChildRun test = run({L"test", c.path}, file);
        // "test" succeeds even for "empty" and "none": its answer is the printed word, not the
        // exit code.
        EXPECT_EQ(test.exit, 0);
        EXPECT_EQ(test.out, std::string(c.source) + "\n");
    }
    EXPECT_EQ(fileBytes(file), kToolFixture);
}

TEST_F(ZrpropExe, ListingsAndTreeComeAsLinesOfTheConsole) {
    // Calls runChild directly, because run() would strip the CRs that this line checks.
    EXPECT_EQ(runChild(buildDir() / "zrprop.exe", {file.wstring(), L"ls"}, scratch.path()).out,
              "default\r\nbase\r\na\r\n");
    EXPECT_EQ(run({L"ls", L"base"}, file).out, "x\ny\n");
    // "enum" includes what a node inherits: z is a's own, x and y come from base and b from
    // default. "tree" below shows only the link and the own z.
    EXPECT_EQ(run({L"enum", L"a"}, file).out, "b\nx\ny\nz\n");
    EXPECT_EQ(run({L"tree", L"a"}, file).out, "a -> \"base\"\n  z = \"own\"\n");
    ChildRun missing = run({L"ls", L"nope"}, file);
    EXPECT_EQ(missing.exit, 1);
    EXPECT_EQ(missing.err, "zrprop: [zrpropfile] (prop 'nope'?)\n");
}

TEST_F(ZrpropExe, ChangesAreSavedBackInTheFormTheFileWasReadIn) {
    std::string expected = kToolFixture;
    // 14 is the length of the element replaced, so the rest of the expected text keeps its place.
    expected.replace(expected.find("<x value=\"1\"/>"), 14, "<x value=\"2\"/>");
    for (bool wide : {false, true}) {
        SCOPED_TRACE(wide);
        // Written anew in each pass, so that the second one does not start from the value 2 that
        // the first one saved.
        writeFile(file, wide ? wideForm(kToolFixture) : kToolFixture);
        EXPECT_EQ(run({L"set", L"base/x", L"2"}, file).exit, 0);
        EXPECT_EQ(fileBytes(file), wide ? wideForm(expected) : expected);
    }

    // Each command is a process of its own, so the file alone carries the state from one to the
    // next. In the result, unset has left an element y without a value, while rm has taken the
    // whole of a.
    writeFile(file, kToolFixture);
    EXPECT_EQ(run({L"unset", L"base/y"}, file).exit, 0);
    EXPECT_EQ(run({L"link", L"a", L"--clear"}, file).exit, 0);
    EXPECT_EQ(run({L"link", L"base", L"default"}, file).exit, 0);
    EXPECT_EQ(run({L"rm", L"a"}, file).exit, 0);
    EXPECT_EQ(fileBytes(file), propertyFile({
                                   "<zrproperty>",
                                   "   <default>",
                                   "      <b>",
                                   "         <d value=\"dv\"/>",
                                   "      </b>",
                                   "   </default>",
                                   "   <base parent=\"default\">",
                                   "      <x value=\"1\"/>",
                                   "      <y/>",
                                   "   </base>",
                                   "</zrproperty>",
                               }));
}

TEST_F(ZrpropExe, ConvertWritesTheChosenForm) {
    fs::path out = scratch.path() / "out.xml";
    EXPECT_EQ(run({L"convert", out.wstring(), L"--utf16"}, file).exit, 0);
    EXPECT_EQ(fileBytes(out), wideForm(kToolFixture));
    // Source and target are the same file here, so the tool has to read it completely before it
    // replaces it. Going to UTF-16 and back must give the original bytes.
    EXPECT_EQ(run({L"convert", out.wstring(), L"--8bit"}, out).exit, 0);
    EXPECT_EQ(fileBytes(out), kToolFixture);
}

// A missing file is made by the first set only; a file that fails to load
// is never saved over; a save that fails exits with 3.
TEST_F(ZrpropExe, FileFailuresExitWith3) {
    fs::path missing = scratch.path() / "new.xml";
    ChildRun get = run({L"get", L"a"}, missing);
    EXPECT_EQ(get.exit, 3);
    EXPECT_EQ(get.err, "zrprop: [zrpropfile] (load '" + missing.string() + "'?): no such file\n");
    EXPECT_FALSE(fs::exists(missing));
    // The value begins with a dash and must still be taken as a value, not as an option.
    EXPECT_EQ(run({L"set", L"a/b", L"-5"}, missing).exit, 0);
    EXPECT_EQ(fileBytes(missing),
              propertyFile({"<zrproperty>", "   <a>", "      <b value=\"-5\"/>", "   </a>",
                            "</zrproperty>"}));

    // The root element is never closed, so loading fails only after a valid element has been read.
    const std::string broken = propertyFile({"<zrproperty>", "   <a value=\"1\"/>"});
    writeFile(file, broken);
    ChildRun refused = run({L"set", L"b", L"2"}, file);
    EXPECT_EQ(refused.exit, 3);
    EXPECT_EQ(refused.err, "zrprop: [zrpropfile] (load '" + file.string() +
                               "'?): not a property file: the loader stopped part way, and "
                               "nothing was changed\n");
    EXPECT_EQ(fileBytes(file), broken);

    fs::path nowhere = scratch.path() / "no" / "such" / "out.xml";
    // Puts a loadable file back in place of the broken one, so that the failure below can only
    // come from the save.
    writeFile(file, kToolFixture);
    ChildRun convert = run({L"convert", nowhere.wstring(), L"--8bit"}, file);
    EXPECT_EQ(convert.exit, 3);
    EXPECT_EQ(convert.err, "zrprop: [zrpropfile] (save '" + nowhere.string() + "'?): the folder '" +
                               nowhere.parent_path().string() + "' does not exist\n");
}

TEST_F(ZrpropExe, BadUsageExitsWith2AndLeavesTheFileAlone) {
    std::wstring name = file.wstring();
    const std::vector<std::vector<std::wstring>> cases = {
        {},
        {name},
        {L"--bogus", name, L"ls"},
        {L"--module"},
        {name, L"bogus"},
        {name, L"get"},
        {name, L"get", L"a", L"b"},
        {name, L"set", L"a"},
        {name, L"link", L"a", L"b", L"--clear"},
        {name, L"convert", L"out.xml", L"--utf16", L"--8bit"},
        {name, L"get", L"a b"},   // one argument, refused by the module's name rule
        {name, L"set", L"", L"1"}, // an empty argument: the root holds no value
    };
    for (const auto &args : cases) {
        // A case with fewer than two arguments has no args[1] to name it by.
        SCOPED_TRACE(args.size() > 1 ? std::string(args[1].begin(), args[1].end()) : "(short)");
        ChildRun result = run(args);
        EXPECT_EQ(result.exit, 2);
        EXPECT_EQ(result.out, "");
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        EXPECT_EQ(result.err.rfind("zrprop: ", 0), 0u) << result.err;
    }
    EXPECT_EQ(fileBytes(file), kToolFixture);
}

TEST_F(ZrpropExe, FindsTheDllBesideItselfAndTellsAMissingOne) {
    ChildRun version = run({L"--version"});
    EXPECT_EQ(version.exit, 0);
    // The tool prints a full path, while the build folder may be "."; making it absolute and
    // normal removes such parts before the comparison.
    std::string module = fs::absolute(buildDir() / "zrpropfile.dll").lexically_normal().string();
    EXPECT_EQ(version.out, "zrprop 7.2.10\nmodule: ZR Property File Library 7.2.10.0 (" + module +
                               ")\n");

    ChildRun missing =
        run({L"--module", (scratch.path() / "nothing.dll").wstring(), file.wstring(), L"ls"});
    EXPECT_EQ(missing.exit, 4);
    EXPECT_EQ(missing.err.rfind("zrprop: cannot load the module: ", 0), 0u) << missing.err;
}

// Without a module beside it, the tool loads "zrpropfile.dll" by name from
// the safe folders only, not from the current folder.
TEST_F(ZrpropExe, ModuleInTheCurrentFolderIsNotLoaded) {
    fs::path bin = scratch.path() / "bin", cwd = scratch.path() / "cwd";
    fs::create_directories(bin);
    fs::create_directories(cwd);
    fs::copy_file(buildDir() / "zrprop.exe", bin / "zrprop.exe");
    // Both DLLs are copied, so a load from the current folder would succeed. The failure then
    // shows that the folder was not searched, not that a dependency was absent.
    for (const char *name : {"zrpropfile.dll", "zrsys7.dll"})
        fs::copy_file(buildDir() / name, cwd / name);
    ChildRun version = runChild(bin / "zrprop.exe", {L"--version"}, scratch.path(), cwd);
    EXPECT_EQ(version.exit, 0);
    // 126 is the Windows error for a module that was not found. The version is still printed with
    // exit code 0.
    EXPECT_NE(version.out.find("module: not loaded (zrpropfile.dll: error 126"), std::string::npos)
        << version.out;
}

// Arguments reach the module exactly, characters beyond the code page and
// quotes included; output is written in the code page.
TEST_F(ZrpropExe, ArgumentsComeWholeFromTheWideCommandLine) {
    EXPECT_EQ(run({L"set", L"u", L"\u00E9\u20AC\U0001F600"}, file).exit, 0);
    // The spaces force quoting on the command line, where the final backslash would stand right
    // before the closing quote and could escape it.
    EXPECT_EQ(run({L"set", L"q", L"say \"hi\" \\ back\\"}, file).exit, 0);
    std::string saved = fileBytes(file);
    // In the 8-bit form U+00E9 is the single byte E9. The other characters become references, one
    // per UTF-16 unit, so U+1F600 is written as its surrogates D83D and DE00.
    EXPECT_NE(saved.find("<u value=\"\xE9&#x20AC;&#xD83D;&#xDE00;\"/>"), std::string::npos);
    EXPECT_NE(saved.find("<q value=\"say &quot;hi&quot; \\ back\\\"/>"), std::string::npos);

    EXPECT_EQ(run({L"set", L"e", L"\u00E9\u20AC"}, file).exit, 0);
    EXPECT_EQ(run({L"get", L"e"}, file).out, inCodePage(L"\u00E9\u20AC") + "\n");
    EXPECT_EQ(run({L"get", L"q"}, file).out, "say \"hi\" \\ back\\\n");
}

// The file is named through UTF-16 all the way: the form probe finds the
// UTF-16 form of a file whose name the code page cannot hold.
TEST_F(ZrpropExe, FileNamesBeyondTheCodePage) {
    fs::path named = scratch.path() / L"\u03A9 \U0001F600 props.xml";
    writeFile(named, wideForm(kToolFixture));
    EXPECT_EQ(run({L"set", L"base/x", L"2"}, named).exit, 0);
    // FF FE is the byte order mark of little-endian UTF-16: the set recognised the form and kept
    // it when saving.
    EXPECT_EQ(fileBytes(named).substr(0, 2), "\xFF\xFE");
    EXPECT_EQ(run({L"get", L"base/x"}, named).out, "2\n");
}

TEST_F(ZrpropExe, HelpShowsTheUsageOfTheCommandAskedAbout) {
    // The first list spells out its type because nested braces alone give the loop nothing to
    // deduce. No x.xml is created, so help must come without loading the file.
    for (const std::vector<std::wstring> &args :
         {std::vector<std::wstring>{L"help", L"get"}, {L"get", L"--help"}, {L"x.xml", L"get", L"-h"}}) {
        ChildRun help = run(args);
        EXPECT_EQ(help.exit, 0);
        EXPECT_NE(help.out.find("Usage: zrprop [OPTIONS] FILE get PATH [--json]\n"),
                  std::string::npos)
            << help.out;
        EXPECT_NE(help.out.find("Exit status: 0 success"), std::string::npos);
    }
}

// JSON is UTF-8 whatever the console's code page.
TEST_F(ZrpropExe, JsonAndRecordsForScripts) {
    EXPECT_EQ(run({L"set", L"u", L"\u00E9\u20AC"}, file).exit, 0);
    EXPECT_EQ(run({L"get", L"u", L"--json"}, file).out,
              "{\n  \"path\": \"u\",\n  \"value\": \"\xC3\xA9\xE2\x82\xAC\",\n  \"origin\": \"own\"\n}\n");
    // A node gives a line with its path alone, a value a line path=value; the empty value of y
    // leaves nothing after the sign.
    EXPECT_EQ(run({L"dump", L"base"}, file).out, "base\nbase/x=1\nbase/y=\n");
    fs::path json = scratch.path() / "tree.json", copy = scratch.path() / "copy.xml";
    EXPECT_EQ(run({L"export", L"--json", json.wstring()}, file).exit, 0);
    EXPECT_EQ(run({L"import", L"--json", L"--replace", json.wstring()}, copy).exit, 0);
    // The copy did not exist before the import, so equal bytes mean that the JSON carried the
    // whole tree, including the characters set above.
    EXPECT_EQ(fileBytes(copy), fileBytes(file));
}

TEST_F(ZrpropExe, LockAndRootRemovalProtectTheFile) {
    {
        // The block ends this object's life before the later commands, which need the file and
        // expect 2 or 0 rather than the busy code 5.
        zr::FileLock other = zr::FileLock::acquire(file.string(), zr::LockMode::Exclusive);
        ASSERT_TRUE(other.locked()) << other.message();
        ChildRun busy = run({L"--wait", L"0.2", file.wstring(), L"set", L"base/x", L"2"});
        EXPECT_EQ(busy.exit, 5);
        EXPECT_NE(busy.err.find("is being changed by another program"), std::string::npos)
            << busy.err;
    }
    // A lone backslash names the root, which rm refuses as bad usage; only --all, below, empties
    // the file down to its root element.
    EXPECT_EQ(run({L"rm", L"\\"}, file).exit, 2);
    EXPECT_EQ(run({L"unset", L"a/x"}, file).exit, 0); // inherited: left alone
    EXPECT_EQ(fileBytes(file), kToolFixture);
    EXPECT_EQ(run({L"rm", L"--all"}, file).exit, 0);
    EXPECT_EQ(fileBytes(file), propertyFile({"<zrproperty/>"}));
}
