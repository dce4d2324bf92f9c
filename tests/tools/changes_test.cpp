// changes_test.cpp - zr::diff and zr::changeLines: what changed between
// two trees, as records and as the command lines that make the change.
#include <gtest/gtest.h>

#include "zrpropfile_watch.hpp"

namespace {

using zr::Change;
using zr::Setting;
using Lines = std::vector<std::string>;
// Stands for a value or link that a Setting does not have. An empty string is something else:
// {"a", "", kNone} gives "set a ", while a value that turns into kNone gives "unset a".
constexpr auto kNone = std::nullopt;

// Each row runs diff and then changeLines, so it fixes both which changes are found and the order
// of their lines. In the removal row "a/b" and "a/b/c" get no line because "rm a" covers them,
// while "ab" only shares a first letter and needs its own.
TEST(Changes, EachKindOfDifferenceGivesItsLine) {
    struct Case {
        const char *what;
        std::vector<Setting> before, after;
        Lines lines;
    } cases[] = {
        {"equal trees", {{"a", "1", kNone}}, {{"a", "1", kNone}}, {}},
        {"a new value", {{"a", kNone, kNone}}, {{"a", "1", kNone}}, {"set a 1"}},
        {"a changed value", {{"a", "1", kNone}}, {{"a", "2", kNone}}, {"set a 2"}},
        {"an empty value is a value", {{"a", kNone, kNone}}, {{"a", "", kNone}}, {"set a "}},
        {"a value taken away", {{"a", "1", kNone}}, {{"a", kNone, kNone}}, {"unset a"}},
        {"a new link", {{"a", kNone, kNone}}, {{"a", kNone, "b"}}, {"link a b"}},
        {"a link cleared", {{"a", kNone, "b"}}, {{"a", kNone, kNone}}, {"link a --clear"}},
        {"value and link at once", {{"a", "1", "b"}}, {{"a", "2", "c"}}, {"set a 2", "link a c"}},
        {"a new item with a value", {}, {{"a", "1", kNone}}, {"set a 1"}},
        {"a new item with a link only", {}, {{"a", kNone, "b"}}, {"link a b"}},
        {"a new item with nothing", {}, {{"a", kNone, kNone}}, {"unset a"}},
        {"a removed item takes its items with it",
         {{"a", "1", kNone}, {"a/b", "2", kNone}, {"a/b/c", kNone, kNone}, {"ab", "3", kNone}},
         {},
         {"rm a", "rm ab"}},
        {"removals first, then the rest in the new tree's order",
         {{"x", "1", kNone}, {"y", "1", kNone}},
         {{"z", "1", kNone}, {"y", "2", kNone}},
         {"rm x", "set z 1", "set y 2"}},
        {"order among siblings is no change",
         {{"a", "1", kNone}, {"b", "2", kNone}},
         {{"b", "2", kNone}, {"a", "1", kNone}},
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(zr::changeLines(zr::diff(c.before, c.after)), c.lines);
    }
}

TEST(Changes, RecordsCarryTheOldAndTheNewState) {
    std::vector<Setting> before = {{"gone", "g", "l"}, {"kept", "1", kNone}};
    std::vector<Setting> after = {{"kept", "2", "t"}, {"new", kNone, "n"}};
    // The fields after the path are old value, new value, old link, new link. An added item has
    // kNone in both old places and a removed one in both new places. Removals come first, as in
    // the command lines.
    std::vector<Change> expected = {
        {Change::Kind::Removed, "gone", "g", kNone, "l", kNone},
        {Change::Kind::Changed, "kept", "1", "2", kNone, "t"},
        {Change::Kind::Added, "new", kNone, kNone, kNone, "n"},
    };
    EXPECT_EQ(zr::diff(before, after), expected);
}

} // namespace
