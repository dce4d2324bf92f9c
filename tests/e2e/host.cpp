// host.cpp - a minimal host for the end-to-end suites' child processes.
//
// zr_e2e_host <module>: loads the module, checks its record, makes it
// report one bad handle, unloads it, and prints on one line what the system
// library beside the module received (when it is a counting variant).
#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "zrpropfile.h"

namespace {

template <typename T>
T counter(void *library, const char *name) {
    void *address = library ? dlsym(library, name) : nullptr;
    return address ? *static_cast<T *>(address) : T();
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2)
        return 2;
    std::string module = argv[1];
    void *handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return 3;
    auto info = static_cast<const zrModuleInfo *>(dlsym(handle, ZRMOD_INFO_SYMBOL));
    if (!info || info->tag != ZRMOD_MODULE_TAG)
        return 4;
    int32_t first = info->entry(reinterpret_cast<void *>(0x1234), 0x10030003u, nullptr);
    int32_t second = info->entry(nullptr, ZRMOD_OPERATION10, nullptr);

    std::string syslib = module.substr(0, module.rfind('/') + 1) + "libzrsys7.so";
    void *library = dlopen(syslib.c_str(), RTLD_NOW | RTLD_NOLOAD);
    int announcements = counter<int>(library, "zrvariant_announcements");
    uint32_t announced = counter<uint32_t>(library, "zrvariant_announced");
    int logs = counter<int>(library, "zrvariant_logs");
    uint32_t lastCode = counter<uint32_t>(library, "zrvariant_lastcode");
    dlclose(handle); // the module's unload notification runs here
    int detached = counter<int>(library, "zrvariant_detached");
    std::printf("results=%d,%d bound=%d announcements=%d announced=%08x logs=%d "
                "lastcode=%u detached=%d\n",
                first, second, library ? 1 : 0, announcements, announced, logs, lastCode,
                detached);
    return 0;
}
