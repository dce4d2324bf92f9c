// entry_concurrency_test.cpp - many threads on the call entry at once:
// creating and destroying their own objects, and running generic codes,
// unknown codes and bad handles on objects that all of them share.
#include "module/entry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "base/mem.h"
#include "object/probe_handle.h"
#include "support/syslib_capture.h"

namespace {

// Eight threads run 300 rounds each against one call entry, mixing private objects with two shared
// ones: a property file and a probe that watches the entry's lock from inside its slots. The
// threads wait on a common flag so that their rounds overlap, and each adds its failed rounds to a
// shared counter. After all are joined, the main thread checks that counter, the probe's faults
// and sum, the live memory blocks and the exact tally of captured messages.
constexpr int kThreads = 8;
constexpr int kRounds = 300;

// Checks under the entry's lock that a writer is alone and readers only
// share with readers; `data` is plain, so an overlap is also a data race.
class ExclusionProbe : public zrModuleHandle {
public:
    // Without this tag the entry would refuse the probe as a bad handle and no slot would run.
    ExclusionProbe() { tag = ZRPF_OBJECT_TAG; }
    bool getObjectProperty(zrObjectGetRequest *) override {
        // fetch_add returns the value before the addition: 0 or more means only readers were
        // inside, while a negative value means that a writer was.
        if (inside.fetch_add(1) < 0)
            ++faults;
        long seen = data;
        inside.fetch_sub(1);
        return seen >= 0;
    }
    bool objectCommand(zrObjectCommandRequest *request) override {
        // A writer must find 0 here. With two readers inside, the exchange returns 2 and counts a
        // fault.
        if (inside.exchange(-1) != 0)
            ++faults;
        data += request->argument;
        inside = 0;
        return true;
    }

    long data = 0;
    // The number of readers inside, or -1 while a writer is.
    std::atomic<int> inside{0};
    std::atomic<int> faults{0};
};

void *create(uint32_t code, const void *name) {
    zrCreateRequest request = {nullptr, name, nullptr};
    return zrModuleEntry(nullptr, code, &request) ? request.object : nullptr;
}

// One thread's work; counts every result that differs from the expected.
void runThread(int id, void *sharedFile, ExclusionProbe *probe, std::atomic<bool> &go,
               std::atomic<int> &wrong) {
    while (!go)
        std::this_thread::yield();
    std::string name8 = "thread" + std::to_string(id);
    std::u16string name16(name8.begin(), name8.end());
    for (int round = 0; round < kRounds; ++round) {
        void *own = round % 2 ? create(ZRMOD_CREATE_A, name8.c_str())
                              : create(ZRMOD_CREATE, name16.c_str());
        bool ok = own != nullptr;

        zrPropSetRequest set = {u"a/b", name16.c_str()};
        char16_t out[32] = u"";
        zrPropGetRequest get = {u"a/b", out, 32};
        // The chain of && stops at the first failed step, so a round adds at most one to wrong.
        ok = ok && zrModuleEntry(own, ZRPF_SETVALUE, &set) == 1;
        ok = ok && zrModuleEntry(own, ZRPF_GETVALUE, &get) == 1 && out == name16;

        zrObjectGetRequest property = {u"p", nullptr, 0};
        const char16_t *command = u"c";
        ok = ok && zrModuleEntry(sharedFile, ZRMOD_GETPROPERTY, &property) == 0; // 22
        ok = ok && zrModuleEntry(sharedFile, ZRMOD_COMMAND, &command) == 1;
        ok = ok && zrModuleEntry(sharedFile, 0x10030003u, nullptr) == 0;          // 4113
        ok = ok && zrModuleEntry(reinterpret_cast<void *>(0x1234), ZRMOD_OPERATION10,
                                 nullptr) == 0; // (!obj)

        // Adds 1 to the probe's plain counter in each round, so updates lost to a broken lock
        // would show in the final sum.
        zrObjectCommandRequest add = {u"add", 1};
        ok = ok && zrModuleEntry(probe, ZRMOD_COMMANDARG, &add) == 1;
        ok = ok && zrModuleEntry(probe, ZRMOD_GETPROPERTY, &property) == 1;

        ok = ok && zrModuleEntry(nullptr, ZRMOD_DESTROY, &own) == 1;
        if (!ok)
            ++wrong;
    }
}

TEST(EntryStress, ManyThreadsCreateDestroyAndShareObjects) {
    SysLibCapture capture;
    // Taken before the shared file is created and compared after it is destroyed, so any block
    // left over by a thread shows.
    long live = zrMemLiveBlocks();
    void *sharedFile = create(ZRMOD_CREATE, u"shared");
    ASSERT_NE(sharedFile, nullptr);
    ExclusionProbe probe;

    std::atomic<bool> go{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int id = 0; id < kThreads; ++id)
        threads.emplace_back(runThread, id, sharedFile, &probe, std::ref(go), std::ref(wrong));
    go = true;
    for (std::thread &thread : threads)
        thread.join();

    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(probe.faults, 0);
    // 8 threads times 300 rounds times 1 makes 2400.
    EXPECT_EQ(probe.data, long(kThreads) * kRounds);
    EXPECT_EQ(zrModuleEntry(nullptr, ZRMOD_DESTROY, &sharedFile), 1);
    EXPECT_EQ(zrMemLiveBlocks(), live);

    std::map<std::string, int> texts;
    for (const CapturedMessage &message : capture.messages())
        ++texts[std::to_string(message.code) + " " + message.text];
    const int each = kThreads * kRounds;
    // Each round causes these three refusals once, so each text must occur 2400 times. Comparing
    // the whole map also fails on any other message.
    EXPECT_EQ(texts, (std::map<std::string, int>{
                         {"22 [zrpropfile] (property name: 'p')", each},
                         {"4113 [zrpropfile] (function=10030003?)", each},
                         {"22 [zrmodule] (!obj)", each},
                     }));
}

} // namespace
