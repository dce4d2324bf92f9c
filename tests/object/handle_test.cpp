// handle_test.cpp - zrModuleHandle: naming, the default operations, the
// 8-bit adapters with their local buffers, and the order of destruction.
#include "object/handle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "base/mem.h"
#include "object/probe_handle.h"
#include "support/syslib_capture.h"

namespace {

// The base class with nothing overridden.
class PlainHandle : public zrModuleHandle {};

class Handle : public ::testing::Test {
protected:
    // The fault setting lives outside the fixture, so it is cleared here even when an ASSERT left
    // the test early; otherwise an armed failure could hit the next test.
    void TearDown() override { zrMemFaultConfig(0, 0); }

    // Clearing after the check lets one test expect several messages in turn, each counted from
    // zero.
    void expectOnly(uint32_t code, const std::string &text) {
        expectOnlyMessage(capture, code, text);
        capture.clear();
    }

    SysLibCapture capture;
};

// ---- Naming ----------------------------------------------------------------

TEST_F(Handle, SetNameStoresACopyOrDefault) {
    PlainHandle handle;
    EXPECT_EQ(handle.name, nullptr);
    char16_t given[] = u"given";
    for (const char16_t *name : {static_cast<const char16_t *>(nullptr), u"", u"default"}) {
        EXPECT_TRUE(handle.setName(name));
        EXPECT_EQ(std::u16string(handle.name), u"default");
    }
    EXPECT_TRUE(handle.setName(given));
    // Changing the caller's array after the call shows that the handle keeps its own copy.
    given[0] = u'X';
    EXPECT_EQ(std::u16string(handle.name), u"given");
    EXPECT_EQ(capture.count(), 0u);
}

TEST_F(Handle, SetNameWithoutMemoryLeavesNoName) {
    PlainHandle handle;
    ASSERT_TRUE(handle.setName(u"old"));
    // The first argument is how many allocations still succeed, the second how many then fail: (0,
    // 1) fails the very next one.
    zrMemFaultConfig(0, 1);
    EXPECT_FALSE(handle.setName(u"new"));
    // The old name is gone as well: a failed setName leaves null, so code that reads the name
    // afterwards must allow for that.
    EXPECT_EQ(handle.name, nullptr);
    expectOnly(12, "[zrpropfile]");
}

TEST_F(Handle, SetNameAnswersWithNameChanged) {
    struct Refusing : zrModuleHandle {
        int asked = 0;
        // The comma operator counts the call and then answers false, which setName must pass on.
        bool nameChanged() override { return ++asked, false; }
    } handle;
    EXPECT_FALSE(handle.setName(u"x"));
    EXPECT_EQ(handle.asked, 1);
    EXPECT_EQ(std::u16string(handle.name), u"x"); // stored before it was asked
}

TEST_F(Handle, AppendSubPathGrowsTheName) {
    PlainHandle handle;
    ASSERT_TRUE(handle.setName(nullptr));
    EXPECT_TRUE(handle.appendSubPath(u"x"));
    EXPECT_EQ(std::u16string(handle.name), u"default/x");
    EXPECT_TRUE(handle.appendSubPath(u"y"));
    EXPECT_EQ(std::u16string(handle.name), u"default/x/y");
    EXPECT_EQ(capture.count(), 0u);

    EXPECT_FALSE(handle.appendSubPath(nullptr));
    expectOnly(22, "[zrpropfile] Empty subpath!");
    EXPECT_FALSE(handle.appendSubPath(u""));
    expectOnly(22, "[zrpropfile] Empty subpath!");
    zrMemFaultConfig(0, 1);
    EXPECT_FALSE(handle.appendSubPath(u"z"));
    expectOnly(12, "[zrpropfile]");
    // Unlike setName, a failed append keeps the name it had, both for a refused subpath and for
    // lack of memory.
    EXPECT_EQ(std::u16string(handle.name), u"default/x/y");
}

// ---- Defaults --------------------------------------------------------------

TEST_F(Handle, BaseDefaults) {
    PlainHandle handle;
    zrObjectGetRequest get = {u"p", nullptr, 0};
    zrObjectSetRequest set = {u"q", u"v"};
    zrObjectCommandRequest command = {u"anything", 3};
    EXPECT_TRUE(handle.nameChanged());
    EXPECT_FALSE(handle.getObjectProperty(&get));
    expectOnly(22, "[zrpropfile] (property name: 'p')");
    EXPECT_FALSE(handle.setObjectProperty(&set));
    expectOnly(22, "[zrpropfile] (property name: 'q')");
    EXPECT_TRUE(handle.objectCommand(&command));
    // The default command accepts everything, even a null request, and reports nothing, whereas
    // the default get and set fail with code 22.
    EXPECT_TRUE(handle.objectCommand(nullptr));
    EXPECT_EQ(capture.count(), 0u);
    EXPECT_FALSE(handle.objectOperation10());
    expectOnly(22, "[zrpropfile]");
    EXPECT_FALSE(handle.objectOperation11());
    expectOnly(22, "[zrpropfile]");
    // The report shows the code as eight lower-case hex digits, padded with zeros: 0x1234 becomes
    // 00001234.
    EXPECT_FALSE(handle.dispatch(0x1234u, &get));
    expectOnly(ZRPF_ERR_FUNCTION, "[zrpropfile] (00001234)");
    EXPECT_FALSE(handle.dispatch(0xABCDEF01u, nullptr));
    expectOnly(ZRPF_ERR_FUNCTION, "[zrpropfile] (abcdef01)");
}

// ---- 8-bit adapters --------------------------------------------------------

std::string bytes(size_t n, char fill = 'n') { return std::string(n, fill); }
std::u16string units(size_t n, char16_t fill = u'n') { return std::u16string(n, fill); }

// One adapter call with a name of `nameBytes`, a value of `valueBytes`
// (slot 8) or an output buffer of `maxlen` bytes (slot 7).
struct AdapterCase {
    int slot;
    size_t nameBytes;
    size_t valueBytes;
    int32_t maxlen;
    // Otherwise the size of the expected allocation, two bytes for each character plus a
    // terminator: a 32-byte name needs (32 + 1) * 2 = 66 bytes, an output buffer of 64 needs 130.
    int heapBytes; // 0: served from the local buffers alone
};

// The name, value and request live only for this call, so a test may look afterwards at the texts
// the probe copied, but not follow its request pointer. For slot 7, maxlen must not exceed the
// size of out.
bool runAdapter(ProbeHandle &probe, const AdapterCase &c, char *out) {
    std::string name = bytes(c.nameBytes);
    std::string value = bytes(c.valueBytes, 'v');
    switch (c.slot) {
    case 7: {
        zrObjectGetRequestA request = {name.c_str(), out, c.maxlen};
        return probe.getObjectPropertyA(&request);
    }
    case 8: {
        zrObjectSetRequestA request = {name.c_str(), value.c_str()};
        return probe.setObjectPropertyA(&request);
    }
    default: {
        zrObjectCommandRequestA request = {name.c_str(), -5};
        return probe.objectCommandA(&request);
    }
    }
}

// Texts below the thresholds (names under 32 bytes, values and output
// buffers under 64) stay off the heap: with the next allocation failing,
// they still work; at the threshold the allocation is made, and its failure
// reports the buffer's byte count.  Either way the slot sees the same.
TEST_F(Handle, AdaptersUseLocalBuffersBelowTheirThresholds) {
    // Each row crosses at most one threshold, so a single failed allocation can be tied to one
    // buffer and its byte count.
    const AdapterCase cases[] = {
        {7, 31, 0, 8, 0},   {7, 32, 0, 8, 66},   {7, 33, 0, 8, 68},
        {7, 4, 0, 63, 0},   {7, 4, 0, 64, 130},  {7, 4, 0, 65, 132},
        {8, 31, 63, 0, 0},  {8, 32, 4, 0, 66},   {8, 4, 64, 0, 130},
        {9, 31, 0, 0, 0},   {9, 32, 0, 0, 66},
    };
    for (const AdapterCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "slot " << c.slot << " name " << c.nameBytes
                                        << " value " << c.valueBytes << " maxlen " << c.maxlen);
        ProbeHandle probe;
        char out[80] = "";
        // The first run has memory available and shows what the slot receives; the second repeats
        // the same call with the next allocation set to fail.
        ASSERT_TRUE(runAdapter(probe, c, out));
        EXPECT_EQ(probe.last.name.text, units(c.nameBytes));
        if (c.slot == 7) {
            EXPECT_EQ(probe.last.maxlen, c.maxlen);
        } else if (c.slot == 8) {
            EXPECT_EQ(probe.last.value.text, units(c.valueBytes, u'v'));
        } else {
            EXPECT_EQ(probe.last.argument, -5);
        }

        probe.calls = 0;
        capture.clear();
        zrMemFaultConfig(0, 1);
        bool ok = runAdapter(probe, c, out);
        bool allocated = zrMemFaultsInjected() > 0;
        zrMemFaultConfig(0, 0);
        // A failure was injected exactly when the row expects heap use. In that case the adapter
        // must answer false without reaching the slot; otherwise the call must succeed as before.
        EXPECT_EQ(allocated, c.heapBytes != 0);
        EXPECT_EQ(ok, !allocated);
        EXPECT_EQ(probe.calls, allocated ? 0 : 1);
        if (allocated) {
            expectOnly(12, "[zrpropfile] (" + std::to_string(c.heapBytes) + " bytes)");
        }
    }
    // Nothing is left over here, because expectOnly clears each expected report.
    EXPECT_EQ(capture.count(), 0u);
}

