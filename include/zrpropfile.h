/*
 * zrpropfile.h - the binary interface of the property-file module.
 *
 * The module (libzrpropfile.so) keeps hierarchical settings in memory and
 * loads and saves them as XML property files.  It exports exactly one symbol,
 * the record `zrmoduleinfo`.  A host loads the library, looks the record up,
 * checks its tag and version, takes the call entry from it and drives
 * everything through that single entry:
 *
 *     int32_t ok = info->entry(object, code, param);   // 1 success, 0 failure
 *
 * `object` is an object handle (or ignored for the module codes), `code` one
 * of the function codes below and `param` a pointer to the code's request
 * record.  Nothing else leaves the entry: no exception, no abort.  The cause
 * of a failure is sent as a message to the system library (libzrsys7.so),
 * which the module binds on first use; see zrLogRecord.
 *
 * Strings: every operation that takes strings comes in a wide form (even
 * code, NUL-terminated UTF-16, `zrwchar`) and an 8-bit form (the next odd
 * code, NUL-terminated text in the process's current C locale; in the "C"
 * locale each byte is the UTF-16 unit of the same value).  Texts handed back
 * are copied into caller buffers of `maxlen` units (bytes in the 8-bit form),
 * always NUL-terminated and silently truncated.
 *
 * Layout: the records below have the fixed layout of a 64-bit little-endian
 * process, checked by the static assertions at the end of this file.
 *
 * This header is plain C (C11 or C++11 and later).
 */
#ifndef ZRPROPFILE_H
#define ZRPROPFILE_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

/*
 * zrwchar, one UTF-16 code unit, has the same size and layout everywhere;
 * only its C++ type differs.  On Windows it is wchar_t, the system's own
 * 16-bit wide character, so that L"..." texts go straight into the
 * records; elsewhere it is char16_t.  A Windows program that works in
 * char16_t (as the module's own sources do) defines ZR_WCHAR_CHAR16 first.
 */
#if defined(_WIN32) && !defined(ZR_WCHAR_CHAR16)
#define ZR_WCHAR_IS_WCHAR_T
#endif
#if !defined(__cplusplus) && !defined(ZR_WCHAR_IS_WCHAR_T)
#include <uchar.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

#ifdef ZR_WCHAR_IS_WCHAR_T
typedef wchar_t zrwchar; /**< one UTF-16 code unit */
#else
typedef char16_t zrwchar; /**< one UTF-16 code unit */
#endif

#if defined(_WIN32)
#define ZR_EXPORT __declspec(dllexport)
#else
#define ZR_EXPORT __attribute__((visibility("default")))
#endif

/* ------------------------------------------------------------------------ */
/* The module record and the call entry                                      */
/* ------------------------------------------------------------------------ */

/** The one call entry of a module: returns 1 for success, 0 for failure. */
typedef int32_t (*zrEntryFunction)(void *object, uint32_t code, void *param);

/**
 * @brief The exported module record, constant for the life of the process.
 *
 * A host checks `tag` (ZRMOD_MODULE_TAG) and `version` before it calls
 * `entry`.  The record is 40 bytes long.
 */
typedef struct zrModuleInfo {
    uint32_t tag;                     /**< ZRMOD_MODULE_TAG, "zr" in the high 16 bits */
    uint32_t version;                 /**< ZRMOD_VERSION: major, minor, build, revision bytes */
    const char *description;          /**< "ZR Property File Library" */
    const zrwchar *wideDescription;   /**< the same text in UTF-16 */
    zrEntryFunction entry;            /**< the call entry */
    uint32_t flags;                   /**< ZRMOD_FLAGS; published, never read by the module */
    uint32_t fill;                    /**< zero */
} zrModuleInfo;

#define ZRMOD_MODULE_TAG 0x7A720000u  /**< 'z' 'r' 0 0 */
#define ZRMOD_VERSION    0x07020A00u  /**< 7.2.10.0 */
#define ZRMOD_FLAGS      0xFFC00000u

/** The record, the library's only export; look it up by this name.  A
 *  system library, whose record of the same name has another layout,
 *  defines ZR_NO_MODULE_RECORD before including this header. */
#define ZRMOD_INFO_SYMBOL "zrmoduleinfo"
#ifndef ZR_NO_MODULE_RECORD
extern ZR_EXPORT const zrModuleInfo zrmoduleinfo;
#endif

