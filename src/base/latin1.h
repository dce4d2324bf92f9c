// latin1.h - bytes as the UTF-16 units of the same value and back, the
// conversion of the "C" locale, in blocks where SSE2 is there (the widening
// of a text of known length is unitscan.h's zrBytesToUnits).
#ifndef ZR_BASE_LATIN1_H
#define ZR_BASE_LATIN1_H

#include <cstddef>

/*
 * Widens NUL-terminated text, its terminator included, into out (16-byte
 * aligned, room a multiple of 8 units) in whole aligned blocks, so that
 * the block reads of a lookup forward straight from these stores (a read
 * that spans two stores waits for them to reach the cache).  Units past
 * the terminator in its block are left undefined.  Returns the units
 * before the terminator, or room when there is none within room units.
 */
size_t zrLatin1ToUnitBlocks(const char *text, char16_t *out, size_t room);

/*
 * Stores the units of NUL-terminated text as bytes into out, at most room
 * of them and a terminator (room + 1 bytes), stopping at the terminator,
 * at the first unit above 0xFF or when the room is full.  Returns the bytes
 * stored before the terminator, or -1 for a unit above 0xFF (which is
 * checked before the room is: a text that does not fit fails on it too
 * when it comes right after the last byte that fits).  Nothing is written
 * past the terminator stored.
 */
long zrUnitsToLatin1(const char16_t *text, char *out, size_t room);

#endif
