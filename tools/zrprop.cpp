// zrprop.cpp - the command-line host: inspects and edits one property file
// through the module's call entry, as any host does.
//
//     zrprop [OPTIONS] FILE COMMAND [ARGS...]
//     zrprop help [COMMAND]
//
// A command that changes the file holds the file's inter-process lock
// exclusively from before its load until after its save; one that only
// reads holds it shared.  The command line is parsed by CLI11, from the
// table of commands below.
//
// Divisions: exit codes and messages; the command table and its handlers;
// finding the module; the command line; running a command; main.
#include <CLI/CLI.hpp>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "documents.h"
#include "files.h"
#include "localetext.h"
#include "output.h"
#include "treeview.h"
#include "zrpropfile.hpp"
#include "zrpropfile_lock.hpp"

namespace zrprop {

namespace {

constexpr const char *kToolName = "zrprop";

// ---- Exit codes and messages -----------------------------------------------

enum Exit : int {
    kExitOk = 0,
    kExitNotFound = 1, // no such property, or no value
    kExitUsage = 2,    // bad command line, a refused path or text, a refused import
    kExitFile = 3,     // the file could not be loaded or saved
    kExitOther = 4,    // the module could not be loaded, output failed, another failure
    kExitBusy = 5,     // another program held the file's lock for the whole wait
};

constexpr const char *kExitCodes =
    "Exit status: 0 success, 1 not found or no value, 2 bad usage, a refused path or\n"
    "text, 3 FILE could not be loaded or saved, 4 the module could not be loaded,\n"
    "the output could not be written or another failure, 5 another program held\n"
    "FILE's lock for the whole wait.\n";

// The exit code of each module status; any other status gives kExitOther.
constexpr struct {
    uint32_t status;
    Exit exit;
} kExitByStatus[] = {
    {ZR_STATUS_NOT_FOUND, kExitNotFound}, {ZR_STATUS_NO_VALUE, kExitNotFound},
    {ZR_STATUS_INVALID, kExitUsage},      {ZRPF_ERR_LOAD, kExitFile},
    {ZRPF_ERR_SAVE, kExitFile},
};

// Set while a batch runs: which line a message is about.
std::string messageContext;

// A message in the terminal's encoding.
void say(const std::string &text) {
    std::fprintf(stderr, "%s: %s%s\n", kToolName, messageContext.c_str(), text.c_str());
}

// The module's message comes as UTF-8; `why` adds what zrprop found.
Exit fail(const zr::Error &error, const std::string &why = "") {
    say(toLocale(zr::utf16(error.text)) + (why.empty() ? "" : ": " + toTerminal(why)));
    for (const auto &entry : kExitByStatus)
        if (entry.status == error.code)
            return entry.exit;
    return kExitOther;
}

Exit usageError(const std::string &what) {
    say(toTerminal(what));
    std::fprintf(stderr, "Try '%s help' for more information.\n", kToolName);
    return kExitUsage;
}

Exit failure(Exit exit, const std::string &what) {
    say(toTerminal(what));
    return exit;
}

// ---- The commands ----------------------------------------------------------

// What a command line gives a command.
struct Options {
    std::string args[3]; // positional arguments as given
    size_t given = 0;
    bool json = false, xml = false, nul = false, all = false, clear = false;
    bool utf16 = false, eightBit = false, merge = false, replace = false;
};

struct Flag {
    const char *names;
    const char *help;
    bool Options::*field;
};

const Flag kJsonFlag{"--json", "print one JSON document", &Options::json};
const Flag kNulFlag{"-z", "end each record with NUL instead of a line feed", &Options::nul};
const Flag kAllFlag{"--all", "remove every item", &Options::all};
const Flag kClearFlag{"--clear", "remove the parent link (a missing PATH is left alone)",
               &Options::clear};
const Flag kUtf16Flag{"--utf16", "the UTF-16 form", &Options::utf16};
const Flag kEightBitFlag{"--8bit", "the 8-bit form", &Options::eightBit};
const Flag kExportJsonFlag{"--json", "as JSON, which import reads back", &Options::json};
const Flag kXmlFlag{"--xml", "as XML in UTF-8", &Options::xml};
const Flag kImportJsonFlag{"--json", "IN is JSON", &Options::json};
const Flag kReplaceFlag{"--replace", "IN replaces every item", &Options::replace};
const Flag kJsonLinesFlag{"--json", "print each change as a JSON object on a line of its own",
                          &Options::json};
const Flag kMergeFlag{"--merge", "IN's items are set, new ones appended; others stay", &Options::merge};

// How a command uses FILE: the lock it takes and whether a missing file is
// started as an empty tree.
enum class Access { kRead, kChange, kCreate };

struct Arg {
    const char *name;
    bool text; // a path or value in the locale's text; else a file name
};

// One run of a command on the loaded file.
struct Run {
    zr::PropFile &file;
    const Options &options;
    std::vector<std::u16string> text; // the text arguments, decoded
    bool changed = false;             // the tree must be saved back
    zr::FileLock *held = nullptr;     // FILE's lock, for a command that outlasts its load
    std::string fileName = {};        // FILE, for the commands that read another or follow it
    double wait = 10;                 // the longest wait for a lock, in seconds