/** Tag of a live property-file object ('prfl'). */
#define ZRPF_OBJECT_TAG 0x7072666Cu

/* ------------------------------------------------------------------------ */
/* Status codes                                                              */
/* ------------------------------------------------------------------------ */

/*
 * The code carried by every message (zrLogRecord.code).  The first five are
 * also the statuses that the module's lower layers leave in the thread's
 * errno; the last three are only reported.
 */
#define ZR_STATUS_NOT_FOUND        2     /**< a property path does not resolve */
#define ZR_STATUS_NO_MEMORY        12    /**< an allocation failed */
#define ZR_STATUS_EXPAND_FAILED    14    /**< environment expansion of a file name failed */
#define ZR_STATUS_INVALID          22    /**< null pointer, bad name, bad handle, malformed file */
#define ZR_STATUS_NO_VALUE         61    /**< a property or name has no value */
#define ZRPF_ERR_LOAD              0x1000 /**< loading a file failed */
#define ZRPF_ERR_SAVE              0x1001 /**< saving a file failed */
#define ZRPF_ERR_FUNCTION          0x1011 /**< the object does not support the function code */

/* ------------------------------------------------------------------------ */
/* Module codes (object argument ignored)                                    */
/* ------------------------------------------------------------------------ */

/**
 * Create a property-file object.  param: zrCreateRequest with a UTF-16
 * `name` (ZRMOD_CREATE) or an 8-bit one (ZRMOD_CREATE_A); a null or empty
 * name gives the name "default".  Writes the new handle into `object`.
 * Failures: null param (22), no memory (12).
 */
#define ZRMOD_CREATE        0x10030000u
#define ZRMOD_CREATE_A      0x10030001u
/** Destroy an object.  param: pointer to a field holding the handle.  A
 *  property file saves itself first when ZRPF_AUTOSAVE was called, it was
 *  changed and it was loaded from a file.  Bad handle: 22, "[zrmodule]". */
#define ZRMOD_DESTROY       0x10030002u
/** Hand out the record.  param: pointer to a field receiving its address. */
#define ZRMOD_GETINFO       0x10030004u
/** Sent by the module to the system library when it is unloaded; never
 *  accepted by the module's entry. */
#define ZRMOD_DETACH        0x10030005u

/* ------------------------------------------------------------------------ */
/* Generic object codes (object argument: a handle)                          */
/* ------------------------------------------------------------------------ */

/*
 * Run under the object's lock (shared for the get codes, exclusive for the
 * rest).  A null param is refused with 22, except for the two operations.
 * A property file keeps the base behaviour: get and set fail with 22
 * "(property name: '%ls')", commands are accepted (result 1) and the two
 * operations fail with 22.
 */
#define ZRMOD_GETPROPERTY    0x10030008u /**< zrObjectGetRequest */
#define ZRMOD_GETPROPERTY_A  0x10030009u /**< zrObjectGetRequestA */
#define ZRMOD_SETPROPERTY    0x1003000Au /**< zrObjectSetRequest */
#define ZRMOD_SETPROPERTY_A  0x1003000Bu /**< zrObjectSetRequestA */
#define ZRMOD_COMMAND        0x1003000Cu /**< param: pointer to the command name (UTF-16) */
#define ZRMOD_COMMAND_A      0x1003000Du /**< param: pointer to the command name (8-bit) */
#define ZRMOD_COMMANDARG     0x1003000Eu /**< zrObjectCommandRequest */
#define ZRMOD_COMMANDARG_A   0x1003000Fu /**< zrObjectCommandRequestA */
#define ZRMOD_OPERATION10    0x10030010u /**< param not read */
#define ZRMOD_OPERATION11    0x10030011u /**< param not read */

/* ------------------------------------------------------------------------ */
/* Property-file codes                                                       */
/* ------------------------------------------------------------------------ */

