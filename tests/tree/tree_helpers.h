// tree_helpers.h - small helpers shared by the property tree suites.
#ifndef ZR_TESTS_TREE_HELPERS_H
#define ZR_TESTS_TREE_HELPERS_H

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "base/mem.h"
#include "tree/tree.h"
#include "zrpropfile.h"

// Text of a wide field, "<null>" for none, for readable comparisons.
inline std::u16string text(const char16_t *field) {
    return field ? std::u16string(field) : std::u16string(u"<null>");
}

// An ASCII text, or a number, as UTF-16.
inline std::u16string u16(const std::string &ascii) { return std::u16string(ascii.begin(), ascii.end()); }
inline std::u16string u16(int number) { return u16(std::to_string(number)); }

// A fresh tree; tests build it with set / link and look through the
// queries.  Fault injection is off again after every test.
class TreeFixture : public ::testing::Test {
protected:
    void TearDown() override { zrMemFaultConfig(0, 0); }

    zrPropertyTree tree;

    void set(const char16_t *path, const char16_t *value) { ASSERT_TRUE(tree.setValue(path, value)); }
    void link(const char16_t *path, const char16_t *target) { ASSERT_TRUE(tree.setParent(path, target)); }

    // getValue into a 256-unit buffer: the text, or "errno=<n>".
    std::u16string value(const char16_t *path, int32_t size = 256) {
        char16_t buffer[256] = {u'?'};
        errno = 0;
        if (!tree.getValue(path, buffer, size))
            return u"errno=" + u16(errno);
        return buffer;
    }
    // Runs a query that writes into a buffer first holding "?": the text,
    // or "errno=<n>|" and what the buffer holds after the failure.
    using BufferQuery = bool (zrPropertyTree::*)(const char16_t *, char16_t *, int32_t);
    std::u16string query(BufferQuery op, const char16_t *path, int32_t size = 512) {
        char16_t buffer[512] = {u'?', 0};
        errno = 0;
        if (!(tree.*op)(path, buffer, size))
            return u"errno=" + u16(errno) + u"|" + buffer;
        return buffer;
    }
    // The item a plain lookup from the root finds, or null.
    zrPropTreeItem *find(const char16_t *path) {
        return tree.findItem(nullptr, path, nullptr, nullptr, 0);
    }
};

#endif
