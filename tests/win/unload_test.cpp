// unload_test.cpp - a host may load and unload zrpropfile.dll and
// zrsys7.dll as often as it likes: a thousand cycles of load, use on two
// threads and unload keep no more memory and no more thread-local storage
// indexes than the same cycles of a DLL with nothing in it.
//
// Memory is the private memory committed in the process, summed over its
// regions; the thread-local storage indexes are those the process has in
// use, seen as the first free one.  Both are this process's own, so other
// programs running beside it change nothing.
#undef ZR_WCHAR_CHAR16
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "zrpropfile.h"

namespace {

namespace fs = std::filesystem;

constexpr int kCycles = 1000;
constexpr int kWarmUpCycles = 10; // one-time costs: the system library the module binds, ...

// What a cycle kept when nothing freed it: the module the C++ run-time's
// emergency pool for exceptions (73 KiB), the system library 6 KiB and a
// thread-local storage index for the threads' messages.  This bound, 256 bytes a cycle on
// average, leaves room for the steps in which the heap commits memory and
// still catches any block kept per cycle.
constexpr intptr_t kAllowedGrowth = 256 * 1024;

fs::path buildDir() {
    const char *dir = std::getenv("ZR_BUILD_DIR");
    return dir ? dir : ".";
}

intptr_t committedPrivateMemory() {
    intptr_t total = 0;
    MEMORY_BASIC_INFORMATION region;
    for (const char *at = nullptr; VirtualQuery(at, &region, sizeof region);
         at = static_cast<const char *>(region.BaseAddress) + region.RegionSize) {
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE)
            total += static_cast<intptr_t>(region.RegionSize);
    }
    return total;
}

DWORD firstFreeTlsIndex() {
    DWORD index = TlsAlloc();
    TlsFree(index);
    return index;
}

DWORD firstFreeFlsIndex() {
    DWORD index = FlsAlloc(nullptr);
    FlsFree(index);
    return index;
}

struct Kept {
    intptr_t memory;
    DWORD tlsIndex, flsIndex;
};

using Use = std::function<void(HMODULE)>;

// What `cycles` cycles of LoadLibrary, `use` on this thread and on a thread
// of its own, and FreeLibrary keep, after warm-up cycles.
Kept keptByCycles(const fs::path &dll, const Use &use, int cycles = kCycles) {
    auto cycle = [&] {
        HMODULE image = LoadLibraryW(dll.wstring().c_str());
        ASSERT_NE(image, nullptr) << dll << ": " << GetLastError();
        use(image);
        std::thread([&] { use(image); }).join();
        FreeLibrary(image);
    };
    for (int i = 0; i < kWarmUpCycles; ++i)
        cycle();
    intptr_t memoryBefore = committedPrivateMemory();
    DWORD tlsBefore = firstFreeTlsIndex(), flsBefore = firstFreeFlsIndex();
    for (int i = 0; i < cycles && !::testing::Test::HasFatalFailure(); ++i)
        cycle();
    return {committedPrivateMemory() - memoryBefore, firstFreeTlsIndex() - tlsBefore,
            firstFreeFlsIndex() - flsBefore};
}

void expectKeepsWhatTheControlKeeps(const fs::path &dll, const Use &use) {
    Kept control = keptByCycles(buildDir() / "win-control" / "control.dll", [](HMODULE) {});
    Kept kept = keptByCycles(dll, use);
    EXPECT_LT(kept.memory - control.memory, kAllowedGrowth)
        << "bytes kept by " << kCycles << " cycles: " << kept.memory << ", control "
        << control.memory;
    EXPECT_EQ(kept.tlsIndex, control.tlsIndex) << "thread-local storage indexes kept";
    EXPECT_EQ(kept.flsIndex, control.flsIndex) << "fiber-local storage indexes kept";
}

// A property-file object's life: values, a failure reported to the system
// library, a save and a load of the file, on the host's thread.
void useModule(HMODULE image, const fs::path &file) {
    auto info = reinterpret_cast<const zrModuleInfo *>(GetProcAddress(image, ZRMOD_INFO_SYMBOL));
    ASSERT_NE(info, nullptr);
    zrCreateRequest create = {nullptr, L"unload", nullptr};
    ASSERT_EQ(info->entry(nullptr, ZRMOD_CREATE, &create), 1);
    zrPropSetRequest set = {L"a\\b", L"1"};
    EXPECT_EQ(info->entry(create.object, ZRPF_SETVALUE, &set), 1);
    wchar_t buffer[8];
    zrPropGetRequest get = {L"a\\missing", buffer, 8};
    EXPECT_EQ(info->entry(create.object, ZRPF_GETVALUE, &get), 0);
    std::wstring name = file.wstring();
    zrSaveRequest save = {name.c_str(), 0};
    EXPECT_EQ(info->entry(create.object, ZRPF_SAVE, &save), 1);
    zrLoadRequest load = {name.c_str()};
    EXPECT_EQ(info->entry(create.object, ZRPF_LOAD, &load), 1);
    info->entry(nullptr, ZRMOD_DESTROY, &create.object);
}

void logThroughSystemLibrary(zrEntryFunction call, ...) {
    va_list args;
    va_start(args, call);
    zrLogRecord record = {0, ZR_STATUS_INVALID, L"unload %d", &args};
    EXPECT_EQ(call(nullptr, ZRSYS_LOG, &record), 1);
    va_end(args);
}

// A message to the system library and the question for it, which keep a
// message for the calling thread.
void useSystemLibrary(HMODULE image) {
    auto call = reinterpret_cast<zrEntryFunction>(
        reinterpret_cast<void *>(GetProcAddress(image, "zr_call")));
    ASSERT_NE(call, nullptr);
    logThroughSystemLibrary(call, 7);
    char text[32];
    zrSysLastMessage last = {0, sizeof text, text};
    EXPECT_EQ(call(nullptr, ZRSYS_LASTMESSAGE, &last), 1);
    EXPECT_EQ(last.code, uint32_t{ZR_STATUS_INVALID});
    EXPECT_STREQ(text, "unload 7");
}

} // namespace

TEST(DllUnload, ModuleUsedAndUnloadedKeepsWhatAnEmptyDllKeeps) {
    fs::path folder = buildDir() / ("win-unload-" + std::to_string(GetCurrentProcessId()));
    fs::create_directories(folder);
    fs::path file = folder / "p.xml";
    expectKeepsWhatTheControlKeeps(buildDir() / "zrpropfile.dll",
                                   [&](HMODULE image) { useModule(image, file); });
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

// ZRSYS_LOG goes nowhere unless ZRSYS_LOG names a target; the message is
// kept for ZRSYS_LASTMESSAGE all the same.
TEST(DllUnload, SystemLibraryUsedAndUnloadedKeepsWhatAnEmptyDllKeeps) {
    expectKeepsWhatTheControlKeeps(buildDir() / "zrsys7.dll", useSystemLibrary);
}
