// zrprop.cpp - the command-line host: inspects and edits one property file
// through the module's call entry, as any host does.
//
//     zrprop [--module LIB] FILE COMMAND [ARGS...]
//
// Divisions: exit codes and messages; the command table and its handlers;
// finding the module; the command line; main.
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "localetext.h"
#include "treeview.h"
#include "zrpropfile.hpp"

namespace zrprop {

namespace {

constexpr const char *kToolName = "zrprop";

// ---- Exit codes and messages -----------------------------------------------

enum Exit : int {
    kExitOk = 0,
    kExitNotFound = 1,   // no such property, or no value
    kExitUsage = 2,      // bad command line, or a path the module refuses
    kExitFile = 3,       // the file could not be loaded or saved
    kExitOther = 4,      // the module could not be loaded, or another failure
};

// The exit code of each module status; any other status gives kExitOther.
constexpr struct {
    uint32_t status;
    Exit exit;
} kExitByStatus[] = {
    {ZR_STATUS_NOT_FOUND, kExitNotFound}, {ZR_STATUS_NO_VALUE, kExitNotFound},
    {ZR_STATUS_INVALID, kExitUsage},      {ZRPF_ERR_LOAD, kExitFile},
    {ZRPF_ERR_SAVE, kExitFile},
};

void printLine(const std::u16string &line) {
    std::string text = toLocale(line);
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), stdout);
}

// The module's message comes as UTF-8; the terminal wants the locale.
Exit fail(const zr::Error &error) {
    std::fprintf(stderr, "%s: %s\n", kToolName, toLocale(zr::utf16(error.text)).c_str());
    for (const auto &entry : kExitByStatus)
        if (entry.status == error.code)
            return entry.exit;
    return kExitOther;
}

Exit usageError(const std::string &what) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", kToolName,
                 toTerminal(what).c_str(), kToolName);
    return kExitUsage;
}

// ---- The commands ----------------------------------------------------------

// One run of a command on the loaded file.
struct Run {
    zr::PropFile &file;
    std::vector<std::string> args;  // positional arguments as given
    std::vector<std::string> flags; // the command's flags that were given
    bool changed = false;           // the tree must be saved back

    std::u16string arg(size_t i) const { return i < args.size() ? fromArgument(args[i]) : u""; }
    bool has(const char *flag) const {
        for (const auto &given : flags)
            if (given == flag)
                return true;
        return false;
    }
    Exit failed() const { return fail(file.error()); }
    // Marks a successful change for saving.
    Exit changedIf(bool ok) {
        changed = ok;
        return ok ? kExitOk : failed();
    }
};

Exit printText(Run &run, const std::optional<std::u16string> &text) {
    if (!text)
        return run.failed();
    printLine(*text);
    return kExitOk;
}

Exit printNames(Run &run, const std::optional<std::vector<std::u16string>> &names) {
    if (!names)
        return run.failed();
    for (const auto &name : *names)
        printLine(name);
    return kExitOk;
}

Exit runGet(Run &run) { return printText(run, run.file.get(run.arg(0))); }
Exit runSet(Run &run) { return run.changedIf(run.file.set(run.arg(0), run.arg(1))); }
Exit runUnset(Run &run) { return run.changedIf(run.file.unset(run.arg(0))); }
Exit runRemove(Run &run) { return run.changedIf(run.file.remove(run.arg(0))); }
Exit runList(Run &run) { return printNames(run, run.file.children(run.arg(0))); }
Exit runEnum(Run &run) { return printNames(run, run.file.enumerate(run.arg(0))); }

Exit runLink(Run &run) {
    bool clear = run.has("--clear");
    if (clear && run.args.size() > 1)
        return usageError("link takes a TARGET or --clear, not both");
    if (clear)
        return run.changedIf(run.file.unlink(run.arg(0)));
    if (run.args.size() > 1)
        return run.changedIf(run.file.link(run.arg(0), run.arg(1)));
    return printText(run, run.file.link(run.arg(0)));
}

// Names of the ZRPF_FOUND_* results, in their order.
constexpr const char16_t *kFoundNames[] = {u"none", u"empty", u"own", u"inherited", u"default"};

Exit runTest(Run &run) {
    std::optional<zr::Found> found = run.file.test(run.arg(0));
    if (!found)
        return run.failed();
    printLine(kFoundNames[static_cast<size_t>(*found)]);
    return kExitOk;
}

Exit runTree(Run &run) {
    return printTree(run.file, run.arg(0), printLine) ? kExitOk : run.failed();
}

