// module_host.cpp - loading the module and the entry calls of PropFile.
#include "module_host.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace bench {

namespace {

[[noreturn]] void giveUp(const char *what) {
    std::fprintf(stderr, "bench: %s\n", what);
    std::exit(1);
}

} // namespace

zrEntryFunction moduleEntry() {
    // The library is never closed, so the entry stays valid until the process ends.
    static zrEntryFunction entry = [] {
        const char *path = std::getenv("ZR_BENCH_MODULE");
        // RTLD_NOW resolves all functions here, so a missing one fails the load instead of a later
        // measured call.
        void *library = dlopen(path ? path : ZR_BENCH_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
        if (!library)
            giveUp(dlerror());
        auto info = static_cast<const zrModuleInfo *>(dlsym(library, ZRMOD_INFO_SYMBOL));
        // The order matters: the tag and version are read only from a record that exists, and its
        // entry is used only once both match.
        if (!info || info->tag != ZRMOD_MODULE_TAG || info->version != ZRMOD_VERSION)
            giveUp("the module's record is missing or not the expected one");
        return info->entry;
    }();
    return entry;
}

PropFile::PropFile() : entry_(moduleEntry()) {
    zrCreateRequest request = {nullptr, u"bench", nullptr};
    // There is no object yet, so the entry gets null and the new object is read back from the
    // request.
    if (entry_(nullptr, ZRMOD_CREATE, &request) != 1)
        giveUp("ZRMOD_CREATE failed");
    object_ = request.object;
}

// Unlike in call(), the object goes in by address as the parameter.
PropFile::~PropFile() { entry_(nullptr, ZRMOD_DESTROY, &object_); }

bool PropFile::load(const std::string &file) const {
    zrLoadRequestA request = {file.c_str()};
    return call(ZRPF_LOAD_A, &request);
}

bool PropFile::save(const std::string &file, bool wide) const {
    zrSaveRequestA request = {file.c_str(), wide ? 1 : 0};
    return call(ZRPF_SAVE_A, &request);
}

// Each code must go with its own request type, since the entry takes a void pointer and the
// compiler cannot check the pair.
bool PropFile::set(const std::u16string &name, const std::u16string &value) const {
    zrPropSetRequest request = {name.c_str(), value.c_str()};
    return call(ZRPF_SETVALUE, &request);
}

bool PropFile::set(const std::string &name, const std::string &value) const {
    zrPropSetRequestA request = {name.c_str(), value.c_str()};
    return call(ZRPF_SETVALUE_A, &request);
}

} // namespace bench