/*
 * Property names are paths: components separated by '/' or '\' (runs count
 * as one), at most 256 units a component, compared exactly.  A lookup
 * descends at most 100 components, so no change may create an item deeper
 * than that.  A name may hold only 0-9 a-z A-Z _ . - / \ and units from
 * 0x80 up; any other unit is refused with 22 "(name='%ls', wrong
 * char='%lc')".  The empty name names the root.  Every code may also be
 * given with 0x110E in its upper 16 bits.
 *
 * Buffers on failure: a refused record or name leaves the caller's buffer
 * untouched; what the other failures of each reading code leave is told
 * with the code.
 *
 * The 8-bit forms (the odd codes) convert in the current C locale.  A name
 * or text that does not convert fails with 22 "(prop '%ls' -> not
 * convertible)"; no memory for the form's own copies fails with 12 and the
 * bare module tag.  Both leave the caller's buffer untouched, and so does
 * every failure of the operation itself.  A result that does not convert
 * back fails with 22 "(prop '%ls' -> not convertible)" and leaves the empty
 * text there.
 */

/** Read a value, following parent links and the "default" item.
 *  zrPropGetRequest.  Failures: 22 record, name or root; 61 no value;
 *  2 not found; 12 more than 100 parent-link steps.  A refused record or
 *  name leaves `string` untouched; every other failure leaves the empty
 *  text there (the 8-bit form leaves the caller's buffer untouched). */
#define ZRPF_GETVALUE      0x11000000u
#define ZRPF_GETVALUE_A    0x11000001u
/** Set a value (null `string` removes it), creating the path.
 *  zrPropSetRequest.  Failures: 22 record, name, root or a path of more
 *  than 100 components (nothing created); 12 no memory. */
#define ZRPF_SETVALUE      0x11000002u
#define ZRPF_SETVALUE_A    0x11000003u
/** Classify a property into ZRPF_FOUND_*.  zrPropTestRequest; writes
 *  `result`.  Failures: 22 record or name only. */
#define ZRPF_TEST          0x11000004u
#define ZRPF_TEST_A        0x11000005u
/** Remove a property and its subtree; a missing or only inherited property
 *  is a silent success.  The empty name removes every top-level item.
 *  zrPropNameRequest.  Failures: 22 record or name. */
#define ZRPF_REMOVE        0x11000006u
#define ZRPF_REMOVE_A      0x11000007u
/** Names of an item's own children in stored order, separated by LF.
 *  zrPropGetRequest.  Failures: 22 record or name; 2 not found (`string`
 *  untouched); 61 a child without a name, as a malformed file can give
 *  (`string` holds the names before it). */
#define ZRPF_LIST          0x11000008u
#define ZRPF_LIST_A        0x11000009u
/** Sorted, merged names of own, inherited and "default" children,
 *  separated by LF; a child without a name ends the text.
 *  zrPropGetRequest.  Failures: 22 record or name; 12 no memory for the
 *  list (`string` holds the empty text, never a part of the list). */
#define ZRPF_ENUM          0x1100000Au
#define ZRPF_ENUM_A        0x1100000Bu
/** Read an item's parent link as stored.  zrPropGetRequest.
 *  Failures: 22 record, name or root; 2 not found; 61 no link.  Only 61
 *  leaves the empty text in `string`; the others leave it untouched. */
#define ZRPF_GETPARENT     0x1100000Cu
#define ZRPF_GETPARENT_A   0x1100000Du
/** Set a parent link (null `string` removes it), creating the path.
 *  zrPropSetRequest.  Failures: 22 record, name, root or a path of more
 *  than 100 components (nothing created); 12 no memory. */
#define ZRPF_SETPARENT     0x1100000Eu
#define ZRPF_SETPARENT_A   0x1100000Fu
/** Replace the tree by a file's content.  zrLoadRequest.  Failures: 22
 *  record; 4096 the file cannot be opened or its content is refused (the
 *  items read so far stay).  The name is remembered for ZRPF_AUTOSAVE. */
#define ZRPF_LOAD          0x11001000u
#define ZRPF_LOAD_A        0x11001001u
/** Write the tree to a file, 8-bit or UTF-16 form.  zrSaveRequest.
 *  Failures: 22 record; 4097 the file cannot be written (an existing file
 *  is then left as it was). */
#define ZRPF_SAVE          0x11001002u
#define ZRPF_SAVE_A        0x11001003u
/** Save the tree (8-bit form) to the loaded file when the object is
 *  destroyed after a change.  No param.  Always returns 0. */
#define ZRPF_AUTOSAVE      0x11001004u