// The output file is a file name: taken as UTF-8, the file name encoding.
Exit runConvert(Run &run) {
    bool wide = run.has("--utf16");
    if (wide == run.has("--8bit"))
        return usageError("convert needs exactly one of --utf16 and --8bit");
    return run.file.save(zr::utf16(run.args[0]), wide) ? kExitOk : run.failed();
}

struct Command {
    const char *name;
    const char *synopsis;
    const char *summary;
    size_t minArgs, maxArgs;
    const char *flags[2]; // flags the command accepts
    bool createsFile;     // runs on a missing file, which it then creates
    Exit (*run)(Run &);
};

const Command kCommands[] = {
    {"get", "get PATH", "print the value (own, inherited or default)", 1, 1, {}, false, runGet},
    {"set", "set PATH VALUE", "set a value; creates the items, and the file when missing", 2, 2,
     {}, true, runSet},
    {"unset", "unset PATH", "remove the value, keep the item", 1, 1, {}, false, runUnset},
    {"rm", "rm PATH", "remove the item and everything below it", 1, 1, {}, false, runRemove},
    {"link", "link PATH [TARGET|--clear]", "print the parent link, set it, or remove it", 1, 2,
     {"--clear"}, false, runLink},
    {"test", "test PATH", "tell where the value comes from: none, empty, own, inherited, default",
     1, 1, {}, false, runTest},
    {"ls", "ls [PATH]", "list the own children in stored order", 0, 1, {}, false, runList},
    {"enum", "enum [PATH]", "list own, inherited and default children, sorted", 0, 1, {}, false,
     runEnum},
    {"tree", "tree [PATH]", "show the items with their values and parent links", 0, 1, {}, false,
     runTree},
    {"convert", "convert OUT --utf16|--8bit", "write the file to OUT in the UTF-16 or 8-bit form",
     1, 1, {"--utf16", "--8bit"}, false, runConvert},
};

const Command *findCommand(const std::string &name) {
    for (const auto &command : kCommands)
        if (name == command.name)
            return &command;
    return nullptr;
}

bool acceptsFlag(const Command &command, const std::string &arg) {
    for (const char *flag : command.flags)
        if (flag && arg == flag)
            return true;
    return false;
}

// ---- Finding the module ----------------------------------------------------

// The file of this program; sets `error` when unknown.
std::filesystem::path executable(std::error_code &error) {
#ifdef _WIN32
    std::wstring path(32768, L'\0'); // the longest path there is
    DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0)
        error.assign(static_cast<int>(GetLastError()), std::system_category());
    path.resize(length);
    return path;
#else
    return std::filesystem::read_symlink("/proc/self/exe", error);
#endif
}

// A path in UTF-8, the form in which file names travel in this tool.
std::string utf8Name(const std::filesystem::path &path) {
    std::u8string name = path.u8string();
    return std::string(name.begin(), name.end());
}

// The module beside the tool (the build folder), else in the library folder
// of an installed tree, else wherever the dynamic loader finds it.
std::string defaultModule() {
    std::error_code error;
    std::filesystem::path self = executable(error);
    if (!error) {
        std::filesystem::path dir = self.parent_path();
        for (const auto &candidate :
             {dir / zr::kModuleFile, dir / ZRPROP_LIBDIR_FROM_BIN / zr::kModuleFile})
            if (std::filesystem::exists(candidate, error))
                return utf8Name(candidate.lexically_normal());
    }
    return zr::kModuleFile;
}

// ---- The command line ------------------------------------------------------

void printHelp() {
    std::printf("Usage: %s [--module LIB] FILE COMMAND [ARGS...]\n"
                "Inspect and edit the property file FILE.\n\nCommands:\n",
                kToolName);
    for (const auto &command : kCommands)
        std::printf("  %-28s %s\n", command.synopsis, command.summary);
    std::printf("\nPaths are property names such as window/font/size; the empty path is the\n"
                "root.  A command that changes the tree saves FILE back in the form it was\n"
                "read in (UTF-16 when it begins with a byte-order mark, else 8-bit).\n\n"
                "Options:\n"
                "  --module LIB   load the module from LIB instead of beside %s\n"
                "  --help         show this help and exit\n"
                "  --version      show the versions of %s and of the module and exit\n\n"
                "Exit status: 0 success, 1 not found or no value, 2 bad usage or a refused\n"
                "path, 3 FILE could not be loaded or saved, 4 the module could not be loaded\n"
                "or another failure.\n",
                kToolName, kToolName);
}

void printVersion(const std::string &modulePath) {
    std::printf("%s %s\n", kToolName, ZRPROP_VERSION);
    zr::Module module(modulePath);
    if (module)
        std::printf("module: %s %s (%s)\n", module.info().description, module.version().c_str(),
                    toTerminal(module.path()).c_str());
    else
        std::printf("module: not loaded (%s)\n", toTerminal(module.error().text).c_str());
}

