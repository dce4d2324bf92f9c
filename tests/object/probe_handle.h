// probe_handle.h - a module object for tests that records what its
// operations are called with and which hold its lock has at that moment.
#ifndef ZR_TESTS_OBJECT_PROBE_HANDLE_H
#define ZR_TESTS_OBJECT_PROBE_HANDLE_H

#include <cstdint>
#include <string>

#include "object/handle.h"
#include "zrpropfile.h"

enum class LockSeen { Free, Shared, Exclusive };

// The hold somebody has on `lock`, seen through the try operations (what
// they take is given back at once).  Call it only from a thread that
// holds the lock shared or not at all.
inline LockSeen lockSeen(zrRWLock &lock) {
    if (lock.tryAcquireExclusive()) {
        lock.release();
        return LockSeen::Free;
    }
    if (lock.tryAcquireShared()) {
        lock.release();
        return LockSeen::Shared;
    }
    return LockSeen::Exclusive;
}

// A wide text as the probe saw it; null is kept apart from empty.
struct SeenText {
    bool null = true;
    std::u16string text;
    static SeenText of(const char16_t *text) {
        return text ? SeenText{false, text} : SeenText{};
    }
};

// Overrides the wide slots 4 to 6, the two operations and dispatch; the
// 8-bit slots 7 to 9 keep the base adapters, which end in slots 4 to 6.
class ProbeHandle : public zrModuleHandle {
public:
    struct Call {
        int slot = -1;
        LockSeen lock = LockSeen::Free;
        const void *request = nullptr;
        SeenText name, value;
        char16_t *string = nullptr;
        int32_t maxlen = 0;
        int32_t argument = 0;
        uint32_t code = 0;
        void *param = nullptr;
    };

    ProbeHandle() { tag = ZRPF_OBJECT_TAG; }

    bool getObjectProperty(zrObjectGetRequest *request) override {
        record(4, request);
        if (request) {
            last.name = SeenText::of(request->name);
            last.string = request->string;
            last.maxlen = request->maxlen;
            // Writes the answer even when failing: a failure must not reach
            // the caller's buffer through an adapter.
            for (int32_t i = 0; request->string && i < request->maxlen; ++i) {
                bool end = i == request->maxlen - 1 || size_t(i) == answer.size();
                request->string[i] = end ? 0 : answer[size_t(i)];
                if (end)
                    break;
            }
        }
        return result;
    }
    bool setObjectProperty(zrObjectSetRequest *request) override {
        record(5, request);
        if (request) {
            last.name = SeenText::of(request->name);
            last.value = SeenText::of(request->value);
        }
        return result;
    }
    bool objectCommand(zrObjectCommandRequest *request) override {
        record(6, request);
        if (request) {
            last.name = SeenText::of(request->name);
            last.argument = request->argument;
        }
        return result;
    }
    bool objectOperation10() override { return record(10, nullptr), result; }
    bool objectOperation11() override { return record(11, nullptr), result; }
    bool dispatch(uint32_t code, void *param) override {
        record(12, nullptr);
        last.code = code;
        last.param = param;
        if (throwInDispatch)
            throw std::u16string(u"escaping");
        return result;
    }

    bool result = true;           // what every slot answers
    bool throwInDispatch = false;
    std::u16string answer = u"answer"; // what slot 4 writes
    Call last;
    int calls = 0;

private:
    void record(int slot, const void *request) {
        last = Call();
        last.slot = slot;
        last.lock = lockSeen(*this);
        last.request = request;
        ++calls;
    }
};

#endif
