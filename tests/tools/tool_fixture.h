// tool_fixture.h - temporary folders, file bytes and the built files, for
// the suites of the command-line host and the C++ host helper.
#ifndef ZR_TESTS_TOOLS_TOOL_FIXTURE_H
#define ZR_TESTS_TOOLS_TOOL_FIXTURE_H

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#ifdef _WIN32
#include <windows.h>
#endif

// A fresh folder below the system's temporary folder, removed with its
// content at the end.
class TempDir {
public:
    TempDir() {
        char pattern[] = "/tmp/zrtool-XXXXXX";
        if (mkdtemp(pattern))
            path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    std::string file(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

#ifndef _WIN32
// Runs body(index) in `count` child processes at once; true when every one
// exited with status 0.
template <typename Body> bool inProcesses(int count, Body body) {
    std::vector<pid_t> children;
    for (int index = 0; index < count; ++index) {
        pid_t child = fork();
        if (child == 0)
            _exit(body(index));
        children.push_back(child);
    }
    bool passed = true;
    for (pid_t child : children) {
        int status = -1;
        waitpid(child, &status, 0);
        passed = passed && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    return passed;
}
#endif

// A file of the build folder, which the test framework names in ZR_BUILD_DIR.
inline std::string builtFile(const std::string &name) {
    const char *dir = std::getenv("ZR_BUILD_DIR");
    return std::string(dir ? dir : ".") + "/" + name;
}

// Whether the tests run under Wine rather than Windows (Wine's ntdll has
// an export of its own), for the few places where the two differ.
inline bool underWine() {
#ifdef _WIN32
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
#else
    return false;
#endif
}

inline std::string readBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeBytes(const std::string &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// An 8-bit property file of the given element lines, each ended by CR LF.
inline std::string propertyFile(const std::vector<const char *> &lines) {
    std::string text = "<?xml version=\"1.0\" ?>\r\n<!-- ZR PROPERTY FILE -->\r\n";
    for (const char *line : lines)
        text += std::string(line) + "\r\n";
    return text;
}

// The UTF-16 form of an ASCII property file: the byte-order mark, then each
// byte as a little-endian unit.
inline std::string wideForm(const std::string &eightBit) {
    std::string wide = "\xFF\xFE";
    for (char c : eightBit) {
        wide += c;
        wide += '\0';
    }
    return wide;
}

// The fixture file of the tool's suites: default/b/d, base/x and base/y,
// and a with the parent link "base".
inline const std::string kToolFixture = propertyFile({
    "<zrproperty>",
    "   <default>",
    "      <b>",
    "         <d value=\"dv\"/>",
    "      </b>",
    "   </default>",
    "   <base>",
    "      <x value=\"1\"/>",
    "      <y value=\"\"/>",
    "   </base>",
    "   <a parent=\"base\">",
    "      <z value=\"own\"/>",
    "   </a>",
    "</zrproperty>",
});

#endif