struct CommandLine {
    std::string module;
    std::string file;
    const Command *command = nullptr;
    std::vector<std::string> args;
    std::vector<std::string> flags;
};

// Leading options, then FILE, COMMAND and the command's arguments, among
// which only the command's own flags are options: a value may begin with a
// dash.  Returns an exit code when the run ends here.
std::optional<Exit> parse(int argc, char **argv, CommandLine &line) {
    int at = 1;
    line.module = defaultModule();
    bool version = false;
    for (; at < argc && std::strncmp(argv[at], "--", 2) == 0; ++at) {
        std::string option = argv[at];
        if (option == "--") {
            ++at;
            break;
        }
        if (option == "--help") {
            printHelp();
            return kExitOk;
        }
        if (option == "--version") {
            version = true;
        } else if (option.rfind("--module=", 0) == 0) {
            line.module = option.substr(9);
        } else if (option == "--module" && at + 1 < argc) {
            line.module = argv[++at];
        } else {
            return usageError(option == "--module" ? "--module needs a LIB"
                                                   : "unknown option '" + option + "'");
        }
    }
    if (version) {
        printVersion(line.module);
        return kExitOk;
    }
    if (argc - at < 2)
        return usageError(at < argc ? "missing COMMAND" : "missing FILE and COMMAND");
    line.file = argv[at++];
    line.command = findCommand(argv[at]);
    if (!line.command)
        return usageError(std::string("unknown command '") + argv[at] + "'");
    for (++at; at < argc; ++at)
        (acceptsFlag(*line.command, argv[at]) ? line.flags : line.args).push_back(argv[at]);
    const Command &command = *line.command;
    if (line.args.size() < command.minArgs || line.args.size() > command.maxArgs)
        return usageError(std::string("usage: ") + kToolName + " FILE " + command.synopsis);
    return std::nullopt;
}

// ---- Running ---------------------------------------------------------------

enum class FileState { kMissing, kEightBit, kWide };

// Opens a file named in UTF-8 (on Windows through its UTF-16 name).
std::FILE *openToRead(const std::string &name) {
#ifdef _WIN32
    std::u16string wide = zr::utf16(name);
    return _wfopen(std::wstring(wide.begin(), wide.end()).c_str(), L"rb");
#else
    return std::fopen(name.c_str(), "rb");
#endif
}

// The form is read from the file's first bytes: FF FE opens the UTF-16 form.
FileState probe(const std::string &name) {
    std::FILE *stream = openToRead(name);
    if (!stream)
        return errno == ENOENT ? FileState::kMissing : FileState::kEightBit;
    unsigned char head[2] = {};
    bool wide = std::fread(head, 1, 2, stream) == 2 && head[0] == 0xFF && head[1] == 0xFE;
    std::fclose(stream);
    return wide ? FileState::kWide : FileState::kEightBit;
}

Exit execute(const CommandLine &line) {
    zr::Module module(line.module);
    if (!module)
        return fail({0, "cannot load the module: " + module.error().text});
    zr::PropFile file(module);
    if (!file)
        return fail(file.error());
    // The file name is taken as UTF-8, the encoding the module opens it in.
    std::u16string fileName = zr::utf16(line.file);
    FileState state = probe(line.file);
    // A file that is missing is loaded all the same (and refused) unless the
    // command creates it; a file that fails to load is never saved over.
    if (!(state == FileState::kMissing && line.command->createsFile) && !file.load(fileName))
        return fail(file.error());
    Run run{file, line.args, line.flags};
    Exit result = line.command->run(run);
    if (result == kExitOk && run.changed && !file.save(fileName, state == FileState::kWide))
        return fail(file.error());
    return result;
}

int run(int argc, char **argv) {
    std::setlocale(LC_ALL, "");
    CommandLine line;
    if (std::optional<Exit> done = parse(argc, argv, line))
        return *done;
    return execute(line);
}

} // namespace

} // namespace zrprop

#ifdef _WIN32
// The wide command line holds every argument exactly, where the 8-bit one
// keeps only what the code page can: it is passed on as UTF-8.
int wmain(int argc, wchar_t **argv) {
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i)
        args.push_back(zr::utf8(std::u16string(argv[i], argv[i] + std::wcslen(argv[i]))));
    std::vector<char *> pointers;
    for (std::string &arg : args)
        pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    return zrprop::run(argc, pointers.data());
}
#else
int main(int argc, char **argv) { return zrprop::run(argc, argv); }
#endif