// Fails each allocation of an adapter with long texts in turn: no leak, no
// call of the slot, the caller's buffer untouched, one report of 12.
TEST_F(Handle, AdaptersReleaseEverythingOnEachFailedAllocation) {
    // Both texts are over their thresholds in slots 7 and 8, so a later allocation can fail while
    // an earlier one is already held. The last field is not read in this test.
    const AdapterCase cases[] = {{7, 40, 0, 100, 0}, {8, 40, 100, 0, 0}, {9, 40, 0, 0, 0}};
    for (const AdapterCase &c : cases) {
        // The loop has no fixed bound: k allocations succeed and the next one fails, until a run
        // finishes with no failure injected. An adapter with two allocations fails at k = 0 and 1
        // and ends the loop at k = 2.
        for (long k = 0;; ++k) {
            SCOPED_TRACE(testing::Message() << "slot " << c.slot << " allocation " << k);
            ProbeHandle probe;
            char out[128] = "caller";
            // Counted once the probe exists, so a difference after the call can only come from
            // blocks the adapter kept.
            long live = zrMemLiveBlocks();
            capture.clear();
            zrMemFaultConfig(k, 1);
            bool ok = runAdapter(probe, c, out);
            bool injected = zrMemFaultsInjected() > 0;
            zrMemFaultConfig(0, 0);
            EXPECT_EQ(zrMemLiveBlocks(), live);
            if (!injected) {
                EXPECT_TRUE(ok);
                break;
            }
            EXPECT_FALSE(ok);
            EXPECT_EQ(probe.calls, 0);
            EXPECT_STREQ(out, "caller");
            // An ASSERT, because last() below needs a captured message.
            ASSERT_EQ(capture.count(), 1u);
            EXPECT_EQ(capture.last().code, 12u);
        }
    }
}

