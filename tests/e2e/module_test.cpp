// module_test.cpp - the built libzrpropfile.so as a host sees it: its ELF
// dynamic section, its record, and a round of calls through the entry;
// the stand-in system library beside it keeps each thread's last message.
#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "e2e_support.h"
#include "zrpropfile.h"

namespace {

// ---- The ELF file ----------------------------------------------------------

// What the dynamic linker sees of a 64-bit ELF file: the defined dynamic
// symbols, the SONAME and the RUNPATH.  Empty when the file is no such ELF.
struct DynamicView {
    // A sorted set without duplicates, so a test can compare the whole export list at once: one
    // missing name and one extra name both fail it, whatever the order in the symbol table.
    std::set<std::string> defined;
    std::string soname, runpath;
};

// Gives a typed view of count items at offset, or null when they do not fit in the image. The
// pointer leads into the string's own buffer, so it is valid only while that string lives
// unchanged.
template <typename T>
const T *at(const std::string &image, uint64_t offset, uint64_t count = 1) {
    // The first test must come first: it keeps the subtraction in the second from wrapping below
    // zero. In a 100-byte image, offset 90 leaves 10 bytes, so one 16-byte Elf64_Dyn is refused,
    // while offset 100 with a count of 0 passes.
    if (offset > image.size() || count * sizeof(T) > image.size() - offset)
        return nullptr;
    return reinterpret_cast<const T *>(image.data() + offset);
}

// An index outside the string section or outside the image gives an empty string, so a damaged
// file shows up as a failed comparison rather than a stray read.
std::string textAt(const std::string &image, const Elf64_Shdr &strings, uint64_t index) {
    if (index >= strings.sh_size || strings.sh_offset + index >= image.size())
        return {};
    // The copy ends at the first zero byte. c_str() puts one after the last byte of the image, so
    // a name cut off by the end of the file stops there too.
    return image.c_str() + strings.sh_offset + index;
}

// Works from the section headers, not from the program headers that the dynamic linker uses, so a
// file without section headers gives an empty view. The view holds copies and may outlive the
// image.
DynamicView readDynamic(const std::string &image) {
    DynamicView view;
    const Elf64_Ehdr *header = at<Elf64_Ehdr>(image, 0);
    // The class matters as much as the magic bytes: everything below is read through Elf64
    // structures, whose layout does not match a 32-bit file.
    if (!header || std::memcmp(header->e_ident, ELFMAG, SELFMAG) != 0 ||
        header->e_ident[EI_CLASS] != ELFCLASS64)
        return view;
    // Checks the whole header table in one go, so that sections[i] and sections[sh_link] below
    // need no more than an index below e_shnum.
    const Elf64_Shdr *sections = at<Elf64_Shdr>(image, header->e_shoff, header->e_shnum);
    if (!sections)
        return view;
    for (unsigned i = 0; i < header->e_shnum; ++i) {
        const Elf64_Shdr &section = sections[i];
        if (section.sh_link >= header->e_shnum)
            continue;
        // For the dynamic symbol table and the dynamic section alike, sh_link is the index of the
        // string table that holds their names.
        const Elf64_Shdr &strings = sections[section.sh_link];
        if (section.sh_type == SHT_DYNSYM) {
            uint64_t count = section.sh_size / sizeof(Elf64_Sym);
            const Elf64_Sym *symbols = at<Elf64_Sym>(image, section.sh_offset, count);
            // Undefined symbols are imports and local ones cannot be bound from outside, so both
            // are left out; weak definitions stay in. A table that does not fit in the image is
            // null and ends the loop at once.
            for (uint64_t k = 0; symbols && k < count; ++k)
                if (symbols[k].st_shndx != SHN_UNDEF && ELF64_ST_BIND(symbols[k].st_info) != STB_LOCAL)
                    view.defined.insert(textAt(image, strings, symbols[k].st_name));
        } else if (section.sh_type == SHT_DYNAMIC) {
            uint64_t count = section.sh_size / sizeof(Elf64_Dyn);
            const Elf64_Dyn *entries = at<Elf64_Dyn>(image, section.sh_offset, count);
            // Runs over the whole section instead of stopping at DT_NULL; the closing null entries
            // match neither tag, so they change nothing.
            for (uint64_t k = 0; entries && k < count; ++k) {
                if (entries[k].d_tag == DT_SONAME)
                    view.soname = textAt(image, strings, entries[k].d_un.d_val);
                if (entries[k].d_tag == DT_RUNPATH)
                    view.runpath = textAt(image, strings, entries[k].d_un.d_val);
            }
        }
    }
    return view;
}

TEST(BuiltModule, ExportsTheRecordAlone) {
    std::string image = e2e::readFile(e2e::modulePath());
    // A file that cannot be opened reads as an empty string. Stopping here keeps a missing build
    // apart from a module that exports nothing.
    ASSERT_FALSE(image.empty()) << e2e::modulePath();
    DynamicView view = readDynamic(image);
    // The record is the one name a host looks up; the calls go through the entry pointer stored in
    // it.
    EXPECT_EQ(view.defined, std::set<std::string>{"zrmoduleinfo"});
    EXPECT_EQ(view.soname, "libzrpropfile.so.7");
    // A system library installed beside the module is found.
    EXPECT_NE((":" + view.runpath + ":").find(":$ORIGIN:"), std::string::npos) << view.runpath;
}

// ---- Loaded as a host loads it ---------------------------------------------

class LoadedModule : public ::testing::Test {
protected:
    // Loads the module once for all tests of the fixture. A failure is not reported here: it
    // leaves info null, and SetUp then fails each test.
    static void SetUpTestSuite() {
        // RTLD_NOW makes an unresolved function fail the load itself instead of a later call, and
        // RTLD_LOCAL keeps the module's symbols out of the lookup of libraries loaded afterwards.
        library = dlopen(e2e::modulePath().c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library)
            info = static_cast<const zrModuleInfo *>(dlsym(library, ZRMOD_INFO_SYMBOL));
    }
    static void TearDownTestSuite() {
        if (library)
            dlclose(library);
        library = nullptr;
        // The record lies inside the library, so its address means nothing once the library may be
        // unmapped.
        info = nullptr;
    }
    // A fatal failure in SetUp keeps the test body from running, which is what lets call() use
    // info without a check.
    void SetUp() override { ASSERT_NE(info, nullptr) << dlerror(); }

