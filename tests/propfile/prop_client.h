// prop_client.h - a property-file object made through the call entry, with
// short calls for the property codes in both string forms (test helper).
#ifndef ZR_TESTS_PROPFILE_PROP_CLIENT_H
#define ZR_TESTS_PROPFILE_PROP_CLIENT_H

#include <string>

#include "module/entry.h"
#include "propfile/propfile.h"
#include "zrpropfile.h"

// Owns one object from construction to destruction. A failed creation shows only as a null handle,
// so tests assert handle() before they use anything else.
class PropClient {
public:
    PropClient() {
        zrCreateRequest request = {nullptr, nullptr, nullptr};
        zrModuleEntry(nullptr, ZRMOD_CREATE, &request);
        handle_ = request.object;
    }
    // The destroy code takes the address of the handle, unlike the other calls, which pass the
    // handle itself first.
    ~PropClient() {
        if (handle_)
            zrModuleEntry(nullptr, ZRMOD_DESTROY, &handle_);
    }
    // A copy would destroy the same object a second time.
    PropClient(const PropClient &) = delete;
    PropClient &operator=(const PropClient &) = delete;

    void *handle() const { return handle_; }
    // The untyped handle goes back through zrModuleHandle first: a cast straight from void* would
    // skip any address adjustment between that base and the full object.
    libzrPropFile *file() const {
        return static_cast<libzrPropFile *>(static_cast<zrModuleHandle *>(handle_));
    }

    // Changes the object behind the handle but not the client, so threads can share one const
    // client.
    int32_t call(uint32_t code, void *param) const { return zrModuleEntry(handle_, code, param); }

    // ---- Wide form -----------------------------------------------------
    int32_t set(const char16_t *name, const char16_t *value) const {
        zrPropSetRequest request = {name, value};
        return call(ZRPF_SETVALUE, &request);
    }
    int32_t link(const char16_t *name, const char16_t *parent) const {
        zrPropSetRequest request = {name, parent};
        return call(ZRPF_SETPARENT, &request);
    }
    int32_t remove(const char16_t *name) const {
        zrPropNameRequest request = {name};
        return call(ZRPF_REMOVE, &request);
    }
    // Runs a reading code into a buffer of maxlen units (at most 256);
    // *out receives the buffer's text afterwards.
    int32_t read(uint32_t code, const char16_t *name, std::u16string *out,
                 int32_t maxlen = 256) const {
        // The preset text shows whether a call wrote to the buffer at all. It is copied to *out
        // after failures too, so tests can check what a failed read leaves behind.
        char16_t buffer[256] = u"untouched";
        zrPropGetRequest request = {name, buffer, maxlen};
        int32_t ok = call(code, &request);
        if (out)
            *out = buffer;
        return ok;
    }
    // The marker keeps a failed read apart from a successful read of an empty text.
    std::u16string text(uint32_t code, const char16_t *name) const {
        std::u16string out;
        return read(code, name, &out) ? out : u"<failed>";
    }
    int32_t test(const char16_t *name) const {
        // A failed call returns -1 whatever it left in the record; tests that care about the
        // record itself build their own.
        zrPropTestRequest request = {name, -1};
        return call(ZRPF_TEST, &request) ? request.result : -1;
    }

    // ---- 8-bit form ----------------------------------------------------
    int32_t setA(const char *name, const char *value) const {
        zrPropSetRequestA request = {name, value};
        return call(ZRPF_SETVALUE_A, &request);
    }
    int32_t readA(uint32_t code, const char *name, std::string *out, int32_t maxlen = 256) const {
        // As in the wide form, maxlen must not exceed this buffer's 256 units.
        char buffer[256] = "untouched";
        zrPropGetRequestA request = {name, buffer, maxlen};
        int32_t ok = call(code, &request);
        if (out)
            *out = buffer;
        return ok;
    }
    std::string textA(uint32_t code, const char *name) const {
        std::string out;
        return readA(code, name, &out) ? out : "<failed>";
    }

private:
    void *handle_ = nullptr;
};

#endif