TEST_F(Handle, GetAdapterConvertsTheAnswerBackBoundedByMaxlen) {
    ProbeHandle probe;
    probe.answer = u"h\u00E9llo";
    char out[16];
    zrObjectGetRequestA request = {"p", out, 16};
    ASSERT_TRUE(probe.getObjectPropertyA(&request));
    EXPECT_STREQ(out, "h\xE9llo");
    // Room for four bytes means three characters and the terminator, so "h\xE9llo" is cut to
    // "h\xE9l".
    request.maxlen = 4;
    ASSERT_TRUE(probe.getObjectPropertyA(&request));
    EXPECT_STREQ(out, "h\xE9l");

    std::memcpy(out, "untouched", 10);
    // The probe writes its answer even when it fails, so the unchanged text shows that the adapter
    // copies back only after the slot has succeeded.
    probe.result = false;
    request.maxlen = 16;
    EXPECT_FALSE(probe.getObjectPropertyA(&request));
    EXPECT_STREQ(out, "untouched");
}

TEST_F(Handle, GetAdapterLendsNoBufferWithoutRoom) {
    ProbeHandle probe;
    char out[4] = "abc";
    // Zero and negative sizes both reach the slot as a null buffer with maxlen 0; the call itself
    // still goes through and succeeds.
    for (int32_t maxlen : {0, -1}) {
        zrObjectGetRequestA request = {"p", out, maxlen};
        EXPECT_TRUE(probe.getObjectPropertyA(&request));
        EXPECT_EQ(probe.last.string, nullptr);
        EXPECT_EQ(probe.last.maxlen, 0);
    }
    // A null buffer overrides the positive size: the slot sees 0, not 10.
    zrObjectGetRequestA noBuffer = {"p", nullptr, 10};
    EXPECT_TRUE(probe.getObjectPropertyA(&noBuffer));
    EXPECT_EQ(probe.last.string, nullptr);
    EXPECT_EQ(probe.last.maxlen, 0);
    EXPECT_STREQ(out, "abc");
}