/** Results of ZRPF_TEST. */
#define ZRPF_FOUND_NONE      0 /**< no such property */
#define ZRPF_FOUND_EMPTY     1 /**< it exists but yields no value (or is the root) */
#define ZRPF_FOUND_OWN       2 /**< found on its own path, with its own value */
#define ZRPF_FOUND_INHERITED 3 /**< the value comes through a parent link */
#define ZRPF_FOUND_DEFAULT   4 /**< the value comes from below the "default" item */

/* ------------------------------------------------------------------------ */
/* System library codes                                                      */
/* ------------------------------------------------------------------------ */

/** Sent once per bind; param points to the uint32_t ZRSYS_ANNOUNCE_VERSION. */
#define ZRSYS_ANNOUNCE         0x1000000Fu
#define ZRSYS_ANNOUNCE_VERSION 0x07020A01u
/** A diagnostic message; param: zrLogRecord.  Nonzero when taken. */
#define ZRSYS_LOG              0x10010002u
/** Stand-in system library only: the calling thread's last message.
 *  param: zrSysLastMessage. */
#define ZRSYS_LASTMESSAGE      0x10010003u
/** Lowest system library version accepted (signed 32 bits at offset 8 of
 *  the system library's own `zrmoduleinfo` record). */
#define ZRSYS_MIN_VERSION      0x07000000

/* ------------------------------------------------------------------------ */
/* Request records                                                           */
/* ------------------------------------------------------------------------ */

/** @brief ZRMOD_CREATE / ZRMOD_CREATE_A. */
typedef struct zrCreateRequest {
    void *reserved;          /**< not read */
    const void *name;        /**< object name, UTF-16 or 8-bit by code; may be null */
    void *object;            /**< out: the new handle, null on failure */
} zrCreateRequest;

/** @brief ZRMOD_GETPROPERTY. */
typedef struct zrObjectGetRequest {
    const zrwchar *name;     /**< property name */
    zrwchar *string;         /**< out: result buffer */
    int32_t maxlen;          /**< capacity of `string` in units */
} zrObjectGetRequest;
/** @brief ZRMOD_GETPROPERTY_A. */
typedef struct zrObjectGetRequestA {
    const char *name;
    char *string;
    int32_t maxlen;          /**< capacity of `string` in bytes */
} zrObjectGetRequestA;

/** @brief ZRMOD_SETPROPERTY. */
typedef struct zrObjectSetRequest {
    const zrwchar *name;
    const zrwchar *value;
} zrObjectSetRequest;
/** @brief ZRMOD_SETPROPERTY_A. */
typedef struct zrObjectSetRequestA {
    const char *name;
    const char *value;
} zrObjectSetRequestA;

/** @brief ZRMOD_COMMANDARG. */
typedef struct zrObjectCommandRequest {
    const zrwchar *name;
    int32_t argument;
} zrObjectCommandRequest;
/** @brief ZRMOD_COMMANDARG_A. */
typedef struct zrObjectCommandRequestA {
    const char *name;
    int32_t argument;
} zrObjectCommandRequestA;

/** @brief ZRPF_GETVALUE, ZRPF_LIST, ZRPF_ENUM, ZRPF_GETPARENT. */
typedef struct zrPropGetRequest {
    const zrwchar *name;     /**< property path */
    zrwchar *string;         /**< out: the text, NUL-terminated, truncated */
    int32_t maxlen;          /**< capacity of `string` in units, at least 1 */
} zrPropGetRequest;
/** @brief The 8-bit twin; `maxlen` counts bytes. */
typedef struct zrPropGetRequestA {
    const char *name;
    char *string;
    int32_t maxlen;
} zrPropGetRequestA;

/** @brief ZRPF_SETVALUE, ZRPF_SETPARENT. */
typedef struct zrPropSetRequest {
    const zrwchar *name;     /**< property path */
    const zrwchar *string;   /**< value or link to store; null removes it */
} zrPropSetRequest;
typedef struct zrPropSetRequestA {
    const char *name;
    const char *string;
} zrPropSetRequestA;

/** @brief ZRPF_REMOVE. */
typedef struct zrPropNameRequest {
    const zrwchar *name;
} zrPropNameRequest;
typedef struct zrPropNameRequestA {
    const char *name;
} zrPropNameRequestA;

