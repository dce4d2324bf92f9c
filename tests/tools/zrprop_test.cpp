// zrprop_test.cpp - end-to-end runs of the built zrprop on small fixture
// files: what it prints, its exit codes and the file afterwards.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <vector>

#include "tools/tool_fixture.h"

namespace {

struct Result {
    int exit;
    std::string out, err;
};

std::string shellQuoted(const std::string &arg) {
    std::string quoted = "'";
    for (char c : arg)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

class Zrprop : public ::testing::Test {
protected:
    void SetUp() override { writeBytes(file, kToolFixture); }

    // Runs the tool in the given locale, without the system library's log.
    Result run(const std::vector<std::string> &args, const std::string &locale = "C.UTF-8") {
        std::string command = "env -u ZRSYS_LOG LC_ALL=" + locale + " " + builtFile("zrprop");
        for (const auto &arg : args)
            command += " " + shellQuoted(arg);
        command += " >" + dir.file("out") + " 2>" + dir.file("err");
        int status = std::system(command.c_str());
        int exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return {exit, readBytes(dir.file("out")), readBytes(dir.file("err"))};
    }

    TempDir dir;
    std::string file = dir.file("props.xml");
};

TEST_F(Zrprop, GetAndTestTellWhereAValueComesFrom) {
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
    std::string tail = indent.substr(2) + "n = \"100\"\n" + indent + "n  (not addressable)\n";
    ASSERT_GE(tree.out.size(), tail.size());
    EXPECT_EQ(tree.out.substr(tree.out.size() - tail.size()), tail);
}

TEST_F(Zrprop, SetSavesTheFileBackInTheFormItWasReadIn) {
    std::string expected = kToolFixture;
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
    EXPECT_EQ(get.err, "zrprop: [zrpropfile] (load '" + missing + "'?)\n");
    EXPECT_FALSE(std::filesystem::exists(missing));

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
    EXPECT_EQ(run({file, "test", "a/x"}).out, "none\n");
    EXPECT_NE(readBytes(file).find("<base parent=\"default\">"), std::string::npos);
    EXPECT_EQ(readBytes(file).find("<a parent="), std::string::npos);
}

TEST_F(Zrprop, ConvertWritesTheChosenForm) {
    std::string out = dir.file("out.xml");
    EXPECT_EQ(run({file, "convert", out, "--utf16"}).exit, 0);
    EXPECT_EQ(readBytes(out), wideForm(kToolFixture));
    EXPECT_EQ(run({out, "convert", out, "--8bit"}).exit, 0);
    EXPECT_EQ(readBytes(out), kToolFixture);
    EXPECT_EQ(readBytes(file), kToolFixture);
}

TEST_F(Zrprop, FileThatFailsToLoadIsNeverSavedOver) {
    // The root element is never closed.
    const std::string broken = propertyFile({"<zrproperty>", "   <a value=\"1\"/>"});
    writeBytes(file, broken);
    Result set = run({file, "set", "b", "2"});
    EXPECT_EQ(set.exit, 3);
    EXPECT_EQ(set.err, "zrprop: [zrpropfile] (load '" + file + "'?)\n");
    EXPECT_EQ(readBytes(file), broken);
}

TEST_F(Zrprop, SaveFailureExitsWith3) {
    std::string out = dir.file("no/such/folder/out.xml");
    Result convert = run({file, "convert", out, "--8bit"});
    EXPECT_EQ(convert.exit, 3);
    EXPECT_EQ(convert.err, "zrprop: [zrpropfile] (save '" + out + "'?)\n");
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
    };
    for (const auto &args : cases) {
        SCOPED_TRACE(args.size() > 1 ? args[1] : "(short)");
        Result result = run(args);
        EXPECT_EQ(result.exit, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err.rfind("zrprop: ", 0), 0u) << result.err;
    }
    EXPECT_EQ(readBytes(file), kToolFixture);
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.xml")));
}

TEST_F(Zrprop, HelpAndVersion) {
    Result help = run({"--help"});
    EXPECT_EQ(help.exit, 0);
    EXPECT_EQ(help.out.rfind("Usage: zrprop ", 0), 0u);
    for (const char *command : {"get", "set", "unset", "rm", "link", "test", "ls", "enum", "tree",
                                "convert"})
        EXPECT_NE(help.out.find(std::string("\n  ") + command + " "), std::string::npos) << command;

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

// Arguments are read and output written in the user's locale; in the "C"
// locale each byte is the character of the same value.
TEST_F(Zrprop, TextFollowsTheLocale) {
    EXPECT_EQ(run({file, "set", "u", "\xC3\xA9\xE2\x82\xAC"}).exit, 0);
    EXPECT_EQ(run({file, "set", "c", "\xE9"}, "C").exit, 0);
    std::string saved = readBytes(file);
    EXPECT_NE(saved.find("<u value=\"\xE9&#x20AC;\"/>"), std::string::npos);
    EXPECT_NE(saved.find("<c value=\"\xE9\"/>"), std::string::npos);

    EXPECT_EQ(run({file, "get", "c"}).out, "\xC3\xA9\n");
    EXPECT_EQ(run({file, "get", "u"}, "C").out, "\xE9?\n");
}

} // namespace