TEST_F(Handle, AdaptersPassNullOn) {
    ProbeHandle probe;
    // Each adapter still calls its wide slot when the request is null: 7 ends in 4, 8 in 5 and 9
    // in 6.
    EXPECT_TRUE(probe.getObjectPropertyA(nullptr));
    EXPECT_EQ(probe.last.slot, 4);
    EXPECT_EQ(probe.last.request, nullptr);
    EXPECT_TRUE(probe.setObjectPropertyA(nullptr));
    EXPECT_EQ(probe.last.slot, 5);
    EXPECT_EQ(probe.last.request, nullptr);
    EXPECT_TRUE(probe.objectCommandA(nullptr));
    EXPECT_EQ(probe.last.slot, 6);
    EXPECT_EQ(probe.last.request, nullptr);

    zrObjectSetRequestA set = {nullptr, nullptr};
    EXPECT_TRUE(probe.setObjectPropertyA(&set));
    EXPECT_TRUE(probe.last.name.null);
    EXPECT_TRUE(probe.last.value.null);
    // Empty texts must arrive as empty strings, not as null, so that a slot can tell the two
    // apart.
    zrObjectSetRequestA empty = {"", ""};
    EXPECT_TRUE(probe.setObjectPropertyA(&empty));
    EXPECT_FALSE(probe.last.name.null);
    EXPECT_FALSE(probe.last.value.null);
}

// ---- Destruction -----------------------------------------------------------

// The derived part goes first, with the tag and the name still in place
// and without taking the lock; the base part then takes it exclusively,
// so it waits for a reader still inside.
TEST_F(Handle, DestructionRunsDerivedPartFirstThenWaitsForTheLock) {
    struct Derived : zrModuleHandle {
        // These point to locals of the test, because the object's own fields cannot be read once
        // it is deleted; the locals must outlive the delete.
        std::atomic<uint32_t> *seenTag;
        std::u16string *seenName;
        LockSeen *seenLock;
        ~Derived() override {
            *seenTag = tag;
            *seenName = name;
            *seenLock = lockSeen(*this);
        }
    };
    std::atomic<uint32_t> seenTag{0};
    std::u16string seenName;
    // Starts at a value the test does not expect, so Shared can only come from the destructor.
    LockSeen seenLock = LockSeen::Exclusive;
    Derived *object = new (std::nothrow) Derived;
    ASSERT_NE(object, nullptr);
    // Set by hand before the delete; the wait below relies on this value not being zero.
    object->tag = ZRPF_OBJECT_TAG;
    object->seenTag = &seenTag;
    object->seenName = &seenName;
    object->seenLock = &seenLock;
    ASSERT_TRUE(object->setName(u"going"));
    // Taken after setName, so both the object and its name are in the count and must be gone at
    // the end.
    long live = zrMemLiveBlocks();

    object->acquireShared(); // a reader still inside
    std::atomic<bool> destroyed{false};
    std::thread destroyer([&] {
        delete object;
        destroyed = true;
    });
    // Waits until the derived destructor has stored the tag; the second condition keeps the loop
    // from depending on that alone.
    while (seenTag == 0 && !destroyed)
        std::this_thread::yield();
    // Gives the other thread time to reach the exclusive acquire. If it is slower than this, the
    // check below still passes, so a busy machine causes no false failure.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(destroyed);
    // The object still exists here only because the base destructor is waiting for this hold.
    // After the release it may vanish at any moment, so nothing below touches it.
    object->release();
    // Only the tag is atomic; the join is what makes it sound to read the name and the lock state
    // written by the other thread.
    destroyer.join();

    EXPECT_EQ(seenTag, ZRPF_OBJECT_TAG);
    EXPECT_EQ(seenName, u"going");
    // Shared is this thread's own hold. Exclusive would mean that the lock had been taken before
    // the derived part ran, and Free that the reader was not inside.
    EXPECT_EQ(seenLock, LockSeen::Shared);
    EXPECT_EQ(zrMemLiveBlocks(), live - 2); // the name and the object
}

} // namespace
