// entry_test.cpp - zrModuleEntry: the module codes, the handle checks, the
// generic object codes under the object's lock and dispatch for the rest.
#include "module/entry.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <string>
#include <vector>

#include "base/mem.h"
#include "object/probe_handle.h"
#include "propfile/propfile.h"
#include "support/syslib_capture.h"

namespace {

// Calls the entry the way a host would and compares its return value, the messages it reports and
// the lock it holds. Real property files show creation, naming, destruction and default answers,
// while probe handles record which slot ran, with what block and under which lock. A capture
// collects the messages; most checks take exactly one and clear it, so the next call starts from
// none. Other tests make allocations fail in turn, pass addresses that must not be read, or throw
// from inside a slot.
void *handleValue(uintptr_t value) { return reinterpret_cast<void *>(value); }

// The handle travels as a void pointer to the zrModuleHandle base, so it has to be cast back to
// that type before any step down to a derived class.
zrModuleHandle *asHandle(void *object) { return static_cast<zrModuleHandle *>(object); }

class Entry : public ::testing::Test {
protected:
    // Turns fault injection off even when a fatal assertion ended the test early, so that no
    // allocation fails in the next one.
    void TearDown() override { zrMemFaultConfig(0, 0); }

    // Creates through the entry; null when the entry refused.  The
    // reserved field holds a value that must not be read through.
    void *create(uint32_t code, const void *name) {
        // The object field starts out non-null, so a refused creation has to clear it rather than
        // merely leave it alone.
        zrCreateRequest request = {handleValue(0x10), name, handleValue(1)};
        int32_t ok = zrModuleEntry(nullptr, code, &request);
        // The return value and the object field must agree: 1 with an object, 0 with null.
        EXPECT_EQ(ok != 0, request.object != nullptr);
        return request.object;
    }
    // The block is the address of this function's own parameter, so the caller's variable keeps
    // its old value and must not be used again.
    int32_t destroy(void *object) { return zrModuleEntry(nullptr, ZRMOD_DESTROY, &object); }

    void expectOnly(uint32_t code, const std::string &text) {
        expectOnlyMessage(capture, code, text);
        // Clearing here lets one test check several refusals in a row, each against exactly one
        // message.
        capture.clear();
    }

    SysLibCapture capture;
};

// ---- Create and destroy ----------------------------------------------------

TEST_F(Entry, CreateNamesTheObject) {
    // A null name and an empty one both give "default", in the 16-bit form and in the 8-bit form.
    const struct {
        uint32_t code;
        const void *name;
        std::u16string expected;
    } cases[] = {
        {ZRMOD_CREATE, nullptr, u"default"},
        {ZRMOD_CREATE, u"", u"default"},
        {ZRMOD_CREATE, u"settings/main", u"settings/main"},
        {ZRMOD_CREATE_A, nullptr, u"default"},
        {ZRMOD_CREATE_A, "", u"default"},
        {ZRMOD_CREATE_A, "plain ascii", u"plain ascii"},
        {ZRMOD_CREATE_A, "caf\xE9", u"caf\u00E9"}, // the "C" locale maps bytes to units
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.expected.begin(), c.expected.end()));
        void *object = create(c.code, c.name);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(asHandle(object)->tag, ZRPF_OBJECT_TAG);
        EXPECT_EQ(std::u16string(asHandle(object)->name), c.expected);
        libzrPropFile *file = static_cast<libzrPropFile *>(asHandle(object));
        // A new property file is tied to no file on disk and has no change to save, so destroying
        // it below writes nothing.
        EXPECT_EQ(file->fileName, nullptr);
        EXPECT_EQ(file->saveOnClose, 0);
        EXPECT_EQ(file->modified, 0);
        EXPECT_EQ(destroy(object), 1);
    }
    EXPECT_EQ(capture.count(), 0u);
}

TEST_F(Entry, CreateWithoutBlockIsRefused) {
    EXPECT_EQ(zrModuleEntry(nullptr, ZRMOD_CREATE, nullptr), 0);
    expectOnly(22, "[zrmodule]");
    EXPECT_EQ(zrModuleEntry(nullptr, ZRMOD_CREATE_A, nullptr), 0);
    expectOnly(22, "[zrmodule]");
}

