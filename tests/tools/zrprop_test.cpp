// zrprop_test.cpp - end-to-end runs of the built zrprop on small fixture
// files: what it prints, its exit codes and the file afterwards.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include <chrono>
#include <vector>

#include "tools/tool_fixture.h"
#include "zrpropfile_lock.hpp"

namespace {

// What one run left behind. exit is -1 when the shell itself did not end normally; out and err are
// raw bytes, with any NUL kept, as the UTF-16 and -z checks need.
struct Result {
    int exit;
    std::string out, err;
};

// Inside single quotes the shell takes each character as it stands except the quote itself, which
// is written as a closing quote, an escaped quote and a new opening one: it's becomes 'it'\''s'.
// An empty argument becomes '' and so still reaches the tool, which the tests of the root path
// rely on.
std::string shellQuoted(const std::string &arg) {
    std::string quoted = "'";
    for (char c : arg)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// run and runWith both end in runAs, which sends the output to the fixed names out and err in the
// test's own folder. A later run overwrites them, so runs through these helpers must follow one
// another; tests that need several at a time build on toolCommand instead.
class Zrprop : public ::testing::Test {
protected:
    void SetUp() override { writeBytes(file, kToolFixture); }

    // Runs the tool in the given locale, without the system library's log.
    Result run(const std::vector<std::string> &args, const std::string &locale = "C.UTF-8") {
        return runAs("", args, locale);
    }
    // The same with `input` on standard input.
    Result runWith(const std::string &input, const std::vector<std::string> &args) {
        writeBytes(dir.file("in"), input);
        return runAs("", args, "C.UTF-8", " <" + dir.file("in"));
    }
    // The same behind a command prefix (another user, a mount namespace).
    Result runAs(const std::string &prefix, const std::vector<std::string> &args,
                 const std::string &locale = "C.UTF-8", const std::string &redirect = "") {
        // std::system returns a wait status, not an exit code, so it has to be taken apart below.
        // The redirections come last and belong to the whole command, prefix included, so a
        // message from setpriv would land in err as well.
        int status = std::system((toolCommand(prefix, args, locale) + redirect + " >" +
                                  dir.file("out") + " 2>" + dir.file("err"))
                                     .c_str());
        int exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return {exit, readBytes(dir.file("out")), readBytes(dir.file("err"))};
    }
    // The prefix stands before env so that it can be either a program that runs env as its command
    // or an assignment such as ZR_TEST_DIR='...', which the shell puts in env's environment.
    // LC_ALL outranks the other locale variables, so the user's own settings do not decide the
    // run. Being static, the text can also be placed in larger scripts.
    static std::string toolCommand(const std::string &prefix, const std::vector<std::string> &args,
                                   const std::string &locale = "C.UTF-8") {
        std::string command = prefix + " env -u ZRSYS_LOG LC_ALL=" + locale + " " +
                              builtFile("zrprop");
        for (const auto &arg : args)
            command += " " + shellQuoted(arg);
        return command;
    }

    TempDir dir;
    std::string file = dir.file("props.xml");
};

TEST_F(Zrprop, GetAndTestTellWhereAValueComesFrom) {
    // The answers depend on where the lookup ends. a/x is found through a's link to base; q/b/d
    // has no item q at all, and its rest b/d is found below default. base/y holds an empty value,
    // which is a value and prints an empty line with exit code 0, while a holds none and fails
    // with 1.
    const struct {
        const char *path, *source;
        int exit;
        const char *out, *err;
    } cases[] = {
        {"base/x", "own", 0, "1\n", ""},
        {"base/y", "own", 0, "\n", ""},
        {"a/x", "inherited", 0, "1\n", ""},
        {"q/b/d", "default", 0, "dv\n", ""},
        {"a", "empty", 1, "", "zrprop: [zrpropfile] (prop 'a' -> no value)\n"},
        {"nope/x", "none", 1, "", "zrprop: [zrpropfile] (prop 'nope/x' -> not found)\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        Result get = run({file, "get", c.path});
        EXPECT_EQ(get.exit, c.exit);
        EXPECT_EQ(get.out, c.out);
        EXPECT_EQ(get.err, c.err);
        // test answers with a word instead of a status: it exits with 0 even for none, where get
        // exits with 1.
        Result test = run({file, "test", c.path});
        EXPECT_EQ(test.exit, 0);
        EXPECT_EQ(test.out, std::string(c.source) + "\n");
    }
    EXPECT_EQ(readBytes(file), kToolFixture);
}

TEST_F(Zrprop, LsKeepsStoredOrderAndEnumMergesSorted) {
    EXPECT_EQ(run({file, "ls"}).out, "default\nbase\na\n");
    EXPECT_EQ(run({file, "ls", "base"}).out, "x\ny\n");
    // Own z, x and y through the link, b from "default".
    EXPECT_EQ(run({file, "enum", "a"}).out, "b\nx\ny\nz\n");
    Result missing = run({file, "ls", "nope"});
    EXPECT_EQ(missing.exit, 1);
    EXPECT_EQ(missing.err, "zrprop: [zrpropfile] (prop 'nope'?)\n");
}

TEST_F(Zrprop, TreeShowsItemsWithValuesAndLinks) {
    writeBytes(file, propertyFile({
                         "<zrproperty>",
                         "   <base>",
                         "      <x value=\"1\"/>",
                         "      <t value=\"a&quot;b&#x0A;\"/>",
                         "   </base>",
                         "   <a parent=\"base\" value=\"\">",
                         "      <x/>",
                         "      <u parent=\"base/x\"/>",
                         "   </a>",
                         "   <e parent=\"\"/>",
                         "</zrproperty>",
                     }));
    Result tree = run({file, "tree"});
    EXPECT_EQ(tree.exit, 0);
    // a/x is stored without a value and shows none, although a links to base, where x is "1": the
    // item itself hides what the link would give. u has a link of its own and takes the value from
    // there, marked as inherited.
    EXPECT_EQ(tree.out, "base\n"
                        "  x = \"1\"\n"
                        "  t = \"a\\\"b\\n\"\n"
                        "a = \"\" -> \"base\"\n"
                        "  x\n"
                        "  u = \"1\" (inherited) -> \"base/x\"\n"
                        "e -> \"\"\n");
    EXPECT_EQ(run({file, "tree", "a/u"}).out, "a/u = \"1\" (inherited) -> \"base/x\"\n");
    EXPECT_EQ(run({file, "tree", "nope"}).exit, 1);
}

// Names that no path reaches alone (empty, holding a separator or a
// character outside the name rule) are shown but not followed.
TEST_F(Zrprop, TreeMarksItemsThatPathsCannotReach) {
    // The two references decode to a slash and a space, giving the names b/c and my item. As a
    // path, b/c would mean item c below b, so the tree has no path to look the value up by and
    // leaves it out.
    writeBytes(file, propertyFile({
                         "<zrproperty>",
                         "   <a>",
                         "      <b&#x2F;c value=\"1\"/>",
                         "      <my&#x20;item value=\"2\"/>",
                         "      <d value=\"3\"/>",
                         "   </a>",
                         "</zrproperty>",
                     }));
    Result tree = run({file, "tree"});
    EXPECT_EQ(tree.exit, 0);
    EXPECT_EQ(tree.out, "a\n"
                        "  b/c  (not addressable)\n"
                        "  my item  (not addressable)\n"
                        "  d = \"3\"\n");

    // The module resolves paths of at most 100 components.
    std::string nested = "<zrproperty>\r\n";
    // Builds a chain of 102 items named n, each with its level as the value. The second loop
    // writes 103 end tags, one more than the items, and the last one closes the root.
    for (int level = 1; level <= 102; ++level)
        nested += "<n value=\"" + std::to_string(level) + "\">\r\n";
    for (int level = 0; level <= 102; ++level)
        nested += "</n>\r\n"; // any end tag closes the innermost element
    writeBytes(file, nested);
    tree = run({file, "tree"});
    EXPECT_EQ(tree.exit, 0);
    std::string indent;
    for (int level = 0; level < 100; ++level)
        indent += "  ";
    // Level L is indented by L-1 steps of two spaces. Item 100 thus stands behind 198 spaces,
    // which is the 200 of indent less two, and item 101 behind the full 200. The expected text
    // ends there, so item 102 below it must not be printed.
    std::string tail = indent.substr(2) + "n = \"100\"\n" + indent + "n  (not addressable)\n";
    // A shorter output would make the subtraction below wrap round and substr throw, so this stops
    // the test first.
    ASSERT_GE(tree.out.size(), tail.size());
    EXPECT_EQ(tree.out.substr(tree.out.size() - tail.size()), tail);
}

TEST_F(Zrprop, SetSavesTheFileBackInTheFormItWasReadIn) {
    std::string expected = kToolFixture;
    // 14 is the length of the replaced x element. The rest of the text is kept as it is, so the
    // comparison also covers spacing, order and line ends.
    expected.replace(expected.find("<x value=\"1\"/>"), 14, "<x value=\"2\"/>");

    EXPECT_EQ(run({file, "set", "base/x", "2"}).exit, 0);
    EXPECT_EQ(readBytes(file), expected);

    writeBytes(file, wideForm(kToolFixture));
    EXPECT_EQ(run({file, "set", "base/x", "2"}).exit, 0);
    EXPECT_EQ(readBytes(file), wideForm(expected));
}

TEST_F(Zrprop, FirstSetCreatesAMissingFile) {
    std::string missing = dir.file("new.xml");
    Result get = run({missing, "get", "a"});
    EXPECT_EQ(get.exit, 3);
    EXPECT_EQ(get.err, "zrprop: [zrpropfile] (load '" + missing + "'?): no such file\n");
    EXPECT_FALSE(std::filesystem::exists(missing));

    // The missing item a is made on the way to a/b and has no value itself. -5 is taken as a value
    // although it starts with a dash, where -x in the usage test below is refused as an option.
    EXPECT_EQ(run({missing, "set", "a/b", "-5"}).exit, 0);
    EXPECT_EQ(readBytes(missing), propertyFile({
                                      "<zrproperty>",
                                      "   <a>",
                                      "      <b value=\"-5\"/>",
                                      "   </a>",
                                      "</zrproperty>",
                                  }));
}

TEST_F(Zrprop, UnsetKeepsTheItemAndRmRemovesItsSubtree) {
    // test tells the two removals apart: after unset the item is still stored, so its source is
    // empty and not none.
    EXPECT_EQ(run({file, "unset", "base/x"}).exit, 0);
    EXPECT_EQ(run({file, "test", "base/x"}).out, "empty\n");
    EXPECT_EQ(run({file, "rm", "base"}).exit, 0);
    EXPECT_EQ(run({file, "rm", "base"}).exit, 0); // already gone: no failure
    EXPECT_EQ(readBytes(file), propertyFile({
                                   "<zrproperty>",
                                   "   <default>",
                                   "      <b>",
                                   "         <d value=\"dv\"/>",
                                   "      </b>",
                                   "   </default>",
                                   "   <a parent=\"base\">",
                                   "      <z value=\"own\"/>",
                                   "   </a>",
                                   "</zrproperty>",
                               }));
}

TEST_F(Zrprop, LinkShowsSetsAndClearsAParentLink) {
    EXPECT_EQ(run({file, "link", "a"}).out, "base\n");
    Result none = run({file, "link", "base"});
    EXPECT_EQ(none.exit, 1);
    EXPECT_EQ(none.err, "zrprop: [zrpropfile] (prop 'base'?)\n");

    EXPECT_EQ(run({file, "link", "base", "default"}).exit, 0);
    EXPECT_EQ(run({file, "get", "base/b/d"}).out, "dv\n");
    EXPECT_EQ(run({file, "link", "a", "--clear"}).exit, 0);
    // With the link gone there is nothing to supply a/x, as default holds no x either, so the
    // source changes from inherited to none.
    EXPECT_EQ(run({file, "test", "a/x"}).out, "none\n");
    EXPECT_NE(readBytes(file).find("<base parent=\"default\">"), std::string::npos);
    EXPECT_EQ(readBytes(file).find("<a parent="), std::string::npos);
}

TEST_F(Zrprop, ConvertWritesTheChosenForm) {
    std::string out = dir.file("out.xml");
    // The three runs also cover the choice of target: a new file, then the same file as source and
    // target, which works only if the content is read before the target is written, then a single
    // dash for standard output.
    EXPECT_EQ(run({file, "convert", out, "--utf16"}).exit, 0);
    EXPECT_EQ(readBytes(out), wideForm(kToolFixture));
    EXPECT_EQ(run({out, "convert", out, "--8bit"}).exit, 0);
    EXPECT_EQ(readBytes(out), kToolFixture);
    EXPECT_EQ(readBytes(file), kToolFixture);
    Result standard = run({file, "convert", "-", "--utf16"});
    EXPECT_EQ(standard.exit, 0);
    EXPECT_EQ(standard.out, wideForm(kToolFixture));
}

TEST_F(Zrprop, FileThatFailsToLoadIsNeverSavedOver) {
    // The root element is never closed.
    const std::string broken = propertyFile({"<zrproperty>", "   <a value=\"1\"/>"});
    writeBytes(file, broken);
    Result set = run({file, "set", "b", "2"});
    EXPECT_EQ(set.exit, 3);
    EXPECT_EQ(set.err, "zrprop: [zrpropfile] (load '" + file +
                           "'?): not a property file: the loader stopped part way, and nothing "
                           "was changed\n");
    EXPECT_EQ(readBytes(file), broken);
}

// The module opens a name as given and, failing that, with its environment
// references expanded and '\' taken for '/': the tool's checks, its lock
// and its save are about that file, so a change keeps what the file holds
// and a file that fails to load stays as it was.
TEST_F(Zrprop, ANameTheModuleExpandsIsTheFileItOpens) {
    // Turns each slash of the full path into a backslash, so no file of that literal name exists
    // and the module has to fall back to the second form.
    std::string backslashed = file;
    std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
    // dir.file("") ends in a slash, so the expanded name holds two in a row before props.xml; the
    // expected load message further down shows the path with one.
    const std::string at = "ZR_TEST_DIR=" + shellQuoted(dir.file(""));
    for (const std::string &name : {std::string("%ZR_TEST_DIR%/props.xml"), backslashed}) {
        writeBytes(file, kToolFixture);
        ASSERT_EQ(runAs(at, {name, "set", "n", "1"}).exit, 0) << name;
        // base/x would be missing if the tool had taken the name for a new file and started an
        // empty tree. The next check reads n by the plain path, so the save went to the same file.
        EXPECT_EQ(runAs(at, {name, "get", "base/x"}).out, "1\n") << name << " lost the file's items";
        EXPECT_EQ(run({file, "get", "n"}).out, "1\n") << name;
    }
    const std::string broken = propertyFile({"<zrproperty>", "   <a value=\"1\"/>"});
    writeBytes(file, broken);
    Result set = runAs(at, {"%ZR_TEST_DIR%/props.xml", "set", "b", "2"});
    EXPECT_EQ(set.exit, 3);
    EXPECT_NE(set.err.find("(load '" + file + "'?): not a property file"), std::string::npos)
        << set.err;
    EXPECT_EQ(readBytes(file), broken);
    EXPECT_EQ(runAs(at, {"%ZR_TEST_DIR%/new.xml", "set", "a", "1"}).exit, 0);
    EXPECT_EQ(run({dir.file("new.xml"), "get", "a"}).out, "1\n") << "created where the name leads";
}

TEST_F(Zrprop, SaveFailureExitsWith3) {
    std::string out = dir.file("no/such/folder/out.xml");
    Result convert = run({file, "convert", out, "--8bit"});
    EXPECT_EQ(convert.exit, 3);
    EXPECT_EQ(convert.err, "zrprop: [zrpropfile] (save '" + out + "'?): the folder '" +
                               dir.file("no/such/folder") + "' does not exist\n");
}

TEST_F(Zrprop, BadUsageExitsWith2AndLeavesTheFileAlone) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {file},
        {"--bogus", file, "ls"},
        {"--module"},
        {file, "bogus"},
        {file, "get"},
        {file, "get", "a", "b"},
        {file, "set", "a"},
        {file, "link", "a", "b", "--clear"},
        {file, "convert", "out.xml"},
        {file, "convert", "out.xml", "--utf16", "--8bit"},
        {file, "get", "a b"},   // refused by the module's name rule
        {file, "set", "", "1"}, // the root holds no value
        {file, "set", "a", "-x"}, // an option it does not take: "--" first
        {"--wait", "-1", file, "ls"},
        {file, "rm"},
        {file, "rm", "base", "--all"},
        {file, "export"},
        {file, "export", "--json", "--xml"},
        {file, "import", "--replace"},
        {file, "import", "--json"},
        {"help", "bogus"},
    };
    for (const auto &args : cases) {
        SCOPED_TRACE(::testing::PrintToString(args));
        Result result = run(args);
        EXPECT_EQ(result.exit, 2);
        EXPECT_EQ(result.out, "");
        // rfind with position 0 can match at the very start alone, so this is a starts-with test
        // that does not search the rest of the text.
        EXPECT_EQ(result.err.rfind("zrprop: ", 0), 0u) << result.err;
    }
    EXPECT_EQ(readBytes(file), kToolFixture);
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.xml")));
}

// Every way of asking gives the usage of the command asked about, on
// standard output, with the exit codes.
TEST_F(Zrprop, HelpAndVersion) {
    const struct {
        std::vector<std::string> args;
        const char *usage;
    } cases[] = {
        {{"--help"}, "Usage: zrprop [OPTIONS] FILE COMMAND [ARGS...]\n"},
        {{"-h"}, "Usage: zrprop [OPTIONS] FILE COMMAND [ARGS...]\n"},
        {{"help"}, "Usage: zrprop [OPTIONS] FILE COMMAND [ARGS...]\n"},
        {{"help", "get"}, "Usage: zrprop [OPTIONS] FILE get PATH [--json]\n"},
        {{"get", "--help"}, "Usage: zrprop [OPTIONS] FILE get PATH [--json]\n"},
        {{file, "get", "--help"}, "Usage: zrprop [OPTIONS] FILE get PATH [--json]\n"},
        {{file, "link", "-h"}, "Usage: zrprop [OPTIONS] FILE link PATH [TARGET] [--clear]\n"},
        {{"help", "rm"}, "Usage: zrprop [OPTIONS] FILE rm [PATH] [--all]\n"},
        {{"help", "batch"}, "Usage: zrprop [OPTIONS] FILE batch [IN]\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        Result help = run(c.args);
        EXPECT_EQ(help.exit, 0);
        EXPECT_NE(help.out.find(c.usage), std::string::npos) << help.out;
        EXPECT_NE(help.out.find("Exit status: 0 success, 1 not found"), std::string::npos);
        EXPECT_EQ(help.err, "");
    }
    Result help = run({"--help"});
    // The line end and two spaces before the name and the space after it make the match exact: set
    // is not found inside unset.
    for (const char *command : {"get", "set", "unset", "rm", "link", "test", "ls", "enum", "tree",
                                "dump", "convert", "export", "import", "batch", "help"})
        EXPECT_NE(help.out.find(std::string("\n  ") + command + " "), std::string::npos) << command;
    EXPECT_EQ(readBytes(file), kToolFixture);

    Result version = run({"--version"});
    EXPECT_EQ(version.exit, 0);
    EXPECT_EQ(version.out.rfind("zrprop 7.2.10\nmodule: ZR Property File Library 7.2.10.0 (", 0),
              0u)
        << version.out;
}

TEST_F(Zrprop, ModuleThatCannotBeLoadedExitsWith4) {
    Result result = run({"--module", dir.file("libnothing.so"), file, "ls"});
    EXPECT_EQ(result.exit, 4);
    EXPECT_EQ(result.err.rfind("zrprop: cannot load the module: ", 0), 0u) << result.err;
}

// Arguments are read and output written in the user's locale, and in
// UTF-8 in the plain C/POSIX locale; text that is not valid there is
// refused, not stored as other characters.
TEST_F(Zrprop, TextIsUtf8InUtf8AndInThePlainLocale) {
    const std::string text = "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"; // e-acute, euro, U+1F600
    for (const char *locale : {"C.UTF-8", "C", "POSIX"}) {
        SCOPED_TRACE(locale);
        writeBytes(file, kToolFixture);
        EXPECT_EQ(run({file, "set", "u", text}, locale).exit, 0);
        // The 8-bit file holds U+00E9 as one byte and the other two characters as references of
        // UTF-16 units. U+1F600 less 0x10000 is 0xF600: the upper ten bits, 0x3D, give D83D and
        // the lower ten, 0x200, give DE00.
        EXPECT_NE(readBytes(file).find("<u value=\"\xE9&#x20AC;&#xD83D;&#xDE00;\"/>"),
                  std::string::npos);
        EXPECT_EQ(run({file, "get", "u"}, locale).out, text + "\n");
        EXPECT_EQ(run({file, "set", "\xC3\xA9", "1"}, locale).exit, 0);
        EXPECT_EQ(run({file, "ls"}, locale).out, "default\nbase\na\nu\n\xC3\xA9\n");

        // The refusal must come before any change, for a value as well as for a path; the ls after
        // the loop shows that no item v was made.
        for (const char *bad : {"\xE9", "a\xC3", "\xED\xA0\x80"}) { // Latin-1, cut, a surrogate
            Result refused = run({file, "set", "v", bad}, locale);
            EXPECT_EQ(refused.exit, 2);
            EXPECT_EQ(refused.err.rfind("zrprop: VALUE is not valid text", 0), 0u) << refused.err;
            EXPECT_EQ(run({file, "get", std::string("v") + bad}, locale).exit, 2);
        }
        EXPECT_EQ(run({file, "ls"}, locale).out, "default\nbase\na\nu\n\xC3\xA9\n");
    }
}

// Concurrent runs on one file take turns: none loses another's change.
TEST_F(Zrprop, ConcurrentSetsKeepEveryChange) {
    std::string failures = dir.file("failures");
    // Each set runs in its own background subshell and notes its number in the failures file if it
    // fails, because the plain wait at the end returns 0 whatever the jobs did. The appending echo
    // creates that file, so its absence means that all 32 succeeded.
    std::string script;
    for (int i = 0; i < 32; ++i)
        script += "(" + toolCommand("", {file, "set", "k/" + std::to_string(i), "v"}) + " || echo " +
                  std::to_string(i) + " >>" + failures + ") & ";
    ASSERT_EQ(std::system((script + "wait").c_str()), 0);
    EXPECT_FALSE(std::filesystem::exists(failures)) << readBytes(failures);
    Result names = run({file, "ls", "k"});
    // A set loads, changes and saves the whole tree. If two overlapped, the later save would write
    // a tree without the other's key, and fewer than 32 names would be listed.
    EXPECT_EQ(std::count(names.out.begin(), names.out.end(), '\n'), 32) << names.out;
    for (int i = 0; i < 32; ++i)
        EXPECT_NE(names.out.find(std::to_string(i) + "\n"), std::string::npos) << i;
}

// While another program holds the lock, a command waits at most --wait
// and then ends with exit code 5; readers share the lock with readers.
TEST_F(Zrprop, LockHeldTooLongEndsWithItsOwnExitCode) {
    // A reader takes the lock where it exists, and makes no lock file.
    EXPECT_EQ(run({file, "tree"}).exit, 0);
    EXPECT_FALSE(std::filesystem::exists(dir.file(".props.xml.lock")));
    // An exclusive hold keeps out readers and writers; a shared one keeps out the writer alone.
    // The wait of 0.2 s keeps the blocked cases short.
    const struct {
        zr::LockMode held;
        std::vector<std::string> args;
        int exit;
    } cases[] = {
        {zr::LockMode::Exclusive, {"--wait", "0.2", file, "set", "base/x", "2"}, 5},
        {zr::LockMode::Exclusive, {"--wait", "0.2", file, "get", "base/x"}, 5},
        {zr::LockMode::Shared, {"--wait", "0.2", file, "set", "base/x", "2"}, 5},
        {zr::LockMode::Shared, {"--wait", "0.2", file, "get", "base/x"}, 0},
        {zr::LockMode::Shared, {"--wait", "0.2", file, "tree"}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        // The test process takes the lock itself and holds it until other goes out of scope at the
        // end of this round, so each case starts with the lock free and the last run below can
        // take it.
        zr::FileLock other = zr::FileLock::acquire(file, c.held);
        ASSERT_TRUE(other.locked()) << other.message();
        Result result = run(c.args);
        EXPECT_EQ(result.exit, c.exit);
        std::string busy = "zrprop: '" + file +
                           "' is being changed by another program: gave up after 0.2 s waiting "
                           "for its lock (" + dir.file(".props.xml.lock") + ")\n";
        EXPECT_EQ(result.err, c.exit == 5 ? busy : "");
    }
    EXPECT_EQ(readBytes(file), kToolFixture);
    EXPECT_EQ(run({"--wait", "0.2", file, "set", "base/x", "2"}).exit, 0); // released
}

TEST_F(Zrprop, RemovingTheRootNeedsAll) {
    for (const char *root : {"", "/", "\\", "//"}) {
        SCOPED_TRACE(root);
        Result refused = run({file, "rm", root});
        EXPECT_EQ(refused.exit, 2);
        EXPECT_EQ(refused.err.rfind("zrprop: rm of the root ('" + std::string(root) +
                                        "') would remove every item: use rm --all for that\n",
                                    0),
                  0u)
            << refused.err;
        EXPECT_EQ(readBytes(file), kToolFixture);
    }
    EXPECT_EQ(run({file, "rm", "--all"}).exit, 0);
    EXPECT_EQ(readBytes(file), propertyFile({"<zrproperty/>"}));
}

// A path that stores no item is left alone by unset and link --clear:
// nothing is created that would hide what the path inherits.
TEST_F(Zrprop, UnsetAndClearOfAMissingPathChangeNothing) {
    const std::vector<std::vector<std::string>> cases = {
        {"unset", "a/x"},          // inherited through a's link
        {"unset", "q/b/d"},        // from "default"
        {"unset", "nope/deeper"},  // nothing at all
        {"link", "a/x", "--clear"},
        {"link", "nope", "--clear"},
        {"rm", "a/x"},             // removes nothing it inherits
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c));
        std::vector<std::string> args = {file};
        args.insert(args.end(), c.begin(), c.end());
        Result result = run(args);
        EXPECT_EQ(result.exit, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(readBytes(file), kToolFixture);
    }
    // An item made at a/x or q/b/d would have no value and would stand in front of the inherited
    // one, so both lookups are repeated after the runs.
    EXPECT_EQ(run({file, "get", "a/x"}).out, "1\n");
    EXPECT_EQ(run({file, "get", "q/b/d"}).out, "dv\n");
    std::string missing = dir.file("missing.xml");
    EXPECT_EQ(run({missing, "unset", "a"}).exit, 3);
    EXPECT_FALSE(std::filesystem::exists(missing));
}

// The prefix that runs the tool as an unprivileged user, where the test
// runs as root (whom permissions do not stop); empty otherwise.
std::string unprivileged(const std::string &folder) {
    // For an ordinary user the empty prefix leaves the command as it is. For root the folder is
    // opened to everyone first, because mkdtemp makes it for its owner alone and user 65534 could
    // not reach the files in it.
    if (geteuid() != 0)
        return "";
    std::filesystem::permissions(folder, std::filesystem::perms::all);
    return "setpriv --reuid=65534 --regid=65534 --clear-groups";
}

// Each way a load fails is named after the module's own message.
TEST_F(Zrprop, LoadFailuresSayWhy) {
    std::string folder = dir.file("folder");
    std::filesystem::create_directory(folder);
    const std::string partial = propertyFile({"<zrproperty>", "   <a value=\"1\"/>"});
    const struct {
        const char *name;
        const char *content; // null: none
        const char *why;
    } cases[] = {
        {"missing.xml", nullptr, "no such file"},
        {"no/folder/f.xml", nullptr, "the folder '{dir}/no/folder' does not exist"},
        {"folder", nullptr, "it is a folder"},
        {"empty.xml", "", "the file is empty (0 bytes)"},
        {"text.xml", "hello\n", "not a property file"},
        {"partial.xml", partial.c_str(),
         "not a property file: the loader stopped part way, and nothing was changed"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string name = dir.file(c.name);
        if (c.content)
            writeBytes(name, c.content);
        std::string why = c.why;
        // {dir} marks the place of the temporary folder, whose name is known only at run time.
        // dir.file("") ends in a slash, which is cut off: /tmp/zrtool-ab/ gives /tmp/zrtool-ab.
        if (why.find("{dir}") != std::string::npos)
            why.replace(why.find("{dir}"), 5, dir.file("").substr(0, dir.file("").size() - 1));
        // A change starts a missing or empty file instead.
        bool started = !c.content || !*c.content;
        std::vector<std::vector<std::string>> commands = {{name, "get", "a"}};
        // set is run as well where it has to fail with the same message: on files with unusable
        // content, and on the folder, which counts as started because it has no content in the
        // table.
        if (!started || std::string(c.name) == "folder")
            commands.push_back({name, "set", "a", "2"});
        for (const auto &args : commands) {
            Result result = run(args);
            EXPECT_EQ(result.exit, 3);
            EXPECT_EQ(result.err, "zrprop: [zrpropfile] (load '" + name + "'?): " + why + "\n");
        }
        if (c.content) {
            EXPECT_EQ(readBytes(name), c.content);
        }
    }

    // Without any permission bits the file is closed even to its owner, root excepted, so the run
    // goes through unprivileged(). That call also opens the temporary folder, so the failure comes
    // from the file and not from the way to it.
    writeBytes(dir.file("denied.xml"), kToolFixture);
    std::filesystem::permissions(dir.file("denied.xml"), std::filesystem::perms::none);
    Result denied = runAs(unprivileged(dir.file("")), {dir.file("denied.xml"), "get", "a/x"});
    EXPECT_EQ(denied.exit, 3);
    EXPECT_EQ(denied.err, "zrprop: [zrpropfile] (load '" + dir.file("denied.xml") +
                              "'?): permission denied\n");
}

// A file of zero bytes is an empty tree to the commands that change it.
TEST_F(Zrprop, ChangesStartAnEmptyFile) {
    writeBytes(file, "");
    EXPECT_EQ(run({file, "set", "a", "1"}).exit, 0);
    EXPECT_EQ(readBytes(file), propertyFile({"<zrproperty>", "   <a value=\"1\"/>",
                                             "</zrproperty>"}));
    writeBytes(file, "");
    EXPECT_EQ(runWith("set b 2\n", {file, "batch"}).exit, 0);
    EXPECT_EQ(run({file, "get", "b"}).out, "2\n");
}

// Each way a save fails is named after the module's own message.
TEST_F(Zrprop, SaveFailuresSayWhy) {
    std::string folder = dir.file("folder");
    std::filesystem::create_directory(folder);
    Result toFolder = run({file, "convert", folder, "--8bit"});
    EXPECT_EQ(toFolder.exit, 3);
    EXPECT_EQ(toFolder.err, "zrprop: [zrpropfile] (save '" + folder + "'?): it is a folder\n");

    // A folder that takes no new file, and a file that may not be written.
    std::string locked = dir.file("locked"), inside = locked + "/props.xml";
    std::filesystem::create_directory(locked);
    writeBytes(inside, kToolFixture);
    std::string prefix = unprivileged(dir.file(""));
    std::filesystem::permissions(inside, std::filesystem::perms::owner_read |
                                             std::filesystem::perms::group_read |
                                             std::filesystem::perms::others_read);
    // The folder can be listed and entered but takes no new file. The bits for others matter when
    // root runs the test, since user 65534 falls into that class and must still be able to read
    // props.xml.
    std::filesystem::permissions(locked, std::filesystem::perms::owner_read |
                                             std::filesystem::perms::owner_exec |
                                             std::filesystem::perms::others_read |
                                             std::filesystem::perms::others_exec);
    // The load succeeds and the save is what fails, so the code is 3 with a save message. With no
    // time to wait, a lock that cannot be had must not turn this into exit code 5.
    Result denied = runAs(prefix, {"--wait", "0", inside, "set", "a", "1"});
    EXPECT_EQ(denied.exit, 3);
    EXPECT_EQ(denied.err, "zrprop: [zrpropfile] (save '" + inside + "'?): permission denied\n");
    EXPECT_EQ(readBytes(inside), kToolFixture);
}

// In a mount namespace of its own, a full file system of 64 KiB.
TEST_F(Zrprop, SaveToAFullDiskSaysSo) {
    std::string disk = dir.file("disk");
    std::filesystem::create_directory(disk);
    std::string target = disk + "/props.xml";
    // The steps are joined by && so that the tool runs only on a mounted and filled disk. cat ends
    // with an error when the space runs out, which is the aim; the closing true hides that so the
    // chain goes on. The fixture is copied first, while there is room.
    std::string fill = "mount -t tmpfs -o size=64k tmpfs " + shellQuoted(disk) + " && cp " +
                       shellQuoted(file) + " " + shellQuoted(target) + " && (cat /dev/zero >" +
                       shellQuoted(disk + "/filler") + " 2>/dev/null; true) && ";
    // The whole script is quoted once more for sh -c, including the quotes already in it. The
    // mount lives in the namespace that unshare makes and goes with it, so the folder can be
    // removed afterwards.
    std::string command = "unshare -m sh -c " +
                          shellQuoted(fill + toolCommand("", {target, "set", "base/x", "2"})) +
                          " >" + dir.file("out") + " 2>" + dir.file("err");
    int status = std::system(command.c_str());
    std::string err = readBytes(dir.file("err"));
    // Mounting needs rights that the machine may not grant. The failed step then leaves its name
    // in err, so this is checked before the exit code is judged.
    if (err.find("unshare") != std::string::npos || err.find("mount") != std::string::npos)
        GTEST_SKIP() << "no mount namespace here: " << err;
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_EQ(err, "zrprop: [zrpropfile] (save '" + target + "'?): the disk is full\n");
}

// A write to standard output that fails ends the run with a message and
// exit code 4, whether the disk is full or the reader has gone.
TEST_F(Zrprop, FailedOutputIsAnError) {
    for (const char *command : {"ls", "tree", "dump"}) {
        SCOPED_TRACE(command);
        int status = std::system(
            (toolCommand("", {file, command}) + " >/dev/full 2>" + dir.file("err")).c_str());
        EXPECT_EQ(WEXITSTATUS(status), 4);
        EXPECT_EQ(readBytes(dir.file("err")),
                  "zrprop: cannot write the output: No space left on device\n");
    }

    // A value larger than a pipe holds, to a reader that reads nothing.
    writeBytes(file, propertyFile({"<zrproperty>",
                                   ("   <big value=\"" + std::string(1 << 20, 'x') + "\"/>").c_str(),
                                   "</zrproperty>"}));
    // The pipeline ends with the status of true, so the tool's own code is written to a file. The
    // value of 1 << 20 bytes is more than a pipe usually buffers, so the write has to meet the
    // closed end. Code 4 also shows that the tool was not ended by SIGPIPE, which the shell would
    // give as 128 + 13 = 141.
    std::string script = "(" + toolCommand("", {file, "get", "big"}) + " 2>" + dir.file("err") +
                         "; echo $? >" + dir.file("status") + ") | true";
    std::system(script.c_str());
    EXPECT_EQ(readBytes(dir.file("status")), "4\n");
    EXPECT_EQ(readBytes(dir.file("err")), "zrprop: cannot write the output: Broken pipe\n");
}

using Json = nlohmann::ordered_json;

TEST_F(Zrprop, JsonOutputShapes) {
    // In the trees, value is present only when there is one: y has an empty string, a has no such
    // key. link likewise appears on a alone. A null json marks a case that must fail.
    const struct {
        std::vector<std::string> args;
        const char *json;
    } cases[] = {
        {{"get", "a/x", "--json"}, R"({"path": "a/x", "value": "1", "origin": "inherited"})"},
        {{"get", "q/b/d", "--json"}, R"({"path": "q/b/d", "value": "dv", "origin": "default"})"},
        {{"test", "a", "--json"}, R"({"path": "a", "origin": "empty"})"},
        {{"test", "nope/x", "--json"}, R"({"path": "nope/x", "origin": "none"})"},
        {{"ls", "--json"}, R"(["default", "base", "a"])"},
        {{"ls", "nope/x", "--json"}, nullptr},
        {{"enum", "a", "--json"}, R"(["b", "x", "y", "z"])"},
        {{"tree", "a", "--json"},
         R"({"name": "a", "path": "a", "origin": "empty", "link": "base", "children": [
              {"name": "z", "path": "a/z", "origin": "own", "value": "own", "children": []}]})"},
        {{"tree", "--json"},
         R"({"path": "", "children": [
              {"name": "default", "path": "default", "origin": "empty", "children": [
                {"name": "b", "path": "default/b", "origin": "empty", "children": [
                  {"name": "d", "path": "default/b/d", "origin": "own", "value": "dv",
                   "children": []}]}]},
              {"name": "base", "path": "base", "origin": "empty", "children": [
                {"name": "x", "path": "base/x", "origin": "own", "value": "1", "children": []},
                {"name": "y", "path": "base/y", "origin": "own", "value": "", "children": []}]},
              {"name": "a", "path": "a", "origin": "empty", "link": "base", "children": [
                {"name": "z", "path": "a/z", "origin": "own", "value": "own",
                 "children": []}]}]})"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        std::vector<std::string> args = {file};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Result result = run(args);
        if (!c.json) {
            EXPECT_EQ(result.exit, 1);
            EXPECT_EQ(result.out, "");
            continue;
        }
        EXPECT_EQ(result.exit, 0) << result.err;
        // Both sides are parsed, so spacing does not count. ordered_json keeps its keys in a list
        // and compares them in order, so the order of the keys does count.
        EXPECT_EQ(Json::parse(result.out), Json::parse(c.json)) << result.out;
    }
}