    const std::u16string &arg(size_t i) const { return text[i]; }
    bool given(size_t i) const { return options.given > i; }
    Exit failed() const { return fail(file.error()); }
    // Marks a successful change for saving.
    Exit changedIf(bool ok) {
        changed = changed || ok;
        return ok ? kExitOk : failed();
    }
};

struct Command {
    const char *name;
    const char *summary;
    Arg args[3];
    size_t required;    // the first `required` arguments must be given
    const Flag *flags[4];
    Access access;
    Access (*accessOf)(const Options &); // when it depends on the arguments
    bool inBatch;       // may stand on a line of a batch
    int writesFile;     // index of an argument naming a property file it writes, or -1
    Exit (*run)(Run &);
};

Exit printJson(const Json &document) {
    writeOut(document.dump(2) + '\n');
    return kExitOk;
}

Exit printNames(Run &run, const std::optional<std::vector<std::u16string>> &names) {
    if (!names)
        return run.failed();
    if (run.options.json) {
        Json list = Json::array();
        for (const auto &name : *names)
            list.push_back(zr::utf8(name));
        return printJson(list);
    }
    for (const auto &name : *names)
        printLine(name);
    return kExitOk;
}

Exit runGet(Run &run) {
    std::optional<std::u16string> value = run.file.get(run.arg(0));
    if (!value)
        return run.failed();
    if (!run.options.json) {
        printLine(*value);
        return kExitOk;
    }
    zr::Found origin = run.file.test(run.arg(0)).value_or(zr::Found::None);
    return printJson({{"path", zr::utf8(run.arg(0))},
                      {"value", zr::utf8(*value)},
                      {"origin", originName(origin)}});
}

Exit runSet(Run &run) { return run.changedIf(run.file.set(run.arg(0), run.arg(1))); }

// A path that stores no item is left alone: unsetting it would create an
// item without a value, which hides what it inherits.
Exit runUnset(Run &run) {
    if (!isStored(run.file, run.arg(0)))
        return kExitOk;
    return run.changedIf(run.file.unset(run.arg(0)));
}

Exit runRemove(Run &run) {
    if (run.options.all) {
        if (run.given(0) && !namesRoot(run.arg(0)))
            return usageError("rm --all removes every item and takes no PATH");
        return run.changedIf(run.file.remove(u""));
    }
    if (!run.given(0))
        return usageError("rm needs a PATH, or --all to remove every item");
    if (namesRoot(run.arg(0)))
        return usageError("rm of the root ('" + zr::utf8(run.arg(0)) +
                          "') would remove every item: use rm --all for that");
    if (!isStored(run.file, run.arg(0)))
        return kExitOk; // nothing there: no failure, nothing to save
    return run.changedIf(run.file.remove(run.arg(0)));
}

Exit runLink(Run &run) {
    if (run.options.clear && run.given(1))
        return usageError("link takes a TARGET or --clear, not both");
    if (run.options.clear)
        return isStored(run.file, run.arg(0)) ? run.changedIf(run.file.unlink(run.arg(0)))
                                              : kExitOk;
    if (run.given(1))
        return run.changedIf(run.file.link(run.arg(0), run.arg(1)));
    std::optional<std::u16string> link = run.file.link(run.arg(0));
    if (!link)
        return run.failed();
    printLine(*link);
    return kExitOk;
}

Access linkAccess(const Options &options) {
    if (options.clear)
        return Access::kChange;
    return options.given > 1 ? Access::kCreate : Access::kRead;
}

Exit runTest(Run &run) {
    std::optional<zr::Found> found = run.file.test(run.arg(0));
    if (!found)
        return run.failed();
    if (run.options.json)
        return printJson({{"path", zr::utf8(run.arg(0))}, {"origin", originName(*found)}});
    printLine(zr::utf16(originName(*found)));
    return kExitOk;
}

Exit runList(Run &run) { return printNames(run, run.file.children(run.arg(0))); }
Exit runEnum(Run &run) { return printNames(run, run.file.enumerate(run.arg(0))); }

std::optional<std::vector<zr::Item16>> walk(Run &run, const std::u16string &path) {
    return walkTree(run.file, path);
}

Exit runTree(Run &run) {
    std::optional<std::vector<zr::Item16>> items = walk(run, run.arg(0));
    if (!items)
        return run.failed();
    bool fromRoot = namesRoot(run.arg(0));
    if (run.options.json)
        return printJson(treeDocument(*items, fromRoot));
    for (const std::u16string &line : treeLines(*items, fromRoot))
        printLine(line);
    return kExitOk;
}

Exit runDump(Run &run) {
    std::optional<std::vector<zr::Item16>> items = walk(run, run.arg(0));
    if (!items)
        return run.failed();
    if (run.options.nul)
        binaryOut();
    for (const std::u16string &record : dumpRecords(*items, run.options.nul)) {
        if (run.options.nul)
            writeOut(toLocale(record) + '\0');
        else
            printLine(record);
    }
    return kExitOk;
}

// A save that failed, with what the file system says about it.
Exit saveFailed(Run &run, const std::string &target) {
    return fail(run.file.error(), saveFailure(target, 0));
}

// The output file is a file name, taken as UTF-8; "-" is standard output,
// by way of a temporary file.
Exit runConvert(Run &run) {
    if (run.options.utf16 == run.options.eightBit)
        return usageError("convert needs exactly one of --utf16 and --8bit");
    const std::string &out = run.options.args[0];
    bool toStandard = out == "-";
    std::string target = toStandard ? temporaryName() : out;
    if (!run.file.save(zr::utf16(target), run.options.utf16))
        return saveFailed(run, target);
    if (!toStandard)
        return kExitOk;
    std::string why;
    std::optional<std::string> bytes = readWhole(target, why);
    std::error_code ignored;
    std::filesystem::remove(std::filesystem::path(std::u8string(target.begin(), target.end())),
                            ignored);
    if (!bytes)
        return failure(kExitOther, "cannot read back '" + target + "': " + why);
    binaryOut();
    writeOut(*bytes);
    return kExitOk;
}

void warnSkipped(const std::vector<std::u16string> &skipped) {
    for (const std::u16string &path : skipped)
        say("warning: no path reaches '" + toLocale(path) +
            "': exported by its name alone, without value, link and children");
}

Exit runExport(Run &run) {
    if (run.options.json == run.options.xml)
        return usageError("export needs exactly one of --json and --xml");
    std::optional<std::vector<zr::Item16>> items = walk(run, u"");
    if (!items)
        return run.failed();
    std::vector<std::u16string> skipped;
    std::string bytes, why;
    if (run.options.json)
        bytes = exportDocument(*items, skipped).dump(2) + '\n';
    else if (!exportXml(*items, bytes, why, skipped))
        return failure(kExitOther, "cannot export as XML: " + why);
    warnSkipped(skipped);
    const std::string &out = run.options.args[0];
    if (!run.given(0) || out == "-") {
        binaryOut();
        writeOut(bytes);
        return kExitOk;
    }
    if (!writeWhole(out, bytes, why))
        return failure(kExitFile, "cannot write '" + out + "': " + why);
    return kExitOk;
}

// The content of the input argument, "-" or none meaning standard input.
std::optional<std::string> readInput(Run &run, std::string &name) {
    name = run.given(0) ? run.options.args[0] : "-";
    std::string why;
    std::optional<std::string> bytes = readWhole(name, why);
    if (!bytes)
        failure(kExitFile, "cannot read '" + name + "': " + why);
    return bytes;
}

Exit runImport(Run &run) {
    if (!run.options.json)
        return usageError("import reads JSON: give --json");
    if (run.options.merge == run.options.replace)
        return usageError("import needs exactly one of --replace and --merge");
    std::string name;
    std::optional<std::string> bytes = readInput(run, name);
    if (!bytes)
        return kExitFile;
    Json document;
    try {
        document = Json::parse(*bytes);
    } catch (const Json::exception &error) {
        return failure(kExitUsage, "'" + name + "' is not JSON: " + error.what());
    }
    std::string why;
    if (!importDocument(run.file, document, run.options.replace, why))
        return failure(kExitUsage, "cannot import '" + name + "': " + why + "; nothing was changed");
    run.changed = true;
    return kExitOk;
}

Exit runBatch(Run &run);

// ---- Comparing and following -------------------------------------------------

std::chrono::milliseconds waitOf(double seconds);
std::optional<Exit> loadFile(zr::PropFile &file, const std::string &name, Access access,
                             const FileCheck &check);
std::optional<Exit> lock(zr::FileLock &held, const std::string &file, zr::LockMode mode,
                         double wait);
bool readerLocks(const std::string &file);

// The changes as lines of zrprop commands, or as JSON.
void printChanges(const std::vector<zr::Change> &changes, bool jsonLines) {
    if (jsonLines) {
        for (const zr::Change &change : changes)
            writeOut(changeDocument(change).dump() + '\n');
        return;
    }
    for (const std::string &line : zr::changeLines(changes))
        printLine(zr::utf16(line));
}

Exit runDiff(Run &run) {
    const std::string &otherName = run.options.args[0];
    zr::PropFile other(run.file.module());
    zr::FileLock held;
    if (readerLocks(otherName))
        if (auto done = lock(held, otherName, zr::LockMode::Shared, run.wait))
            return *done;
    if (auto done = loadFile(other, otherName, Access::kRead, checkFile(otherName)))
        return *done;
    held.release();
    std::string below = zr::utf8(run.arg(1));
    std::vector<zr::Change> changes =
        zr::diff(zr::snapshot(run.file, below), zr::snapshot(other, below));
    if (run.options.json) {
        Json list = Json::array();
        for (const zr::Change &change : changes)
            list.push_back(changeDocument(change));
        printJson(list);
    } else {
        printChanges(changes, false);
    }
    return changes.empty() ? kExitOk : kExitNotFound;
}

// Follows FILE until interrupted: its lock is let go once it is loaded, and
// each change below PATH is printed as it comes.
Exit runWatch(Run &run) {
    if (run.held)
        run.held->release();
    std::shared_ptr<zr::PropFile> settings(&run.file, [](zr::PropFile *) {}); // not ours to free
    zr::Watcher::Options options;
    options.below = zr::utf8(run.arg(0));
    options.lockTimeout = waitOf(run.wait);
    bool jsonLines = run.options.json;
    zr::Watcher watcher(settings, run.fileName, [&](const zr::WatchReport &report) {
        if (report.folderGone)
            return;
        if (!report.loaded)
            fail(report.error, "the file could not be loaded; its last content stays");
        printChanges(report.changes, jsonLines);
    }, options);
    if (!watcher.ok())
        return failure(kExitFile, watcher.message());
    while (watcher.process(std::chrono::hours(1)))
        if (outputFailure())
            return kExitOther;
    return failure(kExitFile, "the folder of '" + run.fileName + "' is gone");
}

const Command kCommands[] = {
    {"get", "print the value (own, inherited or default)", {{"PATH", true}}, 1, {&kJsonFlag},
     Access::kRead, nullptr, false, -1, runGet},
    {"set", "set a value; creates the items, and the file when missing",
     {{"PATH", true}, {"VALUE", true}}, 2, {}, Access::kCreate, nullptr, true, -1, runSet},
    {"unset", "remove the value, keep the item; a missing PATH is left alone", {{"PATH", true}}, 1,
     {}, Access::kChange, nullptr, true, -1, runUnset},
    {"rm", "remove the item and everything below it; --all removes every item",
     {{"PATH", true}}, 0, {&kAllFlag}, Access::kChange,
     nullptr, true, -1, runRemove},
    {"link", "print the parent link, set it to TARGET, or remove it with --clear",
     {{"PATH", true}, {"TARGET", true}}, 1,
     {&kClearFlag},
     Access::kRead, linkAccess, true, -1, runLink},
    {"test", "tell where the value comes from: none, empty, own, inherited, default",
     {{"PATH", true}}, 1, {&kJsonFlag}, Access::kRead, nullptr, false, -1, runTest},
    {"ls", "list the own children in stored order", {{"PATH", true}}, 0, {&kJsonFlag},
     Access::kRead, nullptr, false, -1, runList},
    {"enum", "list own, inherited and default children, sorted", {{"PATH", true}}, 0,
     {&kJsonFlag}, Access::kRead, nullptr, false, -1, runEnum},
    {"tree", "show the items with their values and parent links", {{"PATH", true}}, 0,
     {&kJsonFlag}, Access::kRead, nullptr, false, -1, runTree},
    {"dump", "print each item below PATH as path=value (path alone without a value)",
     {{"PATH", true}}, 0, {&kNulFlag}, Access::kRead, nullptr, false, -1, runDump},
    {"convert", "write the file to OUT (- for standard output) in the UTF-16 or 8-bit form",
     {{"OUT", false}}, 1,
     {&kUtf16Flag,
      &kEightBitFlag},
     Access::kRead, nullptr, false, 0, runConvert},
    {"export", "write the whole tree as JSON or standard XML to OUT (default -, standard output)",
     {{"OUT", false}}, 0,
     {&kExportJsonFlag,
      &kXmlFlag},
     Access::kRead, nullptr, false, -1, runExport},
    {"import", "read a tree written by export --json from IN (default -, standard input)",
     {{"IN", false}}, 0,
     {&kImportJsonFlag,
      &kReplaceFlag,
      &kMergeFlag},
     Access::kCreate, nullptr, false, -1, runImport},
    {"batch", "apply the commands of IN (default -) all or nothing, under one lock and one save",
     {{"IN", false}}, 0, {}, Access::kCreate, nullptr, false, -1, runBatch},
    {"diff", "print the changes that turn FILE into OTHER below PATH (exit 0: none, 1: some)",
     {{"OTHER", false}, {"PATH", true}}, 1, {&kJsonFlag}, Access::kRead, nullptr, false, -1,
     runDiff},
    {"watch", "print each change below PATH as FILE is rewritten, until interrupted",
     {{"PATH", true}}, 0, {&kJsonLinesFlag}, Access::kRead, nullptr, false, -1, runWatch},
};

constexpr const char *kBatchHelp =
    "Each line of IN is one of the commands set, unset, rm and link (with TARGET or\n"
    "--clear), written as on the command line: words separated by spaces, or a JSON\n"
    "array of strings for words that hold spaces or other characters, e.g.\n"
    "  set window/size 640x480\n"
    "  [\"set\", \"window/title\", \"My settings\"]\n"
    "Empty lines and lines beginning with # are skipped.  When one command fails,\n"
    "FILE is not saved and stays as it was.\n";

const Command *findCommand(const std::string &name) {
    for (const auto &command : kCommands)
        if (name == command.name)
            return &command;
    return nullptr;
}

Access accessOf(const Command &command, const Options &options) {
    return command.accessOf ? command.accessOf(options) : command.access;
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

struct Invocation {
    std::string module;
    std::string file;
    double wait = 10;
    bool version = false;
    const Command *command = nullptr;
    Options options;
    std::string helpTopic;
    bool help = false;
};

std::string synopsis(const Command &command) {
    std::string text = command.name;
    for (size_t i = 0; i < std::size(command.args) && command.args[i].name; ++i)
        text += i < command.required ? std::string(" ") + command.args[i].name
                                     : std::string(" [") + command.args[i].name + "]";
    for (const Flag *flag : command.flags)
        if (flag)
            text += std::string(" [") + flag->names + "]";
    return text;
}

// The usage lines in zrprop's own order: FILE before COMMAND.
class Formatter : public CLI::Formatter {
public:
    std::string make_usage(const CLI::App *app, std::string) const override {
        if (const Command *command = findCommand(app->get_name()))
            return std::string("Usage: ") + kToolName + " [OPTIONS] FILE " + synopsis(*command) +
                   "\n";
        if (app->get_name() == "help")
            return std::string("Usage: ") + kToolName + " help [COMMAND]\n";
        return std::string("Usage: ") + kToolName + " [OPTIONS] FILE COMMAND [ARGS...]\n" +
               "       " + kToolName + " help [COMMAND]\n";
    }
};

// What each argument name stands for, in the help.
constexpr struct {
    const char *name, *help;
} kArgHelp[] = {
    {"PATH", "a property path such as window/font/size"},
    {"VALUE", "the text to store"},
    {"TARGET", "the path whose children and value PATH inherits"},
    {"OUT", "the file to write, - for standard output"},
    {"IN", "the file to read, - for standard input"},
    {"OTHER", "the property file to compare FILE with"},
};

const char *argHelp(const char *name) {
    for (const auto &entry : kArgHelp)
        if (std::strcmp(entry.name, name) == 0)
            return entry.help;
    return "";
}

// The subcommand of one command, its arguments and flags bound to `options`.
CLI::App *addCommand(CLI::App &app, const Command &command, Options &options) {
    CLI::App *sub = app.add_subcommand(command.name, command.summary);
    sub->group("Commands");
    sub->set_help_flag("-h,--help", "show the usage of this command and exit");
    for (size_t i = 0; i < std::size(command.args) && command.args[i].name; ++i)
        sub->add_option(command.args[i].name, options.args[i], argHelp(command.args[i].name))
            ->required(i < command.required)
            ->type_name("");
    for (const Flag *flag : command.flags)
        if (flag)
            sub->add_flag(flag->names, options.*flag->field, flag->help);
    sub->footer(command.run == runBatch ? std::string(kBatchHelp) + "\n" + kExitCodes
                                        : kExitCodes);
    return sub;
}

std::unique_ptr<CLI::App> makeApp(Invocation &line) {
    auto app = std::make_unique<CLI::App>(
        "Inspect and edit the property file FILE.  A command that changes the tree saves\n"
        "FILE back in the form it was read in (UTF-16 when it begins with a byte-order\n"
        "mark, else 8-bit); concurrent runs on one FILE take turns.\n",
        kToolName);
    app->formatter(std::make_shared<Formatter>());
    app->set_help_flag("-h,--help", "show this help and exit");
    app->add_option("--module", line.module, "load the module from LIB instead of beside zrprop")
        ->type_name("LIB");
    app->add_option("--wait", line.wait,
                    "wait at most SECONDS (default 10) while another program holds FILE")
        ->type_name("SECONDS");
    app->add_flag("--version", line.version, "show the versions of zrprop and the module and exit");
    app->add_option("FILE", line.file, "the property file")->type_name("");
    app->require_subcommand(0, 1);
    app->footer(std::string("Paths are property names such as window/font/size; the empty path is\n"
                            "the root.  -- ends the options: what follows is an argument even when\n"
                            "it begins with '-'.  '") +
                kToolName + " help COMMAND' shows a command's usage.\n\n" + kExitCodes);
    for (const auto &command : kCommands)
        addCommand(*app, command, line.options);
    CLI::App *help = app->add_subcommand("help", "show the usage of COMMAND, or this help");
    help->group("Commands");
    help->add_option("COMMAND", line.helpTopic, "the command to show")->type_name("");
    return app;
}

// Parses the command line; an exit code when the run ends here.
std::optional<Exit> parse(CLI::App &app, Invocation &line, int argc, char **argv) {
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &) {
        writeOut(app.help());
        return kExitOk;
    } catch (const CLI::ParseError &error) {
        return usageError(error.what());
    }
    for (const auto &command : kCommands)
        if (app.got_subcommand(command.name))
            line.command = &command;
    line.help = app.got_subcommand("help");
    if (line.command) {
        CLI::App *sub = app.get_subcommand(line.command->name);
        for (size_t i = 0; i < std::size(line.command->args) && line.command->args[i].name; ++i)
            if (sub->get_option(line.command->args[i].name)->count() > 0)
                line.options.given = i + 1;
    }
    return std::nullopt;
}

Exit printHelp(CLI::App &app, const std::string &topic) {
    if (topic.empty()) {
        // Not app.help(), which shows the chosen command's: the help command's.
        writeOut(app.get_formatter()->make_help(&app, "", CLI::AppFormatMode::Normal));
        return kExitOk;
    }
    if (!findCommand(topic))
        return usageError("no command '" + topic + "'");
    writeOut(app.get_subcommand(topic)->help());
    return kExitOk;
}

Exit printVersion(const std::string &modulePath) {
    writeOut(std::string(kToolName) + " " + ZRPROP_VERSION + "\n");
    zr::Module module(modulePath);
    if (module)
        writeOut(std::string("module: ") + module.info().description + " " + module.version() +
                 " (" + toTerminal(module.path()) + ")\n");
    else
        writeOut("module: not loaded (" + toTerminal(module.error().text) + ")\n");
    return kExitOk;
}

// The text arguments decoded; none after saying which one is not text.
std::optional<std::vector<std::u16string>> decodeArguments(const Command &command,
                                                           const Options &options) {
    std::vector<std::u16string> text(std::size(command.args));
    for (size_t i = 0; i < options.given; ++i) {
        if (!command.args[i].text)
            continue;
        std::optional<std::u16string> decoded = fromArgument(options.args[i]);
        if (!decoded) {
            usageError(std::string(command.args[i].name) +
                       " is not valid text in the locale's encoding (UTF-8 unless the locale "
                       "says otherwise)");
            return std::nullopt;
        }
        text[i] = std::move(*decoded);
    }
    return text;
}

// ---- Batches ---------------------------------------------------------------

// The words of one line: a JSON array of strings, or words between spaces.
std::optional<std::vector<std::string>> lineWords(const std::string &line, std::string &why) {
    size_t start = line.find_first_not_of(" \t\r");
    if (start != std::string::npos && line[start] == '[') {
        try {
            return Json::parse(line).get<std::vector<std::string>>();
        } catch (const Json::exception &error) {
            why = std::string("not a JSON array of strings: ") + error.what();
            return std::nullopt;
        }
    }
    std::vector<std::string> words;
    for (size_t at = 0; (at = line.find_first_not_of(" \t\r", at)) != std::string::npos;) {
        size_t end = line.find_first_of(" \t\r", at);
        words.push_back(line.substr(at, end - at));
        at = end;
    }
    return words;
}

// Runs the command of one batch line on the tree.
Exit runBatchLine(Run &run, std::vector<std::string> words) {
    const Command *named = words.empty() ? nullptr : findCommand(words[0]);
    if (!named || !named->inBatch)
        return usageError("'" + (words.empty() ? std::string() : words[0]) +
                          "' is not a batch command: set, unset, rm or link");
    Options options;
    CLI::App app("a batch line", "batch");
    for (const auto &command : kCommands)
        if (command.inBatch)
            addCommand(app, command, options);
    app.require_subcommand(1, 1);
    std::vector<std::string> reversed(words.rbegin(), words.rend()); // CLI11 takes them so
    try {
        app.parse(reversed);
    } catch (const CLI::ParseError &error) {
        return usageError(error.get_name() == "CallForHelp" ? "help is not a batch command"
                                                             : error.what());
    }
    const Command *command = nullptr;
    for (const auto &candidate : kCommands)
        if (candidate.inBatch && app.got_subcommand(candidate.name))
            command = &candidate;
    CLI::App *sub = app.get_subcommand(command->name);
    for (size_t i = 0; i < std::size(command->args) && command->args[i].name; ++i)
        if (sub->get_option(command->args[i].name)->count() > 0)
            options.given = i + 1;
    if (accessOf(*command, options) == Access::kRead)
        return usageError(std::string(command->name) + " without a change is not a batch command");
    std::optional<std::vector<std::u16string>> text = decodeArguments(*command, options);
    if (!text)
        return kExitUsage;
    Run line{run.file, options, std::move(*text)};
    Exit result = command->run(line);
    run.changed = run.changed || line.changed;
    return result;
}

Exit runBatch(Run &run) {
    std::string name;
    std::optional<std::string> bytes = readInput(run, name);
    if (!bytes)
        return kExitFile;
    size_t number = 0;
    for (size_t at = 0; at < bytes->size(); ++number) {
        size_t end = std::min(bytes->find('\n', at), bytes->size());
        std::string line = bytes->substr(at, end - at);
        at = end + 1;
        messageContext = name + ": line " + std::to_string(number + 1) + ": ";
        size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#')
            continue;
        std::string why;
        std::optional<std::vector<std::string>> words = lineWords(line, why);
        Exit result = words ? runBatchLine(run, std::move(*words)) : usageError(why);
        if (result != kExitOk) {
            say("nothing was changed");
            return result;
        }
    }
    messageContext.clear();
    return kExitOk;
}

// ---- Running a command -----------------------------------------------------

std::chrono::milliseconds waitOf(double seconds) {
    return std::chrono::milliseconds(static_cast<long long>(seconds * 1000 + 0.5));
}

// Takes the lock of one property file; an exit code when it cannot.
std::optional<Exit> lock(zr::FileLock &held, const std::string &file, zr::LockMode mode,
                         double wait) {
    held = zr::FileLock::acquire(file, mode, waitOf(wait));
    if (held.locked())
        return std::nullopt;
    return failure(held.status() == zr::LockStatus::TimedOut ? kExitBusy : kExitFile,
                   held.message());
}

// A command that only reads leaves no lock file behind: where there is none,
// no writer has taken the lock, and as a save replaces the file whole, the
// read sees the old content or the new one.
bool readerLocks(const std::string &file) {
    return zr::detail::lockFileExists(zr::detail::lockFileName(file));
}

// Whether two names are one file.
bool sameFile(const std::string &a, const std::string &b) {
    std::error_code error;
    auto path = [](const std::string &name) {
        return std::filesystem::path(std::u8string(name.begin(), name.end()));
    };
    return a == b || std::filesystem::equivalent(path(a), path(b), error);
}

// Brings FILE into the tree as the command needs it: loaded, or started
// empty when it is missing (and the command creates it) or has no byte
// (and the command changes it).  An exit code when it cannot.
std::optional<Exit> loadFile(zr::PropFile &file, const std::string &name, Access access,
                             const FileCheck &check) {
    bool startEmpty = (check.state == FileState::kMissing && access == Access::kCreate) ||
                      (check.state == FileState::kEmpty && access != Access::kRead);
    if (startEmpty || file.load(zr::utf16(name)))
        return std::nullopt;
    zr::Error error = file.error();
    if (!check.reason.empty())
        return fail(error, check.reason);
    // The loader keeps the items it read before it stopped.
    std::optional<std::vector<std::u16string>> read = file.children(u"");
    bool partway = read && !read->empty();
    return fail(error, partway ? "not a property file: the loader stopped part way, and nothing "
                                 "was changed"
                               : "not a property file");
}

Exit execute(const Invocation &line) {
    const Command &command = *line.command;
    std::optional<std::vector<std::u16string>> text = decodeArguments(command, line.options);
    if (!text)
        return kExitUsage;
    zr::Module module(line.module);
    if (!module)
        return failure(kExitOther, "cannot load the module: " + module.error().text);
    zr::PropFile file(module);
    if (!file)
        return fail(file.error());

    Access access = accessOf(command, line.options);
    const std::string *written =
        command.writesFile >= 0 && line.options.args[command.writesFile] != "-"
            ? &line.options.args[command.writesFile]
            : nullptr;
    bool writesItself = written && sameFile(*written, line.file);
    bool exclusive = access != Access::kRead || writesItself;
    zr::FileLock held, heldOutput;
    if (exclusive || readerLocks(line.file))
        if (auto done = lock(held, line.file, exclusive ? zr::LockMode::Exclusive
                                                        : zr::LockMode::Shared, line.wait))
            return *done;
    if (written && !writesItself)
        if (auto done = lock(heldOutput, *written, zr::LockMode::Exclusive, line.wait))
            return *done;

    FileCheck check = checkFile(line.file);
    if (auto done = loadFile(file, line.file, access, check))
        return *done;
    Run run{file, line.options, std::move(*text)};
    run.held = &held;
    run.fileName = line.file;
    run.wait = line.wait;
    Exit result = command.run(run);
    if (result != kExitOk || !run.changed)
        return result;
    if (!file.save(zr::utf16(line.file), check.state == FileState::kWide))
        return fail(file.error(), saveFailure(line.file, check.size));
    return kExitOk;
}

Exit dispatch(int argc, char **argv) {
    Invocation line;
    line.module = defaultModule();
    std::unique_ptr<CLI::App> app = makeApp(line);
    if (std::optional<Exit> done = parse(*app, line, argc, argv))
        return *done;
    if (!(line.wait >= 0))
        return usageError("--wait needs a number of seconds, 0 or more");
    if (line.version)
        return printVersion(line.module);
    if (line.help)
        return printHelp(*app, line.helpTopic);
    if (!line.command)
        return usageError(line.file.empty() ? "missing FILE and COMMAND" : "missing COMMAND");
    if (line.file.empty())
        return usageError("missing FILE");
    // The checks, the lock and the save all look at the file the module
    // opens, also for a name with environment references or '\'.
    line.file = zr::moduleFileName(line.file);
    return execute(line);
}

int run(int argc, char **argv) {
    initText();
    initOutput();
    Exit result = dispatch(argc, argv);
    if (std::optional<std::string> why = outputFailure()) {
        say(why->c_str());
        return result == kExitOk ? kExitOther : result;
    }
    return result;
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
