// e2e_support.h - where the end-to-end suites find the built files, and a
// scratch folder that removes itself.
#ifndef ZR_TESTS_E2E_SUPPORT_H
#define ZR_TESTS_E2E_SUPPORT_H

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace e2e {

// The build folder, from ZR_BUILD_DIR (which ctest sets).
inline std::filesystem::path buildDir() {
    const char *dir = std::getenv("ZR_BUILD_DIR");
    return dir ? dir : ".";
}

inline std::filesystem::path modulePath() { return buildDir() / "libzrpropfile.so"; }

inline std::string readFile(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A fresh folder inside the build folder (where loading libraries is
// surely allowed, unlike on a noexec temporary file system).
class TempDir {
public:
    TempDir() {
        std::string pattern = (buildDir() / "e2e-run-XXXXXX").string();
        if (mkdtemp(pattern.data()))
            path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::filesystem::path &path() const { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace e2e

#endif