// Fails each allocation of a creation in turn: every failure leaves no
// object and no block behind and reports as its step says; the 8-bit name
// buffer alone fails silently.
TEST_F(Entry, CreateSurvivesEveryFailedAllocation) {
    for (uint32_t code : {ZRMOD_CREATE, ZRMOD_CREATE_A}) {
        const void *name = code == ZRMOD_CREATE ? static_cast<const void *>(u"a name")
                                                : static_cast<const void *>("a name");
        int silent = 0;
        // k is the number of allocations that succeed before the failing one. If a creation made
        // three, k would fail them at 0, 1 and 2, and at 3 the creation would succeed and end the
        // loop.
        for (long k = 0;; ++k) {
            SCOPED_TRACE(testing::Message() << std::hex << code << " allocation " << k);
            long live = zrMemLiveBlocks();
            capture.clear();
            zrMemFaultConfig(k, 1);
            zrCreateRequest request = {nullptr, name, handleValue(1)};
            int32_t ok = zrModuleEntry(nullptr, code, &request);
            bool injected = zrMemFaultsInjected() > 0;
            // Injection ends before the results are checked, so that destroying the object and
            // building failure texts run with normal allocation.
            zrMemFaultConfig(0, 0);
            // No fault was reached, so k has passed the last allocation: this creation must
            // succeed, and destroying its object must bring the block count back.
            if (!injected) {
                ASSERT_EQ(ok, 1);
                EXPECT_EQ(destroy(request.object), 1);
                EXPECT_EQ(zrMemLiveBlocks(), live);
                break;
            }
            EXPECT_EQ(ok, 0);
            EXPECT_EQ(request.object, nullptr);
            EXPECT_EQ(zrMemLiveBlocks(), live);
            if (k == 0) { // the object itself
                ASSERT_EQ(capture.count(), 1u);
                EXPECT_EQ(capture.last().text, "[zrmodule]");
            }
            // A failure without a message is counted rather than accepted outright; the total is
            // checked after the loop.
            if (capture.count() == 0) {
                ++silent;
                continue;
            }
            ASSERT_EQ(capture.count(), 1u);
            EXPECT_EQ(capture.last().code, 12u);
            EXPECT_TRUE(capture.last().text == "[zrmodule]" ||
                        capture.last().text == "[zrpropfile]")
                << capture.last().text;
        }
        // Exactly one silent step for the 8-bit form, its name buffer, and none for the 16-bit
        // form, which needs no conversion.
        EXPECT_EQ(silent, code == ZRMOD_CREATE_A ? 1 : 0);
    }
}

TEST_F(Entry, DestroyChecksTheHandleAndLeavesTheBlock) {
    // A missing block is refused without a message, unlike a block that holds a bad handle, which
    // is reported below.
    EXPECT_EQ(zrModuleEntry(nullptr, ZRMOD_DESTROY, nullptr), 0);
    EXPECT_EQ(capture.count(), 0u);
    for (uintptr_t bad : {uintptr_t(0), uintptr_t(0x1234), uintptr_t(0xFFFF4321)}) {
        EXPECT_EQ(destroy(handleValue(bad)), 0);
        expectOnly(22, "[zrmodule]");
    }
    // This object is readable memory at an ordinary address, so the tag alone makes the
    // difference.
    ProbeHandle wrongTag;
    wrongTag.tag = 0;
    EXPECT_EQ(destroy(&wrongTag), 0);
    expectOnly(22, "[zrmodule]");

    long live = zrMemLiveBlocks();
    void *object = create(ZRMOD_CREATE, u"doomed");
    void *block = object;
    // Destroy reads the handle from the block and ignores the object argument, here a value that
    // would be refused as a handle.
    EXPECT_EQ(zrModuleEntry(handleValue(0x1234), ZRMOD_DESTROY, &block), 1);
    // The block is left as it was, so the host still holds the old address and has to forget it
    // itself.
    EXPECT_EQ(block, object);
    EXPECT_EQ(zrMemLiveBlocks(), live);
    EXPECT_EQ(capture.count(), 0u);
}

// ---- Handle checks -------------------------------------------------------

