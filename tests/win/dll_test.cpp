// dll_test.cpp - zrpropfile.dll as a Windows host sees it: loaded with
// LoadLibraryW, its export table and version resource, the entry driven
// with wchar_t strings, files in both forms, and the system library told
// of the unload from DllMain.
//
// Like a host, this suite uses the public header alone, in its wchar_t
// form.
#undef ZR_WCHAR_CHAR16
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "zrpropfile.h"

static_assert(sizeof(zrwchar) == sizeof(wchar_t), "a host passes wchar_t strings");

namespace {

namespace fs = std::filesystem;

fs::path buildDir() {
    const char *dir = std::getenv("ZR_BUILD_DIR");
    return dir ? dir : ".";
}

fs::path modulePath() { return buildDir() / "zrpropfile.dll"; }

std::string readFile(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The UTF-16 form of an ASCII property file: the mark, then each byte as
// one little-endian unit.
std::string utf16Form(const std::string &bytes) {
    std::string out = "\xFF\xFE";
    for (char c : bytes)
        out += std::string{c, '\0'};
    return out;
}

// The names of a loaded image's export table.
std::vector<std::string> exportedNames(HMODULE image) {
    auto base = reinterpret_cast<const unsigned char *>(image);
    auto dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
    auto nt = reinterpret_cast<const IMAGE_NT_HEADERS *>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY &entry = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    std::vector<std::string> names;
    if (!entry.VirtualAddress)
        return names;
    auto table = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY *>(base + entry.VirtualAddress);
    auto offsets = reinterpret_cast<const DWORD *>(base + table->AddressOfNames);
    for (DWORD i = 0; i < table->NumberOfNames; ++i)
        names.emplace_back(reinterpret_cast<const char *>(base + offsets[i]));
    return names;
}

// The module loaded as a host loads it, with its record and entry.
class LoadedDll : public ::testing::Test {
protected:
    void SetUp() override {
        module = LoadLibraryW(modulePath().wstring().c_str());
        ASSERT_NE(module, nullptr) << GetLastError();
        info = reinterpret_cast<const zrModuleInfo *>(GetProcAddress(module, ZRMOD_INFO_SYMBOL));
        ASSERT_NE(info, nullptr);
        ASSERT_EQ(info->tag, ZRMOD_MODULE_TAG);
        folder = buildDir() / ("win-dll-" + std::to_string(GetCurrentProcessId()));
        fs::create_directories(folder);
    }
    void TearDown() override {
        if (module)
            FreeLibrary(module);
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    void *create(const wchar_t *name) {
        zrCreateRequest request = {nullptr, name, nullptr};
        EXPECT_EQ(info->entry(nullptr, ZRMOD_CREATE, &request), 1);
        return request.object;
    }
    void destroy(void *object) { info->entry(nullptr, ZRMOD_DESTROY, &object); }
    int32_t set(void *object, const wchar_t *name, const wchar_t *value) {
        zrPropSetRequest request = {name, value};
        return info->entry(object, ZRPF_SETVALUE, &request);
    }
    std::wstring get(void *object, const wchar_t *name) {
        wchar_t buffer[64] = {};
        zrPropGetRequest request = {name, buffer, 64};
        return info->entry(object, ZRPF_GETVALUE, &request) ? buffer : L"<failed>";
    }

    // The unload tests need a process that has bound no system library
    // yet, as ctest gives each test.
    bool systemLibraryLoaded() const { return GetModuleHandleW(L"zrsys7.dll") != nullptr; }

    HMODULE module = nullptr;
    const zrModuleInfo *info = nullptr;
    fs::path folder;
};

} // namespace

TEST(DllFile, ExportsTheRecordAloneAndCarriesVersion7_2_10_0) {
    HMODULE image = LoadLibraryExW(modulePath().wstring().c_str(), nullptr,
                                   DONT_RESOLVE_DLL_REFERENCES);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(exportedNames(image), std::vector<std::string>{"zrmoduleinfo"});
    FreeLibrary(image);

    std::wstring path = modulePath().wstring();
    DWORD size = GetFileVersionInfoSizeW(path.c_str(), nullptr);
    ASSERT_GT(size, 0u);
    std::string data(size, '\0');
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, data.data()));
    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(data.data(), L"\\", reinterpret_cast<void **>(&fixed), &length));
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00070002u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x000A0000u);
    wchar_t *text = nullptr;
    ASSERT_TRUE(VerQueryValueW(data.data(), L"\\StringFileInfo\\040904B0\\FileVersion",
                               reinterpret_cast<void **>(&text), &length));
    EXPECT_EQ(std::wstring(text), L"7.2.10.0");
}

