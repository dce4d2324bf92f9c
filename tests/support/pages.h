// pages.h - texts of units placed at every offset of a block and up to a
// page's end, for the tests of the whole-block scans.
#ifndef ZR_TESTS_PAGES_H
#define ZR_TESTS_PAGES_H

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr size_t kPageUnits = 2048;

// Two pages of units, the first starting at a page boundary, all 'a'.
class Pages {
public:
    Pages() : storage_(3 * kPageUnits, u'a') {
        auto at = reinterpret_cast<uintptr_t>(storage_.data());
        first_ = storage_.data() + ((4096 - (at & 4095)) & 4095) / 2;
    }
    char16_t *at(size_t unit) { return first_ + unit; }

private:
    std::vector<char16_t> storage_;
    char16_t *first_;
};

// Starts of a text in every place of a block, and at the first page's
// end, where a text runs into the next page.
inline std::vector<size_t> blockAndPageStarts() {
    std::vector<size_t> list;
    for (size_t unit = 0; unit < 16; ++unit) {
        list.push_back(unit);
        list.push_back(kPageUnits - 24 + unit);
    }
    return list;
}

#endif