TEST_F(Zrprop, DumpPrintsEveryAddressableItem) {
    writeBytes(file, propertyFile({
                         "<zrproperty>",
                         "   <a parent=\"b\">",
                         "      <t value=\"1&#x0A;2\\3\"/>",
                         "      <b&#x2F;c value=\"1\"/>",
                         "   </a>",
                         "   <b value=\"\">",
                         "      <e/>",
                         "   </b>",
                         "</zrproperty>",
                     }));
    Result lines = run({file, "dump"});
    EXPECT_EQ(lines.exit, 0);
    // a has no value of its own but is linked to b, whose value is empty, so it prints as a= like
    // b itself. b/e has no value at all and prints without the equals sign. The item of a named
    // b/c is left out, as no path leads to it.
    EXPECT_EQ(lines.out, "a=\na/t=1\\n2\\\\3\nb=\nb/e\n");
    Result records = run({file, "dump", "-z", "a"});
    // With -z each record ends in a NUL and is not escaped. The length is given because the
    // literal would otherwise be cut at its first NUL: 3 bytes for a, then 10 for a/t with the
    // line feed, the backslash and the closing NUL.
    EXPECT_EQ(records.out, std::string("a=\0a/t=1\n2\\3\0", 13));
    EXPECT_EQ(run({file, "dump", "nope"}).exit, 1);
}

