// propfile.cpp - the property-file object and its operation table.
#include "propfile/propfile.h"

#include <atomic>

#include "base/mem.h"
#include "diag/report.h"
#include "propfile/operations.h"

namespace {

// One row per function code; each operation casts the block to its record.
using Operation = bool (*)(libzrPropFile *file, void *param);

template <typename Request, bool (*op)(libzrPropFile *, Request *)>
bool call(libzrPropFile *file, void *param) {
    return op(file, static_cast<Request *>(param));
}

struct TableRow {
    uint32_t code;
    Operation operation;
};

const TableRow operationTable[] = {
    {ZRPF_GETVALUE, call<zrPropGetRequest, propGetValue>},
    {ZRPF_GETVALUE_A, call<zrPropGetRequestA, propGetValueA>},
    {ZRPF_SETVALUE, call<zrPropSetRequest, propSetValue>},
    {ZRPF_SETVALUE_A, call<zrPropSetRequestA, propSetValueA>},
    {ZRPF_TEST, call<zrPropTestRequest, propTest>},
    {ZRPF_TEST_A, call<zrPropTestRequestA, propTestA>},
    {ZRPF_REMOVE, call<zrPropNameRequest, propRemove>},
    {ZRPF_REMOVE_A, call<zrPropNameRequestA, propRemoveA>},
    {ZRPF_LIST, call<zrPropGetRequest, propList>},
    {ZRPF_LIST_A, call<zrPropGetRequestA, propListA>},
    {ZRPF_ENUM, call<zrPropGetRequest, propEnum>},
    {ZRPF_ENUM_A, call<zrPropGetRequestA, propEnumA>},
    {ZRPF_GETPARENT, call<zrPropGetRequest, propGetParent>},
    {ZRPF_GETPARENT_A, call<zrPropGetRequestA, propGetParentA>},
    {ZRPF_SETPARENT, call<zrPropSetRequest, propSetParent>},
    {ZRPF_SETPARENT_A, call<zrPropSetRequestA, propSetParentA>},
    {ZRPF_LOAD, call<zrLoadRequest, fileLoad>},
    {ZRPF_LOAD_A, call<zrLoadRequestA, fileLoadA>},
    {ZRPF_SAVE, call<zrSaveRequest, fileSave>},
    {ZRPF_SAVE_A, call<zrSaveRequestA, fileSaveA>},
};

// Codes with 0x110E in their upper half are aliases of the 0x1100 codes.
uint32_t foldAlias(uint32_t code) {
    if ((code & 0xFFFF0000u) == 0x110E0000u)
        return 0x11000000u | (code & 0x0000FFFFu);
    return code;
}

} // namespace

libzrPropFile::libzrPropFile() { tag = ZRPF_OBJECT_TAG; }

libzrPropFile::~libzrPropFile() {
    saveOnDestroy(this);
    zrMemFree(fileName);
    fileName = nullptr;
}

bool libzrPropFile::dispatch(uint32_t code, void *param) {
    code = foldAlias(code);
    for (const TableRow &row : operationTable)
        if (row.code == code)
            return row.operation(this, param);
    if (code == ZRPF_AUTOSAVE) {
        // Switches the save on close on; the result is 0 by design.  It
        // takes no lock, so threads may store the flag at once.
        std::atomic_ref<uint8_t>(saveOnClose).store(1, std::memory_order_relaxed);
        return false;
    }
    reportError(ZRPF_ERR_FUNCTION, u"(function=%08x?)", code);
    return false;
}
