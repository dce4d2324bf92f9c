// propops_concurrency_test.cpp - many threads reading and changing one
// property file through the call entry at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "prop_client.h"

namespace {

constexpr int kWriters = 4;
constexpr int kReaders = 4;
constexpr int kRounds = 2000;
constexpr int kKeys = 4;

std::u16string wide(const std::string &text) { return std::u16string(text.begin(), text.end()); }

std::string writerItem(int writer, const std::string &rest) {
    return "w" + std::to_string(writer) + "/" + rest;
}

std::string keyValue(int writer, int round) {
    return std::to_string(writer) + ":" + std::to_string(round);
}

// Released once every thread exists, so that they all run at once.
std::atomic<bool> started{false};

void waitForStart() {
    while (!started.load())
        std::this_thread::yield();
}

// Writer `writer` owns the items below w<writer>: it rewrites its keys,
// switches its link on and off, removes and re-creates a subtree, in both
// string forms, and turns the save on close on.  Every call must succeed.
void runWriter(const PropClient &client, int writer, std::atomic<int> &faults) {
    waitForStart();
    std::u16string link = wide(writerItem(writer, "link"));
    std::u16string tmp = wide(writerItem(writer, "tmp"));
    std::string tmpChild = writerItem(writer, "tmp/x");
    for (int round = 0; round < kRounds; ++round) {
        std::string key = writerItem(writer, "k" + std::to_string(round % kKeys));
        std::string value = keyValue(writer, round);
        bool ok = round % 2 ? client.setA(key.c_str(), value.c_str())
                            : client.set(wide(key).c_str(), wide(value).c_str());
        ok = ok && client.link(link.c_str(), round % 3 ? u"shared" : nullptr);
        ok = ok && client.remove(tmp.c_str());
        ok = ok && client.setA(tmpChild.c_str(), "t");
        // Takes no lock: its store must not race with the other writers'.
        ok = ok && client.call(ZRPF_AUTOSAVE, nullptr) == 0;
        if (!ok)
            ++faults;
    }
}

// Readers check what no writer touches exactly and what writers change for
// one of its possible states.  Every call must succeed.
void runReader(const PropClient &client, int reader, std::atomic<int> &faults) {
    waitForStart();
    for (int round = 0; round < kRounds; ++round) {
        int writer = (reader + round) % kWriters;
        bool ok = client.text(ZRPF_GETVALUE, u"shared/s1") == u"s1";
        ok = ok && client.textA(ZRPF_GETVALUE_A, "alias/s2") == "s2";
        ok = ok && client.text(ZRPF_LIST, u"shared") == u"s0\ns1\ns2\ns3";
        ok = ok && client.textA(ZRPF_ENUM_A, "alias") == "s0\ns1\ns2\ns3";
        std::string value = client.textA(ZRPF_GETVALUE_A, writerItem(writer, "k1").c_str());
        ok = ok && value.rfind(std::to_string(writer) + ":", 0) == 0;
        int32_t viaLink = client.test(wide(writerItem(writer, "link/s3")).c_str());
        ok = ok && (viaLink == ZRPF_FOUND_NONE || viaLink == ZRPF_FOUND_INHERITED);
        int32_t tmp = client.test(wide(writerItem(writer, "tmp/x")).c_str());
        ok = ok && (tmp == ZRPF_FOUND_NONE || tmp == ZRPF_FOUND_OWN);
        if (!ok)
            ++faults;
    }
}

TEST(PropOpsConcurrency, ReadersAndWritersLeaveAConsistentTree) {
    PropClient client;
    ASSERT_NE(client.handle(), nullptr);
    for (int i = 0; i < 4; ++i) {
        std::string name = "shared/s" + std::to_string(i);
        ASSERT_TRUE(client.set(wide(name).c_str(), wide("s" + std::to_string(i)).c_str()));
    }
    ASSERT_TRUE(client.link(u"alias", u"shared"));
    for (int writer = 0; writer < kWriters; ++writer)
        for (int key = 0; key < kKeys; ++key)
            ASSERT_TRUE(client.set(wide(writerItem(writer, "k" + std::to_string(key))).c_str(),
                                   wide(keyValue(writer, -1)).c_str()));
    client.file()->modified = 0;

    std::atomic<int> writerFaults{0}, readerFaults{0};
    std::vector<std::thread> threads;
    for (int writer = 0; writer < kWriters; ++writer)
        threads.emplace_back(runWriter, std::cref(client), writer, std::ref(writerFaults));
    for (int reader = 0; reader < kReaders; ++reader)
        threads.emplace_back(runReader, std::cref(client), reader, std::ref(readerFaults));
    started = true;
    for (std::thread &thread : threads)
        thread.join();

    EXPECT_EQ(writerFaults.load(), 0);
    EXPECT_EQ(readerFaults.load(), 0);
    EXPECT_EQ(client.file()->modified, 1);
    EXPECT_EQ(client.file()->saveOnClose, 1);
    for (int writer = 0; writer < kWriters; ++writer) {
        for (int key = 0; key < kKeys; ++key) {
            int last = kRounds - kKeys + key;
            std::string name = writerItem(writer, "k" + std::to_string(key));
            EXPECT_EQ(client.textA(ZRPF_GETVALUE_A, name.c_str()), keyValue(writer, last));
        }
        std::string prefix = "w" + std::to_string(writer);
        EXPECT_EQ(client.textA(ZRPF_LIST_A, prefix.c_str()), "k0\nk1\nk2\nk3\nlink\ntmp");
        EXPECT_EQ(client.test(wide(writerItem(writer, "tmp/x")).c_str()), ZRPF_FOUND_OWN);
        bool linked = (kRounds - 1) % 3 != 0;
        EXPECT_EQ(client.test(wide(writerItem(writer, "link/s3")).c_str()),
                  linked ? ZRPF_FOUND_INHERITED : ZRPF_FOUND_NONE);
    }
    EXPECT_EQ(client.textA(ZRPF_LIST_A, ""), "shared\nalias\nw0\nw1\nw2\nw3");
}

// How a call on another thread met a reader holding the object's lock.
enum class Met {
    Beside, // ran to its end while the reader held on: it shares the lock
    Waited, // waited, turning new readers away: it wants the lock alone
};

// Runs `call` on another thread while this thread holds the lock shared,
// watches it until it ends or waits, then lets go and collects its result.
// The deadline only bounds a call that neither ends nor waits.
Met meetReader(libzrPropFile &file, const std::function<int32_t()> &call, int32_t *result) {
    using namespace std::chrono_literals;
    file.acquireShared();
    std::future<int32_t> done = std::async(std::launch::async, call);
    Met met = Met::Beside;
    auto deadline = std::chrono::steady_clock::now() + 30s;
    while (done.wait_for(0s) != std::future_status::ready) {
        if (!file.tryAcquireShared()) {
            met = Met::Waited;
            break;
        }
        file.release();
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "the call neither ends nor waits";
            break;
        }
        std::this_thread::yield();
    }
    file.release();
    *result = done.get();
    return met;
}