// export --json then import --json into an empty file gives back the same
// names, values (empty and absent apart), links and order: the same bytes.
TEST_F(Zrprop, ExportAndImportJsonRoundTrip) {
    ASSERT_EQ(runWith("set \xC3\xA9t\xC3\xA9/\xE2\x82\xAC \xF0\x9F\x98\x80\n"
                      "[\"set\", \"base/s\", \"two words, \\\"quoted\\\"\\n\"]\n"
                      "link base/x default\n"
                      "unset base/y\n",
                      {file, "batch"})
                  .exit,
              0);
    std::string original = readBytes(file);
    Result exported = run({file, "export", "--json"});
    ASSERT_EQ(exported.exit, 0) << exported.err;
    writeBytes(dir.file("tree.json"), exported.out);

    std::string copy = dir.file("copy.xml");
    EXPECT_EQ(run({copy, "import", "--json", "--replace", dir.file("tree.json")}).exit, 0);
    EXPECT_EQ(readBytes(copy), original);
    std::filesystem::remove(copy);
    EXPECT_EQ(runWith(exported.out, {copy, "import", "--json", "--replace", "-"}).exit, 0);
    EXPECT_EQ(readBytes(copy), original);
    EXPECT_EQ(run({copy, "export", "--json"}).out, exported.out);

    // Replacing drops what the document does not hold; merging keeps it.
    EXPECT_EQ(runWith(R"({"children": [{"name": "n", "value": "1"}]})",
                      {copy, "import", "--json", "--replace"})
                  .exit,
              0);
    EXPECT_EQ(run({copy, "ls"}).out, "n\n");
    EXPECT_EQ(runWith(R"({"children": [{"name": "base", "children": [{"name": "x",
                      "value": "9"}, {"name": "w"}]}]})",
                      {file, "import", "--json", "--merge"})
                  .exit,
              0);
    // x has the new value and still the link that the batch gave it, as the document names no link
    // for x. y and s are not mentioned and stay, and w comes last as an item without a value.
    EXPECT_EQ(run({file, "tree", "base"}).out,
              "base\n  x = \"9\" -> \"default\"\n  y\n  s = \"two words, \\\"quoted\\\"\\n\"\n  w\n");
}

