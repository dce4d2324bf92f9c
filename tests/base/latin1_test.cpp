// latin1_test.cpp - Latin-1 widening and narrowing at every length of a
// short text, at every offset of a block and up to a page's end, against
// the unit-by-unit rule.
#include <gtest/gtest.h>

#include <string>

#include "base/latin1.h"
#include "base/unitscan.h"
#include "support/pages.h"

namespace {

// The narrowing rule, one unit at a time.
long narrowUnitByUnit(const char16_t *text, char *out, size_t room) {
    size_t at = 0;
    for (; text[at]; ++at) {
        // Tested before the room, so a unit above 0xFF at index room still fails: with room 7,
        // 0x100 at index 7 gives -1, but at index 8 it is never reached and the result is 7.
        if (text[at] > 0xFF) {
            out[at] = 0;
            return -1;
        }
        if (at == room)
            break;
        out[at] = static_cast<char>(text[at]);
    }
    // At most index room, so out needs room + 1 bytes.
    out[at] = 0;
    return static_cast<long>(at);
}

TEST(Latin1, WidensEveryByteOfEveryLengthAndTouchesNothingPastTheTerminator) {
    std::string bytes;
    for (int i = 0; i < 40; ++i)
        bytes += static_cast<char>(i % 3 == 0 ? 0xFF - i : i * 7); // NULs and high bytes too
    for (size_t n = 0; n <= bytes.size(); ++n) {
        char16_t out[48];
        // The filler shows a write past the terminator; at the longest n, 40, the unit checked is
        // out[41].
        std::fill(std::begin(out), std::end(out), u'#');
        zrBytesToUnits(bytes.data(), n, out);
        for (size_t i = 0; i < n; ++i)
            ASSERT_EQ(out[i], static_cast<unsigned char>(bytes[i])) << n << " at " << i;
        EXPECT_EQ(out[n], 0) << n;
        EXPECT_EQ(out[n + 1], u'#') << n;
    }
}

TEST(Latin1, WidensToTheTerminatorInAlignedBlocksWhereverTheTextLies) {
    Pages pages;
    char *bytes = reinterpret_cast<char *>(pages.at(0));
    const size_t pageBytes = 2 * kPageUnits;
    for (size_t start = 0; start < 48; ++start) {
        // From the second base the starts run from 40 bytes before pageBytes to 7 past it, so
        // texts end before, at and beyond that boundary: start 0 with n 39 puts the NUL at
        // pageBytes - 1.
        for (size_t base : {size_t{0}, pageBytes - 40}) {
            char *text = bytes + base + start;
            for (size_t n = 0; n < 40; ++n) {
                for (size_t i = 0; i < n; ++i)
                    text[i] = static_cast<char>(0x80 + i); // high bytes too
                text[n] = 0;
                alignas(16) char16_t out[48];
                for (size_t room : {size_t{16}, size_t{24}, size_t{48}}) {
                    SCOPED_TRACE(testing::Message() << "at " << base + start << " n " << n << " room " << room);
                    size_t got = zrLatin1ToUnitBlocks(text, out, room);
                    // A text of room bytes or more is cut at room, and then no terminator is
                    // expected: n 16 in room 16 gives 16.
                    ASSERT_EQ(got, n < room ? n : room);
                    for (size_t i = 0; i < got; ++i)
                        ASSERT_EQ(out[i], 0x80 + i);
                    if (n < room) {
                        EXPECT_EQ(out[n], 0);
                    }
                }
                // A NUL left here could stop a scan that had missed the end of a shorter text at a
                // later start.
                text[n] = 'a';
            }
        }
    }
}

TEST(Latin1, NarrowsAsUnitByUnitWhereverTheTextLiesAndStops) {
    Pages pages;
    // 0x100 is the lowest unit that must fail and its low byte is zero; 0xFF00 is negative as a
    // signed 16-bit value, so a signed comparison would let it through.
    const char16_t stops[] = {u'\0', 0x100, 0xFF00, 0x1FF};
    for (size_t start : blockAndPageStarts()) {
        char16_t *text = pages.at(start);
        for (size_t stop = 0; stop < 26; ++stop) {
            for (char16_t unit : stops) {
                text[stop] = unit;
                text[stop + 1] = 0; // a text of stop + 1 units when the stop is no terminator
                for (size_t room : {0, 1, 7, 8, 9, 15, 16, 17, 25, 40}) {
                    // All 48 bytes are compared, so a stray write behind the terminator counts as
                    // a difference, also after a failure.
                    std::string expected(48, '#'), got(48, '#');
                    long want = narrowUnitByUnit(text, &expected[0], room);
                    ASSERT_EQ(zrUnitsToLatin1(text, &got[0], room), want)
                        << "start " << start << " stop " << stop << " unit " << int{unit} << " room " << room;
                    ASSERT_EQ(got, expected)
                        << "start " << start << " stop " << stop << " unit " << int{unit} << " room " << room;
                }
                // Keeps every unit before the next stop nonzero and narrow, so that the stop alone
                // decides the result.
                text[stop] = text[stop + 1] = u'a';
            }
        }
    }
}

TEST(Latin1, NarrowsEveryUnitUpToFF) {
    std::u16string units;
    std::string bytes;
    // Starts at 1 because a zero unit would end the text, which leaves 255 units.
    for (int b = 1; b < 256; ++b) {
        units += static_cast<char16_t>(b);
        bytes += static_cast<char>(b);
    }
    char out[300];
    ASSERT_EQ(zrUnitsToLatin1(units.c_str(), out, sizeof out - 1), 255);
    EXPECT_EQ(std::string(out), bytes);
}

} // namespace
