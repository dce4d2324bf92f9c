// propops.cpp - the eight property operations with UTF-16 strings.
//
// Each operation checks its record, applies the name rule, holds the
// object's lock for one tree operation, marks the object modified after a
// change (still under the lock) and reports a failure once the lock is
// released.
#include "base/status.h"
#include "diag/report.h"
#include "propfile/operations.h"

namespace {

// ---- Lock holding --------------------------------------------------------

// Holds the object's lock, shared or exclusive, for one scope.
class LockHold {
public:
    LockHold(zrRWLock &lock, bool exclusive) : lock_(lock) {
        if (exclusive)
            lock_.acquireExclusive();
        else
            lock_.acquireShared();
    }
    ~LockHold() { lock_.release(); }
    LockHold(const LockHold &) = delete;
    LockHold &operator=(const LockHold &) = delete;

private:
    zrRWLock &lock_;
};

// ---- Messages ------------------------------------------------------------

const char16_t recordMessagePtrName[] = u"(!ptr || !name)";
const char16_t recordMessageGet[] = u"(!ptr || !name || !string || maxlen < 1)";
const char16_t recordMessageList[] = u"(!name || !string || maxlen < 1)";
const char16_t propMessage[] = u"(prop '%ls'?)";

// The message of a failed tree operation by its status.  A list ends in a
// row of status 0, which matches every status; the first match wins.
struct StatusMessage {
    int status;
    const char16_t *format;
};

const StatusMessage getValueMessages[] = {
    {ZR_STATUS_NO_VALUE, u"(prop '%ls' -> no value)"},
    {ZR_STATUS_NOT_FOUND, u"(prop '%ls' -> not found)"},
    {0, propMessage},
};

const StatusMessage plainMessages[] = {
    {0, propMessage},
};

// Reports a refused record (22, no arguments) and returns false.
bool refuseRecord(const char16_t *message) {
    reportError(ZR_STATUS_INVALID, message);
    return false;
}

// The checks before the lock of the operations whose record is a name
// (and a text): the record, then the name rule; false after the report.
template <typename Request>
bool acceptNamed(const Request *request) {
    if (!request || !request->name)
        return refuseRecord(recordMessagePtrName);
    return checkPropertyName(request->name);
}

// Reports the failure `status` of the tree operation on `name` with the
// first matching row of `messages` and returns false.
bool reportFailure(const StatusMessage *messages, int status, const char16_t *name) {
    const StatusMessage *row = messages;
    while (row->status != status && row->status != 0)
        ++row;
    reportError(static_cast<uint32_t>(status), row->format, name);
    return false;
}

// ---- Readers into the caller's buffer ------------------------------------

using GetTreeOp = bool (zrPropertyTree::*)(const char16_t *, char16_t *, int32_t);

// How one reading operation differs from the others.
struct GetRule {
    GetTreeOp treeOp;
    const char16_t *recordMessage; // refusal of the record
    bool emptyFirst;               // the buffer holds the empty text on failure
    const StatusMessage *messages;
};

const GetRule getValueRule = {&zrPropertyTree::getValue, recordMessageGet, true,
                              getValueMessages};
const GetRule getParentRule = {&zrPropertyTree::getParent, recordMessageGet, false,
                               plainMessages};
const GetRule listRule = {&zrPropertyTree::listChildren, recordMessageList, false,
                          plainMessages};
const GetRule enumRule = {&zrPropertyTree::enumChildren, recordMessageList, false,
                          plainMessages};

/*
 * The common sequence of the four reading operations: record check, name
 * rule, (optionally) the empty text in the buffer, the tree operation under
 * the shared lock, the report after the release.  Returns the tree
 * operation's result or false after a refusal.
 */
bool runGet(libzrPropFile *file, zrPropGetRequest *request, const GetRule &rule) {
    if (!request || !request->name || !request->string || request->maxlen < 1)
        return refuseRecord(rule.recordMessage);
    if (!checkPropertyName(request->name))
        return false;
    if (rule.emptyFirst)
        request->string[0] = 0;
    bool ok;
    int status;
    {
        LockHold hold(*file, false);
        ok = (file->tree.*rule.treeOp)(request->name, request->string, request->maxlen);
        status = ok ? 0 : zrStatus();
    }
    return ok || reportFailure(rule.messages, status, request->name);
}

// ---- Writers -------------------------------------------------------------

using SetTreeOp = bool (zrPropertyTree::*)(const char16_t *, const char16_t *);

/*
 * The common sequence of the two setting operations: record check, name
 * rule, the tree operation under the exclusive lock, `modified` on success,
 * the report "(prop '%ls'?)" with the tree's status after the release.
 */
bool runSet(libzrPropFile *file, zrPropSetRequest *request, SetTreeOp treeOp) {
    if (!acceptNamed(request))
        return false;
    bool ok;
    int status;
    {
        LockHold hold(*file, true);
        ok = (file->tree.*treeOp)(request->name, request->string);
        if (ok)
            file->modified = 1;
        status = ok ? 0 : zrStatus();
    }
    return ok || reportFailure(plainMessages, status, request->name);
}

} // namespace