TEST_F(Zrprop, ImportRefusesWhatItCannotApplyWhole) {
    // origin is refused although tree --json prints it: import takes the form that export writes,
    // not that of tree. In the last case the first item is good, and the unchanged file shows that
    // it was not applied on its own.
    const struct {
        const char *document;
        const char *why;
    } cases[] = {
        {"{", "is not JSON"},
        {R"([])", "must be an object with \"children\" alone"},
        {R"({"children": [{"value": "1"}]})", "an item needs a \"name\""},
        {R"({"children": [{"name": "a", "origin": "own"}]})", "unknown key 'origin'"},
        {R"({"children": [{"name": "a", "value": 1}]})", "'value' must be a string"},
        {R"({"children": [{"name": "a/b"}]})", "is empty or holds a separator"},
        {R"({"children": [{"name": "ok", "value": "1"}, {"name": "a b"}]})", "wrong char"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.document);
        Result result = runWith(c.document, {file, "import", "--json", "--merge"});
        EXPECT_EQ(result.exit, 2);
        EXPECT_NE(result.err.find(c.why), std::string::npos) << result.err;
        EXPECT_EQ(readBytes(file), kToolFixture);
    }
}

// Standard XML: UTF-8, declared, and names that are not XML names in an
// attribute.
TEST_F(Zrprop, ExportXmlIsStandardXml) {
    // 1st starts with a digit, and names beginning with xml are reserved in XML, so both need the
    // attribute form. The byte E9 is U+00E9 in the 8-bit file and becomes two bytes in the export.
    writeBytes(file, propertyFile({
                         "<zrproperty>",
                         "   <a parent=\"b\" value=\"&lt;&amp;&quot;&#x0A;\">",
                         "      <1st value=\"\xE9&#x20AC;\"/>",
                         "      <xml.x/>",
                         "   </a>",
                         "   <\xE9t\xE9/>",
                         "</zrproperty>",
                     }));
    Result xml = run({file, "export", "--xml"});
    EXPECT_EQ(xml.exit, 0) << xml.err;
    // The value comes before the link here although the input has them the other way round. The
    // line feed stays a character reference, because an XML parser would turn a bare one in an
    // attribute into a space.
    EXPECT_EQ(xml.out, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<zrproperty>\n"
                       "  <a value=\"&lt;&amp;&quot;&#xA;\" parent=\"b\">\n"
                       "    <item name=\"1st\" value=\"\xC3\xA9\xE2\x82\xAC\"/>\n"
                       "    <item name=\"xml.x\"/>\n"
                       "  </a>\n"
                       "  <\xC3\xA9t\xC3\xA9/>\n"
                       "</zrproperty>\n");
    EXPECT_EQ(run({file, "export", "--xml", dir.file("out.xml")}).exit, 0);
    EXPECT_EQ(readBytes(dir.file("out.xml")), xml.out);

    EXPECT_EQ(run({file, "set", "c", "\x01"}).exit, 0); // XML cannot carry U+0001
    Result refused = run({file, "export", "--xml"});
    EXPECT_EQ(refused.exit, 4);
    EXPECT_EQ(refused.err, "zrprop: cannot export as XML: 'c' holds a character that XML "
                           "cannot carry; export --json keeps it\n");
}