TEST_F(LoadedDll, SavesBothFormsAndLoadsThemBackThroughTheEntry) {
    void *saver = create(L"saver");
    ASSERT_EQ(set(saver, L"a\\b", L"1"), 1);
    ASSERT_EQ(set(saver, L"c", L"x<y"), 1);
    const std::string expected = "<?xml version=\"1.0\" ?>\r\n<!-- ZR PROPERTY FILE -->\r\n"
                                 "<zrproperty>\r\n   <a>\r\n      <b value=\"1\"/>\r\n   </a>\r\n"
                                 "   <c value=\"x&lt;y\"/>\r\n</zrproperty>\r\n";
    for (int32_t wideForm : {0, 1}) {
        SCOPED_TRACE(wideForm);
        std::wstring name = (folder / L"p.xml").wstring(); // with backslashes
        zrSaveRequest save = {name.c_str(), wideForm};
        ASSERT_EQ(info->entry(saver, ZRPF_SAVE, &save), 1);
        EXPECT_EQ(readFile(folder / "p.xml"), wideForm ? utf16Form(expected) : expected);

        void *loader = create(L"loader");
        zrLoadRequest load = {name.c_str()};
        ASSERT_EQ(info->entry(loader, ZRPF_LOAD, &load), 1);
        EXPECT_EQ(get(loader, L"a/b"), L"1");
        EXPECT_EQ(get(loader, L"c"), L"x<y");
        destroy(loader);
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    destroy(saver);
}

// The stand-in beside the module takes the report and writes it to the
// file that its setting names.
TEST_F(LoadedDll, ReportsReachTheSystemLibraryBesideIt) {
    fs::path log = folder / "zrsys7.log";
    ASSERT_EQ(_putenv_s("ZRSYS_LOG", log.string().c_str()), 0);
    void *object = create(L"x");
    EXPECT_EQ(info->entry(object, ZRPF_SETVALUE, nullptr), 0);
    destroy(object);
    _putenv_s("ZRSYS_LOG", "");
    std::string line = readFile(log);
    EXPECT_EQ(line.rfind("zrsys7: 22: [zrpropfile] ", 0), 0u) << line;
    EXPECT_EQ(line.back(), '\n');
}

// A system library already loaded under the name "zrsys7.dll" is the one
// that the module binds; unloading the module tells it from DllMain.
TEST_F(LoadedDll, UnloadTellsTheBoundSystemLibrary) {
    if (systemLibraryLoaded())
        GTEST_SKIP() << "a system library is bound already in this process";
    HMODULE variant = LoadLibraryW((buildDir() / "e2e-syslib/v7/zrsys7.dll").wstring().c_str());
    ASSERT_NE(variant, nullptr);
    auto counter = [variant](const char *name) {
        return *reinterpret_cast<int *>(GetProcAddress(variant, name));
    };
    void *object = create(L"x");
    EXPECT_EQ(info->entry(object, ZRPF_SETVALUE, nullptr), 0);
    destroy(object);
    EXPECT_EQ(counter("zrvariant_announcements"), 1);
    EXPECT_GE(counter("zrvariant_logs"), 1);
    EXPECT_EQ(counter("zrvariant_detached"), 0);
    FreeLibrary(module);
    module = nullptr;
    EXPECT_EQ(counter("zrvariant_detached"), 1);
    FreeLibrary(variant);
}

TEST_F(LoadedDll, UnloadWithoutABindingLoadsNothing) {
    if (systemLibraryLoaded())
        GTEST_SKIP() << "a system library is bound already in this process";
    FreeLibrary(module);
    module = nullptr;
    EXPECT_EQ(GetModuleHandleW(L"zrsys7.dll"), nullptr);
}