/* Reads a value (with inheritance and "default") into the caller's buffer,
 * which holds the empty text when the read fails. */
bool propGetValue(libzrPropFile *file, zrPropGetRequest *request) {
    return runGet(file, request, getValueRule);
}

/* Stores a value (null: removes it), creating the path. */
bool propSetValue(libzrPropFile *file, zrPropSetRequest *request) {
    return runSet(file, request, &zrPropertyTree::setValue);
}

/*
 * Classifies a property and writes ZRPF_FOUND_* into `result` (any other
 * code as ZRPF_FOUND_NONE); true unless the record or name is refused,
 * in which case `result` is left alone.
 */
bool propTest(libzrPropFile *file, zrPropTestRequest *request) {
    if (!acceptNamed(request))
        return false;
    int32_t code;
    {
        LockHold hold(*file, false);
        code = file->tree.testProperty(request->name, 0);
    }
    bool known = code >= ZRPF_FOUND_EMPTY && code <= ZRPF_FOUND_DEFAULT;
    request->result = known ? code : ZRPF_FOUND_NONE;
    return true;
}

/*
 * Removes a property with its subtree.  A missing or only inherited property
 * is a silent success that changes nothing; `modified` is set only when an
 * item went away.  In an empty tree only the root resolves, and removing it
 * removes nothing; in any other tree a removal that succeeds takes an item.
 */
bool propRemove(libzrPropFile *file, zrPropNameRequest *request) {
    if (!acceptNamed(request))
        return false;
    bool ok;
    int status;
    {
        LockHold hold(*file, true);
        bool hadItems = file->tree.root.count != 0;
        ok = file->tree.removeProperty(request->name);
        if (ok && hadItems)
            file->modified = 1;
        status = ok ? 0 : zrStatus();
    }
    if (ok || status == ZR_STATUS_NOT_FOUND)
        return true;
    return reportFailure(plainMessages, status, request->name);
}

/* The names of an item's own children, stored order, LF separated. */
bool propList(libzrPropFile *file, zrPropGetRequest *request) {
    return runGet(file, request, listRule);
}

/* The sorted, merged names of own, inherited and "default" children. */
bool propEnum(libzrPropFile *file, zrPropGetRequest *request) {
    return runGet(file, request, enumRule);
}

/* Reads an item's parent link as stored. */
bool propGetParent(libzrPropFile *file, zrPropGetRequest *request) {
    return runGet(file, request, getParentRule);
}

/* Stores a parent link (null: removes it), creating the path. */
bool propSetParent(libzrPropFile *file, zrPropSetRequest *request) {
    return runSet(file, request, &zrPropertyTree::setParent);
}