    int32_t call(void *object, uint32_t code, void *param) {
        return info->entry(object, code, param);
    }
    void *create(uint32_t code, const void *name) {
        // The first field receives the new object and the second carries the name, 16-bit or 8-bit
        // according to the code.
        zrCreateRequest request = {nullptr, name, nullptr};
        return call(nullptr, code, &request) ? request.object : nullptr;
    }

    // The calling thread's last message in the stand-in system library
    // that the module bound (the one beside it): "<code> <text>".
    static std::string standInPath() { return (e2e::buildDir() / "libzrsys7.so").string(); }

    static std::string lastMessage() {
        // RTLD_NOLOAD yields a handle only if the library is already in the process, so this asks
        // the copy that the module bound and never loads one itself. A successful call still adds
        // a reference, which the dlclose below gives back.
        void *syslib = dlopen(standInPath().c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (!syslib)
            return "<system library not loaded>";
        auto entry = reinterpret_cast<zrEntryFunction>(dlsym(syslib, "zr_call"));
        char text[256] = "";
        // The block passes the buffer's size along with the buffer; the code and the text are
        // filled in by the call.
        zrSysLastMessage last = {0, sizeof text, text};
        std::string answer = entry && entry(nullptr, ZRSYS_LASTMESSAGE, &last)
                                 ? std::to_string(last.code) + " " + text
                                 : "<no answer>";
        dlclose(syslib);
        return answer;
    }

    static void *library;
    static const zrModuleInfo *info;
};
void *LoadedModule::library = nullptr;
const zrModuleInfo *LoadedModule::info = nullptr;

TEST_F(LoadedModule, RecordIdentifiesTheModule) {
    EXPECT_EQ(info->tag, ZRMOD_MODULE_TAG);
    EXPECT_EQ(info->version, 0x07020A00u);
    EXPECT_STREQ(info->description, "ZR Property File Library");
    EXPECT_EQ(std::u16string(info->wideDescription), u"ZR Property File Library");
    EXPECT_EQ(info->flags, 0xFFC00000u);
    EXPECT_EQ(info->fill, 0u);
    // Starts as null so that the call must store something. The address has to be that of the
    // exported record itself, not of a copy.
    const zrModuleInfo *handedOut = nullptr;
    EXPECT_EQ(call(nullptr, ZRMOD_GETINFO, &handedOut), 1);
    EXPECT_EQ(handedOut, info);
}

TEST_F(LoadedModule, CreateSetGetDestroyRound) {
    void *object = create(ZRMOD_CREATE, u"round");
    ASSERT_NE(object, nullptr);
    zrPropSetRequest set = {u"app/window/width", u"640"};
    EXPECT_EQ(call(object, ZRPF_SETVALUE, &set), 1);
    char16_t wide[16];
    // Set with slashes and read with backslashes: both separators lead to the same property.
    zrPropGetRequest get = {u"app\\window\\width", wide, 16};
    EXPECT_EQ(call(object, ZRPF_GETVALUE, &get), 1);
    EXPECT_EQ(std::u16string(wide), u"640");
    char narrow[16];
    zrPropGetRequestA list = {"app", narrow, 16};
    EXPECT_EQ(call(object, ZRPF_LIST_A, &list), 1);
    EXPECT_STREQ(narrow, "window");
    // The result starts at -1, so a call that wrote nothing would fail the check. Setting
    // app/window/width made app/window as a step on the way, which exists but has no value of its
    // own.
    zrPropTestRequest test = {u"app/window", -1};
    EXPECT_EQ(call(object, ZRPF_TEST, &test), 1);
    EXPECT_EQ(test.result, ZRPF_FOUND_EMPTY);
    // Destroy takes the address of the variable that holds the handle as its block; the object
    // argument stays null.
    EXPECT_EQ(call(nullptr, ZRMOD_DESTROY, &object), 1);

    void *narrowObject = create(ZRMOD_CREATE_A, "narrow");
    ASSERT_NE(narrowObject, nullptr);
    const char *command = "anything";
    EXPECT_EQ(call(narrowObject, ZRMOD_COMMAND_A, &command), 1);
    EXPECT_EQ(call(nullptr, ZRMOD_DESTROY, &narrowObject), 1);
}

TEST_F(LoadedModule, StandInKeepsEachThreadsLastMessage) {
    EXPECT_EQ(call(reinterpret_cast<void *>(0x1234), ZRMOD_GETPROPERTY, nullptr), 0);
    EXPECT_EQ(lastMessage(), "22 [zrmodule] (!obj)");

    void *object = create(ZRMOD_CREATE, nullptr);
    ASSERT_NE(object, nullptr);
    // Written by the thread and read after join(), which orders the two, so no lock is needed.
    std::string other;
    std::thread([&] {
        char16_t buffer[8];
        zrPropGetRequest get = {u"no/such", buffer, 8};
        EXPECT_EQ(call(object, ZRPF_GETVALUE, &get), 0);
        other = lastMessage();
    }).join();
    EXPECT_EQ(other, "2 [zrpropfile] (prop 'no/such' -> not found)");
    // The failed lookup on the other thread came later, yet this thread still sees its own earlier
    // message.
    EXPECT_EQ(lastMessage(), "22 [zrmodule] (!obj)");
    // A further failure on this thread does replace its message, here one that names the unknown
    // code in hex.
    EXPECT_EQ(call(object, 0x11000FFFu, nullptr), 0);
    EXPECT_EQ(lastMessage(), "4113 [zrpropfile] (function=11000fff?)");
    EXPECT_EQ(call(nullptr, ZRMOD_DESTROY, &object), 1);
}

// ---- Unloaded ---------------------------------------------------------------

// Threads of the process.
size_t threadCount() {
    // Linux keeps one entry per thread in this folder, and the iterator skips the dot entries, so
    // the number of steps is the number of threads.
    size_t count = 0;
    for ([[maybe_unused]] const auto &task : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

// A save that replaces a file leaves the old file's close to a thread of
// the module's own; unloading the module ends that thread, every time.
// (The saves run on a thread that ends before the unload: until a thread
// that called the module ends, its thread-local state keeps it loaded.)
TEST(UnloadedModule, TakesTheThreadThatClosesReplacedFilesAlong) {
    if (dlopen(e2e::modulePath().c_str(), RTLD_NOW | RTLD_NOLOAD))
        GTEST_SKIP() << "the module is loaded already, so it would not unload";
    e2e::TempDir dir;
    std::u16string file;
    // Turns each byte into one 16-bit unit, which fits a build path in plain ASCII.
    for (char c : (dir.path() / "replaced.xml").string())
        file += static_cast<char16_t>(c);
    // Counted before the first load, as the level that every cycle has to come back to.
    size_t before = threadCount();
    for (int cycle = 0; cycle < 3; ++cycle) {
        SCOPED_TRACE(cycle);
        void *library = dlopen(e2e::modulePath().c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        auto *info = static_cast<const zrModuleInfo *>(dlsym(library, ZRMOD_INFO_SYMBOL));
        ASSERT_NE(info, nullptr);
        std::thread([&] {
            zrCreateRequest create = {nullptr, nullptr, nullptr};
            ASSERT_EQ(info->entry(nullptr, ZRMOD_CREATE, &create), 1);
            zrSaveRequest save = {file.c_str(), 0};
            EXPECT_EQ(info->entry(create.object, ZRPF_SAVE, &save), 1);
            EXPECT_EQ(info->entry(create.object, ZRPF_SAVE, &save), 1); // replaces the first
            EXPECT_EQ(info->entry(nullptr, ZRMOD_DESTROY, &create.object), 1);
        }).join();
        // The saving thread has been joined, so the one extra thread is the module's own.
        EXPECT_EQ(threadCount(), before + 1);
        dlclose(library);
        // A null answer shows that the module really left the process, so the next cycle starts
        // from a fresh load.
        EXPECT_EQ(dlopen(e2e::modulePath().c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
        EXPECT_EQ(threadCount(), before);
    }
}

} // namespace
