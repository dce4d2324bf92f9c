// operations.h - the operations behind the property file's operation table.
//
// Each takes the object and the caller's request record (which it checks
// itself), takes the object's lock once, reports a failure once after the
// lock is released, and returns the result for the host.
#ifndef ZR_PROPFILE_OPERATIONS_H
#define ZR_PROPFILE_OPERATIONS_H

#include "propfile/propfile.h"

// Property operations, UTF-16 strings.
bool propGetValue(libzrPropFile *file, zrPropGetRequest *request);
bool propSetValue(libzrPropFile *file, zrPropSetRequest *request);
bool propTest(libzrPropFile *file, zrPropTestRequest *request);
bool propRemove(libzrPropFile *file, zrPropNameRequest *request);
bool propList(libzrPropFile *file, zrPropGetRequest *request);
bool propEnum(libzrPropFile *file, zrPropGetRequest *request);
bool propGetParent(libzrPropFile *file, zrPropGetRequest *request);
bool propSetParent(libzrPropFile *file, zrPropSetRequest *request);

// The same with 8-bit strings, converted in the current C locale.
bool propGetValueA(libzrPropFile *file, zrPropGetRequestA *request);
bool propSetValueA(libzrPropFile *file, zrPropSetRequestA *request);
bool propTestA(libzrPropFile *file, zrPropTestRequestA *request);
bool propRemoveA(libzrPropFile *file, zrPropNameRequestA *request);
bool propListA(libzrPropFile *file, zrPropGetRequestA *request);
bool propEnumA(libzrPropFile *file, zrPropGetRequestA *request);
bool propGetParentA(libzrPropFile *file, zrPropGetRequestA *request);
bool propSetParentA(libzrPropFile *file, zrPropSetRequestA *request);

// Load and save.
bool fileLoad(libzrPropFile *file, zrLoadRequest *request);
bool fileLoadA(libzrPropFile *file, zrLoadRequestA *request);
bool fileSave(libzrPropFile *file, zrSaveRequest *request);
bool fileSaveA(libzrPropFile *file, zrSaveRequestA *request);

// The first step of destruction: saves the tree (8-bit form) to fileName
// when saveOnClose and modified are set and a file name is known.
void saveOnDestroy(libzrPropFile *file);

// The property name rule: true when name holds only accepted units;
// otherwise reports 22 "(name='%ls', wrong char='%lc')" and returns false.
bool checkPropertyName(const char16_t *name);

#endif