/** @brief ZRPF_TEST. */
typedef struct zrPropTestRequest {
    const zrwchar *name;
    int32_t result;          /**< out: ZRPF_FOUND_*, written on success only */
} zrPropTestRequest;
typedef struct zrPropTestRequestA {
    const char *name;
    int32_t result;
} zrPropTestRequestA;

/** @brief ZRPF_LOAD. */
typedef struct zrLoadRequest {
    const zrwchar *filename; /**< '/' or '\' separate folders */
} zrLoadRequest;
typedef struct zrLoadRequestA {
    const char *filename;
} zrLoadRequestA;

/** @brief ZRPF_SAVE. */
typedef struct zrSaveRequest {
    const zrwchar *filename;
    int32_t wide;            /**< nonzero: UTF-16 form; 0: 8-bit form */
} zrSaveRequest;
typedef struct zrSaveRequestA {
    const char *filename;
    int32_t wide;
} zrSaveRequestA;

/**
 * @brief A diagnostic message, the param of ZRSYS_LOG.
 *
 * Valid during the call only.  `format` is a UTF-16 printf-style text using
 * "%ls" (a const zrwchar*), "%lc" (one UTF-16 unit passed as int), "%i"
 * (int) and "%08x" (uint32_t); `args` points to the reporter's va_list
 * holding those arguments.
 */
typedef struct zrLogRecord {
    uint32_t reserved;       /**< always 0 */
    uint32_t code;           /**< status code */
    const zrwchar *format;   /**< format text */
    va_list *args;           /**< its arguments */
} zrLogRecord;

/** @brief ZRSYS_LASTMESSAGE of the stand-in system library. */
typedef struct zrSysLastMessage {
    uint32_t code;           /**< out: code of the thread's last message, 0 if none */
    int32_t maxlen;          /**< capacity of `text` in bytes */
    char *text;              /**< out: the formatted message, UTF-8 */
} zrSysLastMessage;

#ifdef __cplusplus
} /* extern "C" */
#define ZR_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define ZR_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

