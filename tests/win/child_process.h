// child_process.h - runs a program as a child process with CreateProcessW,
// its output caught in files, for the suites that drive a built program
// as a user or a host would; and the scratch folder they work in.
#ifndef ZR_TESTS_WIN_CHILD_PROCESS_H
#define ZR_TESTS_WIN_CHILD_PROCESS_H

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

struct ChildRun {
    int exit = -1; // -1 when the program could not be started
    std::string out, err;
};

// One argument as the C runtime's command-line parser reads it back:
// quoted when empty or holding blanks or quotes, with the backslashes
// before a quote (and before the closing quote) doubled.
inline std::wstring quotedArgument(const std::wstring &arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return arg;
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        out += c;
        backslashes = 0;
    }
    out.append(2 * backslashes, L'\\');
    return out + L'"';
}

inline std::string fileBytes(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A fresh folder of this process below the system's temporary folder,
// removed with its content at the end.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string &prefix)
        : path_(std::filesystem::temp_directory_path() /
                (prefix + "-" + std::to_string(GetCurrentProcessId()))) {
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder &) = delete;
    ScratchFolder &operator=(const ScratchFolder &) = delete;

    const std::filesystem::path &path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Runs `program` with `args` in the folder `cwd` (empty: this process's),
// with this process's environment; its standard output and error go to
// files in `scratch`, which are read back once it has ended.
inline ChildRun runChild(const std::filesystem::path &program,
                         const std::vector<std::wstring> &args,
                         const std::filesystem::path &scratch,
                         const std::filesystem::path &cwd = {}) {
    std::wstring line = quotedArgument(program.wstring());
    for (const std::wstring &arg : args)
        line += L" " + quotedArgument(arg);
    std::filesystem::path outFile = scratch / "child.out", errFile = scratch / "child.err";
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    auto create = [&inherited](const std::filesystem::path &file) {
        return CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           &inherited, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    HANDLE out = create(outFile), err = create(errFile);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION child = {};
    ChildRun run;
    if (out != INVALID_HANDLE_VALUE && err != INVALID_HANDLE_VALUE &&
        CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                       cwd.empty() ? nullptr : cwd.c_str(), &startup, &child)) {
        WaitForSingleObject(child.hProcess, INFINITE);
        DWORD code = 0;
        if (GetExitCodeProcess(child.hProcess, &code))
            run.exit = static_cast<int>(code);
        CloseHandle(child.hThread);
        CloseHandle(child.hProcess);
    }
    CloseHandle(out);
    CloseHandle(err);
    run.out = fileBytes(outFile);
    run.err = fileBytes(errFile);
    return run;
}

#endif