// None of these is mapped: the entry must refuse them without reading.
TEST_F(Entry, HandlesOutsideTheRangeAreRefusedUnread) {
    // Two groups: values up to 0xFFFF, and values from 0xFFFF0000 to 0xFFFFFFFF, where bits 16 to
    // 31 are all set and nothing stands above them.
    const uintptr_t handles[] = {0, 1, 0x1234, 0xFFFF, 0xFFFF0000u, 0xFFFF1234u, 0xFFFFFFFFu};
    // One code that takes the shared lock, one that takes the exclusive lock, one unknown code and
    // one property file code: the handle check comes before all of them.
    const uint32_t codes[] = {ZRMOD_GETPROPERTY, ZRMOD_OPERATION10, 0x10030003u, ZRPF_SETVALUE};
    for (uintptr_t handle : handles) {
        for (uint32_t code : codes) {
            SCOPED_TRACE(testing::Message() << std::hex << handle << " " << code);
            // Gives the call a block that is not null, so the refusal cannot be put down to a
            // missing one.
            int marker = 0;
            EXPECT_EQ(zrModuleEntry(handleValue(handle), code, &marker), 0);
            expectOnly(22, "[zrmodule] (!obj)");
        }
    }
}

TEST_F(Entry, HandlesWithoutTheObjectTagAreRefused) {
    ProbeHandle probe;
    // The tag of the module's record is among them, so a host that passes the record as an object
    // is refused as well.
    for (uint32_t tag : {0u, ZRMOD_MODULE_TAG, 0x6C667270u /* bytes reversed */}) {
        probe.tag = tag;
        // The null block would be refused too, but with the text [zrpropfile]; the (!obj) text
        // shows that the tag is checked first.
        EXPECT_EQ(zrModuleEntry(&probe, ZRMOD_COMMANDARG, nullptr), 0);
        expectOnly(22, "[zrmodule] (!obj)");
    }
    EXPECT_EQ(probe.calls, 0);
}

