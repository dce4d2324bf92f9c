// loadsave.cpp - loading a property tree from a file and saving it to one.
#include "base/mem.h"
#include "base/status.h"
#include "diag/report.h"
#include "propfile/operations.h"

bool fileLoad(libzrPropFile *, zrLoadRequest *request) {
    if (!request || !request->filename) {
        reportError(ZR_STATUS_INVALID, u"(!ptr || !filename)");
        return false;
    }
    reportError(ZRPF_ERR_FUNCTION, u"(function=%08x?)", ZRPF_LOAD);
    return false;
}

bool fileSave(libzrPropFile *, zrSaveRequest *request) {
    if (!request || !request->filename) {
        reportError(ZR_STATUS_INVALID, u"(!ptr || !filename)");
        return false;
    }
    reportError(ZRPF_ERR_FUNCTION, u"(function=%08x?)", ZRPF_SAVE);
    return false;
}

bool fileLoadA(libzrPropFile *, zrLoadRequestA *request) {
    if (!request) {
        reportError(ZR_STATUS_INVALID, u"(!ptr)");
        return false;
    }
    reportError(ZRPF_ERR_FUNCTION, u"(function=%08x?)", ZRPF_LOAD_A);
    return false;
}

bool fileSaveA(libzrPropFile *, zrSaveRequestA *request) {
    if (!request) {
        reportError(ZR_STATUS_INVALID, u"(!ptr)");
        return false;
    }
    reportError(ZRPF_ERR_FUNCTION, u"(function=%08x?)", ZRPF_SAVE_A);
    return false;
}

void saveOnDestroy(libzrPropFile *) {}