// A batch applies every line under one lock and one save, or none of them.
TEST_F(Zrprop, BatchIsAllOrNothing) {
    // The lines take effect in order: n/a is set and later unset, which leaves the item without a
    // value. The comment and the empty line count as nothing, and the JSON line carries a value
    // with a space.
    Result done = runWith("# comment\n\nset n/a 1\n[\"set\", \"n/b\", \"x y\"]\nrm base\n"
                          "link a --clear\nunset n/a\n",
                          {file, "batch"});
    EXPECT_EQ(done.exit, 0) << done.err;
    EXPECT_EQ(run({file, "tree"}).out, "default\n  b\n    d = \"dv\"\na\n  z = \"own\"\n"
                                       "n\n  a\n  b = \"x y\"\n");

    writeBytes(file, kToolFixture);
    // The first line of each case is good and the second is not, so a tool that saved as it went
    // would leave n in the file. The dash in the messages stands for standard input.
    const struct {
        const char *lines;
        int exit;
        const char *err;
    } cases[] = {
        {"set n 1\n[\"set\", \"\", \"2\"]\n", 2, "zrprop: -: line 2: [zrpropfile] (prop ''?)\n"},
        {"set n 1\nrm /\n", 2, "zrprop: -: line 2: rm of the root ('/') would remove"},
        {"set n 1\nget n\n", 2, "zrprop: -: line 2: 'get' is not a batch command"},
        {"set n 1\nlink n\n", 2, "zrprop: -: line 2: link without a change is not a batch"},
        {"set n 1\n[\"set\", 1]\n", 2, "zrprop: -: line 2: not a JSON array of strings"},
        {"set n 1\nset a b c\n", 2, "zrprop: -: line 2: The following argument"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.lines);
        Result result = runWith(c.lines, {file, "batch"});
        EXPECT_EQ(result.exit, c.exit);
        EXPECT_EQ(result.err.rfind(c.err, 0), 0u) << result.err;
        EXPECT_NE(result.err.find("zrprop: -: line 2: nothing was changed\n"), std::string::npos)
            << result.err;
        EXPECT_EQ(readBytes(file), kToolFixture);
    }
}