// Readers take the lock shared and writers alone: a held shared lock lets
// the readers through and keeps the writers waiting.
TEST(PropOpsLocking, ReadersShareTheLockAndWritersWaitForIt) {
    PropClient client;
    ASSERT_NE(client.handle(), nullptr);
    ASSERT_TRUE(client.set(u"a/b", u"ab"));
    ASSERT_TRUE(client.link(u"p", u"a"));
    const struct {
        const char *what;
        std::function<int32_t()> call;
        Met met;
    } cases[] = {
        {"get value", [&] { return int32_t(client.text(ZRPF_GETVALUE, u"a/b") == u"ab"); },
         Met::Beside},
        {"test", [&] { return int32_t(client.test(u"p/b") == ZRPF_FOUND_INHERITED); }, Met::Beside},
        {"list", [&] { return int32_t(client.text(ZRPF_LIST, u"a") == u"b"); }, Met::Beside},
        {"enum", [&] { return int32_t(client.text(ZRPF_ENUM, u"p") == u"b"); }, Met::Beside},
        {"get parent", [&] { return int32_t(client.text(ZRPF_GETPARENT, u"p") == u"a"); },
         Met::Beside},
        {"set value", [&] { return client.set(u"n", u"v"); }, Met::Waited},
        {"set parent", [&] { return client.link(u"n", u"a"); }, Met::Waited},
        {"remove", [&] { return client.remove(u"n"); }, Met::Waited},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        int32_t result = 0;
        EXPECT_EQ(meetReader(*client.file(), c.call, &result), c.met);
        EXPECT_EQ(result, 1);
    }
    EXPECT_EQ(client.text(ZRPF_LIST, u""), u"a\np");
}

} // namespace
