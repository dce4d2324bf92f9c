// unitscan_test.cpp - the block scans of short texts and of name tags, at
// every place in a block and up to a page's end.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "base/unitscan.h"
#include "support/pages.h"

namespace {

#if ZR_SSE2
// Checks the scans against results worked out by plain index arithmetic, over the starts that
// blockAndPageStarts supplies. Pages provides the memory, and each round writes its stop, tag or
// name into it in place. Afterwards the round puts u'a' back over what it wrote, so that nothing
// left behind can be found by the next one. The scan with a stop test is compiled only with SSE2,
// while the tag and name checks run everywhere.
TEST(UnitScan, StopsAtTheFirstStopOrTerminatorWithinTheLimit) {
    Pages pages;
    auto isX = [](__m128i units) { return zrUnitsEqual(units, u'x'); };
    for (size_t start : blockAndPageStarts()) {
        for (size_t stop = 0; stop < 40; ++stop) {
            for (char16_t unit : {u'x', u'\0'}) {
                char16_t *text = pages.at(start);
                // isX matches only u'x', so for the zero unit the scan has to find the terminator
                // by itself.
                text[stop] = unit;
                text[stop + 3] = u'x'; // a later stop changes nothing
                // A vector holds 8 units, so these limits are nothing, part of a block, one full
                // block, one unit past two blocks, and no limit at all.
                for (size_t limit : {size_t{0}, size_t{3}, size_t{8}, size_t{17}, SIZE_MAX}) {
                    // With the stop at 5 and a limit of 17 the answer is 5. With the stop at 20 it
                    // is 17, the limit itself.
                    size_t expected = stop < limit ? stop : limit;
                    EXPECT_EQ(zrUnitsBeforeStop(reinterpret_cast<const uint16_t *>(text), limit, isX),
                              expected)
                        << "start " << start << " stop " << stop << " limit " << limit;
                }
                text[stop] = text[stop + 3] = u'a';
            }
        }
    }
}
#endif

TEST(UnitScan, FindsTheFirstEqualTagAmongTheCountOnly) {
    Pages pages;
    for (size_t start : blockAndPageStarts()) {
        auto *tags = reinterpret_cast<uint16_t *>(pages.at(start));
        for (size_t place = 0; place < 30; ++place) {
            tags[place] = 7;
            tags[place + 2] = 7;
            // With count equal to place, the tag stands just behind the searched range and must
            // not be reported, even if a block load reads it.
            for (size_t count : {size_t{0}, place, place + 1, size_t{24}}) {
                // Not found is told by returning the count: place 25 with count 24 gives 24.
                size_t expected = place < count ? place : count;
                EXPECT_EQ(zrFindTag(tags, count, 7), expected)
                    << "start " << start << " place " << place << " count " << count;
            }
            tags[place] = tags[place + 2] = u'a';
        }
    }
}

TEST(UnitScan, NameMatchesOnlyTheSameUnitsOfTheSameLength) {
    Pages pages;
    const char16_t *text = u"abcdefghijklmnopqrstuvwxyz0123456789";
    for (size_t start : blockAndPageStarts()) {
        char16_t *name = pages.at(start);
        for (size_t length = 0; length < 20; ++length) {
            for (size_t i = 0; i < length; ++i)
                name[i] = text[i];
            name[length] = 0;
            EXPECT_TRUE(zrNameMatches(name, text, length)) << start << " " << length;
            // The name's terminator meets a real unit of the text here, so it has to take part in
            // the comparison.
            EXPECT_FALSE(zrNameMatches(name, text, length + 1)) << "a longer text";
            if (length > 0) {
                // All units asked for are equal, but the name goes on, so a matching prefix is not
                // enough.
                EXPECT_FALSE(zrNameMatches(name, text, length - 1)) << "a shorter text";
                for (size_t differ = 0; differ < length; ++differ) {
                    name[differ] = u'#';
                    EXPECT_FALSE(zrNameMatches(name, text, length)) << "differs at " << differ;
                    name[differ] = text[differ];
                }
            }
            // Runs up to and including length, to remove the terminator as well.
            for (size_t i = 0; i <= length; ++i)
                name[i] = u'a';
        }
    }
}

} // namespace