TEST_F(Zrprop, DiffPrintsTheChangesThatTurnFileIntoOther) {
    // The exit code follows the result: 0 for no difference, 1 for some, and 3 further down when
    // OTHER cannot be loaded. The lines of OTHER are not indented, so the first case also shows
    // that layout is not a difference.
    const struct {
        const char *what;
        std::vector<const char *> other; // the lines of OTHER's root
        std::vector<std::string> below;  // PATH, if any
        int exit;
        const char *out;
    } cases[] = {
        {"the same tree",
         {"<default>", "<b>", "<d value=\"dv\"/>", "</b>", "</default>", "<base>",
          "<x value=\"1\"/>", "<y value=\"\"/>", "</base>", "<a parent=\"base\">",
          "<z value=\"own\"/>", "</a>"},
         {},
         0,
         ""},
        {"a value, a link and an item gone",
         {"<base>", "<x value=\"2\"/>", "<y value=\"\"/>", "<n value=\"new\"/>", "</base>",
          "<a parent=\"elsewhere\">", "<z/>", "</a>"},
         {},
         1,
         "rm default\nset base/x 2\nset base/n new\nlink a elsewhere\nunset a/z\n"},
        {"below a path only",
         {"<base>", "<x value=\"2\"/>", "<y value=\"\"/>", "</base>", "<a parent=\"base\">",
          "<z value=\"changed\"/>", "</a>"},
         {"a"},
         1,
         "set a/z changed\n"},
    };
    std::string other = dir.file("other.xml");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<const char *> lines = {"<zrproperty>"};
        lines.insert(lines.end(), c.other.begin(), c.other.end());
        lines.push_back("</zrproperty>");
        writeBytes(other, propertyFile(lines));
        std::vector<std::string> args = {file, "diff", other};
        args.insert(args.end(), c.below.begin(), c.below.end());
        Result diff = run(args);
        EXPECT_EQ(diff.exit, c.exit) << diff.err;
        EXPECT_EQ(diff.out, c.out);
    }
    // other.xml still holds the last case of the loop, where z is "changed". nlohmann::json sorts
    // its keys, so key order does not count here.
    Result json = run({file, "diff", other, "a", "--json"});
    EXPECT_EQ(json.exit, 1);
    EXPECT_EQ(nlohmann::json::parse(json.out),
              nlohmann::json::parse(R"([{"kind": "changed", "path": "a/z", "oldValue": "own",
                                         "value": "changed"}])"))
        << json.out;
    Result missing = run({file, "diff", dir.file("missing.xml")});
    EXPECT_EQ(missing.exit, 3);
    EXPECT_NE(missing.err.find("no such file"), std::string::npos) << missing.err;
    EXPECT_EQ(readBytes(file), kToolFixture);
}

