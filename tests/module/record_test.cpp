// record_test.cpp - the module record, read byte by byte as a host sees it,
// and ZRMOD_GETINFO.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "module/entry.h"
#include "support/syslib_capture.h"
#include "zrpropfile.h"

namespace {

// Copying the bytes out lets a field be read as type T at a bare offset, without the struct's
// member names; offset plus sizeof(T) must stay within the record's 40 bytes.
template <typename T>
T fieldAt(size_t offset) {
    T value;
    std::memcpy(&value, reinterpret_cast<const unsigned char *>(&zrmoduleinfo) + offset,
                sizeof value);
    return value;
}

TEST(ModuleRecord, HoldsTheTableValuesAtTheirOffsets) {
    EXPECT_EQ(sizeof zrmoduleinfo, 40u);
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(&zrmoduleinfo);
    // The low byte comes first in memory: 0x7A720000 is stored as 00 00 72 7A, so this check holds
    // only on a little-endian host.
    const unsigned char tag[4] = {0x00, 0x00, 0x72, 0x7A}; // "zr" in the high half
    EXPECT_EQ(std::memcmp(bytes, tag, 4), 0);
    EXPECT_EQ(fieldAt<uint32_t>(0), 0x7A720000u);
    EXPECT_EQ(fieldAt<uint32_t>(4), 0x07020A00u);
    EXPECT_STREQ(fieldAt<const char *>(8), "ZR Property File Library");
    EXPECT_EQ(std::u16string(fieldAt<const char16_t *>(16)), u"ZR Property File Library");
    // The three 8-byte pointers fill offsets 8 to 31, so the last two 32-bit fields start at 32
    // and 36 and end at 40.
    EXPECT_EQ(fieldAt<zrEntryFunction>(24), &zrModuleEntry);
    EXPECT_EQ(fieldAt<uint32_t>(32), 0xFFC00000u);
    EXPECT_EQ(fieldAt<uint32_t>(36), 0u);
}

TEST(ModuleRecord, GetInfoHandsOutTheSameRecordEveryTime) {
    SysLibCapture capture;
    const zrModuleInfo *first = nullptr;
    const zrModuleInfo *second = nullptr;
    EXPECT_EQ(zrModuleEntry(nullptr, ZRMOD_GETINFO, &first), 1);
    // A different first argument must not change the answer.
    EXPECT_EQ(zrModuleEntry(reinterpret_cast<void *>(0x1234), ZRMOD_GETINFO, &second), 1);
    EXPECT_EQ(first, &zrmoduleinfo);
    EXPECT_EQ(second, first);
    // With nowhere to store the record the call answers 0, yet reports nothing.
    EXPECT_EQ(zrModuleEntry(nullptr, ZRMOD_GETINFO, nullptr), 0);
    EXPECT_EQ(capture.count(), 0u);
}

} // namespace
