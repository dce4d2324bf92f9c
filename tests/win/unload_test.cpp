// unload_test.cpp - a host may load and unload zrpropfile.dll as often as
// it likes: a thousand cycles of load, use on two threads and unload keep
// no more memory and no more thread-local storage indexes than the same
// cycles of a DLL with nothing in it.
//
// Memory is the private memory committed in the process, summed over its
// regions; the thread-local storage indexes are those the process has in
// use, seen as the first free one.  Both are this process's own, so other
// programs running beside it change nothing.
#undef ZR_WCHAR_CHAR16
#include <gtest/gtest.h>
#include <windows.h>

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

// The C++ run-time's emergency pool for exceptions, kept by every cycle
// when nothing frees it, is 73 KiB.  This bound, 256 bytes a cycle on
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
