// zrsys7.cpp - the stand-in system library: its record and its zr_call.
//
// It formats every message it is given, keeps the last one of each thread
// for ZRSYS_LASTMESSAGE and writes it to the log target.  Only zr_call and
// the record zrmoduleinfo are exported.
#define ZR_NO_MODULE_RECORD
#include <cstring>

#include "diag/format.h"
#include "platform/threadblock.h"
#include "systemlib/logtarget.h"
#include "zrpropfile.h"

namespace {

// The system library's own record: the module reads the signed version
// at byte offset 8 and nothing else.
struct zrSysModuleInfo {
    uint32_t tag;
    uint32_t reserved;
    int32_t version;
    uint32_t fill;
    const char *description;
    zrEntryFunction entry;
};

constexpr int32_t kVersion = 0x07020A00;
constexpr size_t kTextSize = 4096;

// Zeroed before a thread's first message: code 0 and the empty text.
struct LastMessage {
    uint32_t code;
    char text[kTextSize];
};
static_assert(sizeof(LastMessage) <= kZrThreadBlockRoom, "a thread's block holds the message");

// The calling thread's, or null when no memory can be had for it.
LastMessage *threadMessage() {
    return static_cast<LastMessage *>(zrOsThreadBlock(sizeof(LastMessage)));
}

int32_t takeLog(const zrLogRecord *record) {
    LastMessage *last = threadMessage();
    if (!record || !last)
        return 0;
    last->code = record->code;
    zrFormatUtf8(last->text, kTextSize, record->format, record->args);
    zrSysWriteLine(record->code, last->text);
    return 1;
}

int32_t answerLastMessage(zrSysLastMessage *request) {
    const LastMessage *last = threadMessage();
    if (!request || !last)
        return 0;
    request->code = last->code;
    if (request->text && request->maxlen >= 1) {
        size_t room = static_cast<size_t>(request->maxlen) - 1;
        size_t length = std::strlen(last->text);
        if (length > room) {
            // Cut before a character's continuation bytes, never inside it.
            length = room;
            const unsigned char *text = reinterpret_cast<const unsigned char *>(last->text);
            while (length && (text[length] & 0xC0) == 0x80)
                --length;
        }
        std::memcpy(request->text, last->text, length);
        request->text[length] = 0;
    }
    return 1;
}

} // namespace

extern "C" ZR_EXPORT int32_t zr_call(void *object, uint32_t code, void *param);

extern "C" ZR_EXPORT const zrSysModuleInfo zrmoduleinfo = {
    ZRMOD_MODULE_TAG, 0, kVersion, 0, "ZR System Library (stand-in)", zr_call,
};

/*
 * The library's one entry.  Takes ZRSYS_LOG (param: zrLogRecord),
 * ZRSYS_LASTMESSAGE (param: zrSysLastMessage), ZRSYS_ANNOUNCE and
 * ZRMOD_DETACH; returns 1 for what it took and 0 for anything else.
 */
extern "C" int32_t zr_call(void *, uint32_t code, void *param) {
    switch (code) {
    case ZRSYS_LOG:
        return takeLog(static_cast<const zrLogRecord *>(param));
    case ZRSYS_LASTMESSAGE:
        return answerLastMessage(static_cast<zrSysLastMessage *>(param));
    case ZRSYS_ANNOUNCE:
    case ZRMOD_DETACH:
        return 1;
    default:
        return 0;
    }
}