// Only the value of bits 16 to 31 alone is refused: a handle above 4 GiB
// whose low 32 bits look like 0xFFFF0000 is an address like any other.
// The first candidate that can be mapped serves (sanitizers reserve some).
TEST_F(Entry, RangeTestLooksAtTheWholeAddress) {
    void *page = MAP_FAILED;
    // Both candidates end in 0xFFFF0000 and differ above bit 31. A test of the low 32 bits alone
    // would refuse them.
    for (uintptr_t candidate : {uintptr_t(0x1FFFF0000ull), uintptr_t(0x5000FFFF0000ull)}) {
        void *at = handleValue(candidate);
        // MAP_FIXED_NOREPLACE fails instead of replacing a mapping that is already there. A kernel
        // that does not know the flag treats the address as a hint and may map elsewhere, hence
        // the comparison and the munmap below.
        page = mmap(at, 4096, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
        if (page == at)
            break;
        if (page != MAP_FAILED)
            munmap(page, 4096);
        page = MAP_FAILED;
    }
    if (page == MAP_FAILED)
        GTEST_SKIP() << "no address of the kind could be mapped";
    ProbeHandle *probe = ::new (page) ProbeHandle;
    // The page address itself is passed as the handle, so the zrModuleHandle base must lie at the
    // very start of the probe.
    ASSERT_EQ(static_cast<void *>(static_cast<zrModuleHandle *>(probe)), page);
    EXPECT_EQ(zrModuleEntry(page, ZRMOD_OPERATION11, nullptr), 1);
    EXPECT_EQ(probe->last.slot, 11);
    // An object built by placement new is not destroyed by unmapping its memory, so its destructor
    // is called by hand while the page still exists.
    probe->~ProbeHandle();
    munmap(page, 4096);
}

// ---- Generic object codes --------------------------------------------------

class GenericCodes : public Entry {
protected:
    char16_t wideOut[8] = u"wide";
    char narrowOut[8] = "narrow";
    zrObjectGetRequest get = {u"name", wideOut, 8};
    zrObjectGetRequestA getA = {"name", narrowOut, 8};
    zrObjectSetRequest set = {u"name", u"value"};
    zrObjectSetRequestA setA = {"name", "value"};
    const char16_t *command = u"name";
    const char *commandA = "name";
    zrObjectCommandRequest commandArg = {u"name", 7};
    zrObjectCommandRequestA commandArgA = {"name", 7};

    struct Row {
        uint32_t code;
        void *block;
        int slot;        // the wide slot that finally runs
        LockSeen lock;
        bool sameBlock;  // the slot gets the host's block itself
        int32_t argument;
    };
    // The blocks are members of the fixture, so the rows point at live storage for the whole test.
    // The 8-bit codes end in the same slot as their 16-bit partners but with a converted block, so
    // sameBlock is false for them. ZRMOD_COMMAND passes a bare string, which also reaches slot 6
    // in another block, with argument 0.
    std::vector<Row> rows() {
        return {
            {ZRMOD_GETPROPERTY, &get, 4, LockSeen::Shared, true, 0},
            {ZRMOD_GETPROPERTY_A, &getA, 4, LockSeen::Shared, false, 0},
            {ZRMOD_SETPROPERTY, &set, 5, LockSeen::Exclusive, true, 0},
            {ZRMOD_SETPROPERTY_A, &setA, 5, LockSeen::Exclusive, false, 0},
            {ZRMOD_COMMAND, &command, 6, LockSeen::Exclusive, false, 0},
            {ZRMOD_COMMAND_A, &commandA, 6, LockSeen::Exclusive, false, 0},
            {ZRMOD_COMMANDARG, &commandArg, 6, LockSeen::Exclusive, true, 7},
            {ZRMOD_COMMANDARG_A, &commandArgA, 6, LockSeen::Exclusive, false, 7},
            {ZRMOD_OPERATION10, nullptr, 10, LockSeen::Exclusive, true, 0},
            {ZRMOD_OPERATION11, nullptr, 11, LockSeen::Exclusive, true, 0},
        };
    }
    ProbeHandle probe;
};

TEST_F(GenericCodes, RunTheirSlotUnderTheLockOfTheTable) {
    for (const Row &row : rows()) {
        SCOPED_TRACE(testing::Message() << std::hex << row.code);
        // Both answers are tried, so the entry must pass on the slot's result rather than report
        // success whenever a slot ran.
        for (bool answer : {true, false}) {
            probe.result = answer;
            EXPECT_EQ(zrModuleEntry(&probe, row.code, row.block), answer ? 1 : 0);
            EXPECT_EQ(probe.last.slot, row.slot);
            EXPECT_EQ(probe.last.lock, row.lock);
            // The lock has to be free again after either answer; a lock left held would stall the
            // next call on the object.
            EXPECT_EQ(lockSeen(probe), LockSeen::Free);
            if (row.sameBlock) {
                EXPECT_EQ(probe.last.request, row.block);
            }
            // The two operations pass no block, so there is no name or argument to compare.
            if (row.block) {
                EXPECT_EQ(probe.last.name.text, u"name");
                EXPECT_EQ(probe.last.argument, row.argument);
            }
        }
    }
    EXPECT_EQ(std::u16string(set.value), u"value");
    EXPECT_EQ(probe.last.value.null, true); // OPERATION11 last: nothing recorded
    EXPECT_EQ(capture.count(), 0u);
}

// A null block is refused inside the lock (the report comes while it is
// held), except for the two operations, which read no block.
TEST_F(GenericCodes, NullBlockIsRefusedUnderTheLock) {
    std::vector<LockSeen> heldWhileReporting;
    // The observer runs while the message is being reported, which is the one moment when the
    // entry can be caught holding the lock.
    capture.observe([&](const CapturedMessage &) { heldWhileReporting.push_back(lockSeen(probe)); });
    for (const Row &row : rows()) {
        SCOPED_TRACE(testing::Message() << std::hex << row.code);
        heldWhileReporting.clear();
        probe.calls = 0;
        int32_t result = zrModuleEntry(&probe, row.code, nullptr);
        EXPECT_EQ(lockSeen(probe), LockSeen::Free);
        // A row whose own block is null is one of the two operations: with no block to miss, it
        // runs its slot and succeeds.
        if (row.block == nullptr) {
            EXPECT_EQ(result, 1);
            EXPECT_EQ(probe.calls, 1);
            EXPECT_EQ(capture.count(), 0u);
            continue;
        }
        EXPECT_EQ(result, 0);
        EXPECT_EQ(probe.calls, 0);
        expectOnly(22, "[zrpropfile]");
        // One entry, equal to the row's lock: the refusal was reported once, under the same lock
        // that the slot would have had.
        EXPECT_EQ(heldWhileReporting, std::vector<LockSeen>{row.lock});
    }
}

// A property file keeps the base defaults of the generic slots.
TEST_F(GenericCodes, PropertyFileAnswersWithTheBaseDefaults) {
    void *file = create(ZRMOD_CREATE, nullptr);
    const std::string refused = "[zrpropfile] (property name: 'name')";
    // Reading and setting a property are refused with its name, commands succeed without effect or
    // message, and the two operations are refused with the bare prefix. A null message stands for
    // silence.
    const struct {
        uint32_t code;
        void *block;
        int32_t result;
        const char *message;
    } cases[] = {
        {ZRMOD_GETPROPERTY, &get, 0, refused.c_str()},
        {ZRMOD_GETPROPERTY_A, &getA, 0, refused.c_str()},
        {ZRMOD_SETPROPERTY, &set, 0, refused.c_str()},
        {ZRMOD_SETPROPERTY_A, &setA, 0, refused.c_str()},
        {ZRMOD_COMMAND, &command, 1, nullptr},
        {ZRMOD_COMMAND_A, &commandA, 1, nullptr},
        {ZRMOD_COMMANDARG, &commandArg, 1, nullptr},
        {ZRMOD_COMMANDARG_A, &commandArgA, 1, nullptr},
        {ZRMOD_OPERATION10, nullptr, 0, "[zrpropfile]"},
        {ZRMOD_OPERATION11, nullptr, 0, "[zrpropfile]"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.code);
        EXPECT_EQ(zrModuleEntry(file, c.code, c.block), c.result);
        if (c.message) {
            expectOnly(22, c.message);
        } else {
            EXPECT_EQ(capture.count(), 0u);
        }
    }
    EXPECT_STREQ(narrowOut, "narrow"); // a failed get leaves the 8-bit buffer alone
    EXPECT_EQ(destroy(file), 1);
}

// ---- Dispatch ------------------------------------------------------------

TEST_F(Entry, OtherCodesGoToDispatchUnlockedAndUnchanged) {
    ProbeHandle probe;
    int block = 0;
    // A mixture of codes near the generic ones and the extremes 0 and 0xFFFFFFFF; none is filtered
    // before dispatch.
    for (uint32_t code : {0x10030003u, ZRMOD_DETACH, 0x10030012u, 0x11000000u, 0u, 0xFFFFFFFFu}) {
        // Wipes the record of the previous call, so that the checks below cannot pass on old
        // values.
        probe.last = {};
        EXPECT_EQ(zrModuleEntry(&probe, code, &block), 1);
        EXPECT_EQ(probe.last.slot, 12);
        EXPECT_EQ(probe.last.code, code);
        EXPECT_EQ(probe.last.param, &block);
        // The entry takes no lock for these codes, so whatever protection they need is up to the
        // object's own dispatch.
        EXPECT_EQ(probe.last.lock, LockSeen::Free);
    }
    probe.result = false;
    EXPECT_EQ(zrModuleEntry(&probe, 0x10030003u, nullptr), 0);
    EXPECT_EQ(capture.count(), 0u);
}

TEST_F(Entry, PropertyFileRefusesCodesItDoesNotKnow) {
    void *file = create(ZRMOD_CREATE, nullptr);
    const struct {
        uint32_t code;
        const char *message;
    } cases[] = {
        {0x10030003u, "[zrpropfile] (function=10030003?)"},
        {ZRMOD_DETACH, "[zrpropfile] (function=10030005?)"},
        {0x10030012u, "[zrpropfile] (function=10030012?)"},
        {0x12345678u, "[zrpropfile] (function=12345678?)"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(zrModuleEntry(file, c.code, nullptr), 0);
        expectOnly(ZRPF_ERR_FUNCTION, c.message);
    }
    // Without an object there is nothing to dispatch to, so the same code is now reported as a bad
    // handle and not as an unknown function.
    EXPECT_EQ(zrModuleEntry(nullptr, 0x10030003u, nullptr), 0);
    expectOnly(22, "[zrmodule] (!obj)");
    EXPECT_EQ(destroy(file), 1);
}

TEST_F(Entry, NothingEscapesTheEntry) {
    ProbeHandle probe;
    // Makes the dispatch slot throw. The entry has to turn that into a plain 0, since its callers
    // may be C code that cannot handle an exception.
    probe.throwInDispatch = true;
    EXPECT_EQ(zrModuleEntry(&probe, 0x11000000u, nullptr), 0);
    // Shows that the slot was reached, so the 0 comes from the exception and not from an earlier
    // refusal.
    EXPECT_EQ(probe.last.slot, 12);
}

} // namespace