ZR_STATIC_ASSERT(sizeof(zrwchar) == 2, "zrwchar is one UTF-16 unit");
#if UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
ZR_STATIC_ASSERT(sizeof(zrModuleInfo) == 40, "zrModuleInfo is 40 bytes");
ZR_STATIC_ASSERT(offsetof(zrModuleInfo, description) == 8, "description at 8");
ZR_STATIC_ASSERT(offsetof(zrModuleInfo, wideDescription) == 16, "wide description at 16");
ZR_STATIC_ASSERT(offsetof(zrModuleInfo, entry) == 24, "entry at 24");
ZR_STATIC_ASSERT(offsetof(zrModuleInfo, flags) == 32, "flags at 32");
ZR_STATIC_ASSERT(offsetof(zrCreateRequest, name) == 8, "create name at 8");
ZR_STATIC_ASSERT(offsetof(zrCreateRequest, object) == 16, "create object at 16");
ZR_STATIC_ASSERT(sizeof(zrCreateRequest) == 24, "zrCreateRequest is 24 bytes");
ZR_STATIC_ASSERT(offsetof(zrObjectGetRequest, string) == 8, "string at 8");
ZR_STATIC_ASSERT(offsetof(zrObjectGetRequest, maxlen) == 16, "maxlen at 16");
ZR_STATIC_ASSERT(sizeof(zrObjectGetRequest) == 24, "zrObjectGetRequest is 24 bytes");
ZR_STATIC_ASSERT(offsetof(zrObjectGetRequestA, string) == 8, "string at 8");
ZR_STATIC_ASSERT(offsetof(zrObjectGetRequestA, maxlen) == 16, "maxlen at 16");
ZR_STATIC_ASSERT(sizeof(zrObjectGetRequestA) == 24, "zrObjectGetRequestA is 24 bytes");
ZR_STATIC_ASSERT(offsetof(zrObjectSetRequest, value) == 8, "value at 8");
ZR_STATIC_ASSERT(sizeof(zrObjectSetRequest) == 16, "zrObjectSetRequest is 16 bytes");
ZR_STATIC_ASSERT(offsetof(zrObjectSetRequestA, value) == 8, "value at 8");
ZR_STATIC_ASSERT(sizeof(zrObjectSetRequestA) == 16, "zrObjectSetRequestA is 16 bytes");
ZR_STATIC_ASSERT(offsetof(zrObjectCommandRequest, argument) == 8, "argument at 8");
ZR_STATIC_ASSERT(sizeof(zrObjectCommandRequest) == 16, "zrObjectCommandRequest is 16 bytes");
ZR_STATIC_ASSERT(offsetof(zrObjectCommandRequestA, argument) == 8, "argument at 8");
ZR_STATIC_ASSERT(sizeof(zrObjectCommandRequestA) == 16, "zrObjectCommandRequestA is 16 bytes");
ZR_STATIC_ASSERT(offsetof(zrPropGetRequest, string) == 8, "string at 8");
ZR_STATIC_ASSERT(offsetof(zrPropGetRequest, maxlen) == 16, "maxlen at 16");
ZR_STATIC_ASSERT(sizeof(zrPropGetRequest) == 24, "zrPropGetRequest is 24 bytes");
ZR_STATIC_ASSERT(offsetof(zrPropGetRequestA, string) == 8, "string at 8");
ZR_STATIC_ASSERT(offsetof(zrPropGetRequestA, maxlen) == 16, "maxlen at 16");
ZR_STATIC_ASSERT(sizeof(zrPropGetRequestA) == 24, "zrPropGetRequestA is 24 bytes");
ZR_STATIC_ASSERT(offsetof(zrPropSetRequest, string) == 8, "string at 8");
ZR_STATIC_ASSERT(sizeof(zrPropSetRequest) == 16, "zrPropSetRequest is 16 bytes");
ZR_STATIC_ASSERT(offsetof(zrPropSetRequestA, string) == 8, "string at 8");
ZR_STATIC_ASSERT(sizeof(zrPropSetRequestA) == 16, "zrPropSetRequestA is 16 bytes");
ZR_STATIC_ASSERT(sizeof(zrPropNameRequest) == 8, "zrPropNameRequest is 8 bytes");
ZR_STATIC_ASSERT(sizeof(zrPropNameRequestA) == 8, "zrPropNameRequestA is 8 bytes");
ZR_STATIC_ASSERT(offsetof(zrPropTestRequest, result) == 8, "result at 8");
ZR_STATIC_ASSERT(sizeof(zrPropTestRequest) == 16, "zrPropTestRequest is 16 bytes");
ZR_STATIC_ASSERT(offsetof(zrPropTestRequestA, result) == 8, "result at 8");
ZR_STATIC_ASSERT(sizeof(zrPropTestRequestA) == 16, "zrPropTestRequestA is 16 bytes");
ZR_STATIC_ASSERT(sizeof(zrLoadRequest) == 8, "zrLoadRequest is 8 bytes");
ZR_STATIC_ASSERT(sizeof(zrLoadRequestA) == 8, "zrLoadRequestA is 8 bytes");
ZR_STATIC_ASSERT(offsetof(zrSaveRequest, wide) == 8, "wide at 8");
ZR_STATIC_ASSERT(sizeof(zrSaveRequest) == 16, "zrSaveRequest is 16 bytes");
ZR_STATIC_ASSERT(offsetof(zrSaveRequestA, wide) == 8, "wide at 8");
ZR_STATIC_ASSERT(sizeof(zrSaveRequestA) == 16, "zrSaveRequestA is 16 bytes");
ZR_STATIC_ASSERT(sizeof(zrLogRecord) == 24, "zrLogRecord is 24 bytes");
ZR_STATIC_ASSERT(offsetof(zrLogRecord, code) == 4, "code at 4");
ZR_STATIC_ASSERT(offsetof(zrLogRecord, format) == 8, "format at 8");
ZR_STATIC_ASSERT(offsetof(zrLogRecord, args) == 16, "args at 16");
ZR_STATIC_ASSERT(offsetof(zrSysLastMessage, maxlen) == 4, "maxlen at 4");
ZR_STATIC_ASSERT(offsetof(zrSysLastMessage, text) == 8, "text at 8");
ZR_STATIC_ASSERT(sizeof(zrSysLastMessage) == 16, "zrSysLastMessage is 16 bytes");
#endif

#endif /* ZRPROPFILE_H */