// A zrprop run whose standard output the test reads while it runs.
class Running {
public:
    // Starts the command with its standard output joined to a pipe. If the pipe cannot be made,
    // pid_ and out_ stay at -1: waitFor then times out, because poll() skips a negative
    // descriptor, and the destructor has nothing to do.
    explicit Running(const std::string &command) {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(fds[1], 1);
            close(fds[0]);
            close(fds[1]);
            // exec makes the shell give way to the command, and env likewise to the tool, so pid_
            // is the tool's own process and the signal in the destructor reaches it.
            execl("/bin/sh", "sh", "-c", ("exec " + command).c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        // The parent has to drop its writing end, or read() could not report the end of the output
        // once the tool has gone.
        close(fds[1]);
        out_ = fds[0];
    }
    ~Running() {
        // kill() with -1 would signal every process the user may reach, so a failed fork must not
        // get this far. waitpid() then waits until the tool is gone, before the fixture removes
        // the folder.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0)
            close(out_);
    }
    // Reads until `text` has come, for at most `seconds`.
    bool waitFor(const std::string &text, int seconds = 20) {
        // The end time is fixed once, so output that trickles in does not lengthen the wait. The
        // text is looked for in everything read so far: if an earlier call has already read it,
        // the answer comes at once.
        for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
             read_.find(text) == std::string::npos;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            pollfd ready = {out_, POLLIN, 0};
            char buffer[4096];
            ssize_t got;
            // The conditions run from left to right: read() is reached only when poll() has
            // reported the descriptor, so it does not block. Time run out, an interrupted poll,
            // the end of the output and a read error give false.
            if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) != 1 ||
                (got = read(out_, buffer, sizeof buffer)) <= 0)
                return false;
            read_.append(buffer, static_cast<size_t>(got));
        }
        return true;
    }
    const std::string &output() const { return read_; }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string read_;
};

