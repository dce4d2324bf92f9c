// module_host.h - the benchmarks' host side: loads the built module with
// dlopen, checks its record and drives property-file objects through the
// call entry, using nothing of the module but its public header.
#ifndef ZR_BENCH_MODULE_HOST_H
#define ZR_BENCH_MODULE_HOST_H

#include <string>

#include "zrpropfile.h"

namespace bench {

// The module's call entry, loaded once per process (exits when the module
// cannot be loaded: nothing can be measured then).
zrEntryFunction moduleEntry();

// One property-file object, created through the entry and destroyed with
// it.  Each call is one entry call; the results are the entry's.
class PropFile {
public:
    PropFile();
    ~PropFile();
    PropFile(const PropFile &) = delete;
    PropFile &operator=(const PropFile &) = delete;

    bool call(uint32_t code, void *param) const { return entry_(object_, code, param) == 1; }

    bool load(const std::string &file) const;
    bool save(const std::string &file, bool wide) const;
    bool set(const std::u16string &name, const std::u16string &value) const;
    bool set(const std::string &name, const std::string &value) const;

private:
    zrEntryFunction entry_;
    void *object_ = nullptr;
};

} // namespace bench

#endif