TEST_F(Zrprop, WatchPrintsEachChangeAsAnotherRunMakesIt) {
    Running watch(toolCommand("", {file, "watch"}));
    Running json(toolCommand("", {file, "watch", "a", "--json"}));
    // A change made before a watch has loaded FILE is its starting point:
    // change a/ready until both have reported a change, which says they are
    // watching.
    for (int round = 0; !watch.waitFor("set a/ready", 1) || !json.waitFor("a/ready", 1); ++round) {
        ASSERT_LT(round, 40) << watch.output();
        // round is the value that is set, so each try differs from the one before and counts as a
        // change. Because of the || above, json is asked only once watch has its line; 40 rounds
        // bound the loop if one of them does not start.
        ASSERT_EQ(run({file, "set", "a/ready", std::to_string(round)}).exit, 0);
    }
    // How many a/ready lines have come depends on timing, so the checks below look past what has
    // been printed up to here.
    size_t seen = watch.output().size(), seenJson = json.output().size();
    ASSERT_EQ(run({file, "set", "a/new", "v"}).exit, 0);
    EXPECT_TRUE(watch.waitFor("set a/new v\n")) << watch.output();
    EXPECT_TRUE(json.waitFor("\"a/new\"")) << json.output();
    std::string last = json.output().substr(seenJson);
    EXPECT_EQ(nlohmann::json::parse(last.substr(last.find('{'))),
              nlohmann::json::parse(R"({"kind": "added", "path": "a/new", "value": "v"})"));
    ASSERT_EQ(run({file, "rm", "base"}).exit, 0);
    EXPECT_TRUE(watch.waitFor("rm base\n")) << watch.output();
    EXPECT_EQ(watch.output().substr(seen), "set a/new v\nrm base\n");
}
} // namespace
