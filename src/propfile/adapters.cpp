// adapters.cpp - the 8-bit twins of the property operations.
//
// Each adapter converts the caller's 8-bit strings into UTF-16 in the
// current C locale, runs the wide operation (which does every check, the
// locking and the reporting) and converts its text back on success.  The
// temporaries live on the stack when short (names, most values and output
// buffers), else on the heap, and are released before the adapter returns,
// on every path.
#include <cstring>

#include "base/latin1.h"
#include "base/mem.h"
#include "base/status.h"
#include "base/unitscan.h"
#include "base/wstr.h"
#include "diag/report.h"
#include "platform/mbconv.h"
#include "propfile/operations.h"

namespace {

const char16_t nullRecordMessage[] = u"(!ptr)";
// A name, value or link that the current locale cannot convert (either
// way), named by the property it belongs to.
const char16_t conversionMessage[] = u"(prop '%ls' -> not convertible)";

// Reports a failed allocation of the adapter's own (12, the bare module
// tag) and returns false.
bool refuseNoMemory() {
    reportError(ZR_STATUS_NO_MEMORY, nullptr);
    return false;
}

// Reports that a text of the property `name` has no conversion and returns
// false.
bool refuseConversion(const char16_t *name) {
    reportError(ZR_STATUS_INVALID, conversionMessage, name);
    return false;
}

// How the texts of one call convert, asked once for all of them: in the
// "C" locale byte for unit, without the locale's machinery.
struct Codec {
    bool latin1 = zrOsLocaleIsLatin1();
};

// Texts and output buffers of up to this many units stay on the stack.
constexpr size_t kShortUnits = 256;
using Units = zrMemLocalArray<char16_t, kShortUnits>;

// A UTF-16 text converted from an 8-bit one; null stays null.
class WideText {
public:
    WideText() = default;
    WideText(const WideText &) = delete;
    WideText &operator=(const WideText &) = delete;

    /*
     * Converts `source` into strlen + 1 units; null stays null.  A text the
     * locale cannot convert is refused, never passed on cut short (an empty
     * name would name the root).  The refusal names the property: the
     * converted `property` for a value or link, or, for the name itself
     * (`property` null), the units it converts to with U+FFFD where the
     * conversion stopped, so that no unconverted byte reaches the message.
     * False after reporting 12 without a format (no memory) or 22 (bad text).
     */
    bool convert(const Codec &codec, const char *source, const char16_t *property = nullptr) {
        if (!source)
            return true;
        if (codec.latin1) {
            text_ = store_.reserve(kShortUnits);
            if (zrLatin1ToUnitBlocks(source, text_, kShortUnits) < kShortUnits)
                return true;
        }
        size_t units = std::strlen(source) + 1;
        text_ = store_.reserve(units);
        if (!text_)
            return refuseNoMemory();
        if (codec.latin1)
            zrBytesToUnits(source, units - 1, text_);
        else if (zrOsMbToWide(text_, units, source, units - 1) < 0)
            return refuseConversion(property ? property : markStop(units));
        return true;
    }

    const char16_t *get() const { return text_; }

private:
    // After a failed conversion text_ holds the units converted before the
    // fault; a U+FFFD after them marks where it stopped.
    const char16_t *markStop(size_t units) {
        size_t at = zrWLen(text_);
        if (at + 1 < units) {
            text_[at] = 0xFFFD;
            text_[at + 1] = 0;
        }
        return text_;
    }

    Units store_;
    char16_t *text_ = nullptr; // in store_, or null
};

// The wide output buffer of `units` code units (none below 1, which the
// wide operation refuses as a record without a buffer).
class WideBuffer {
public:
    explicit WideBuffer(int32_t units)
        : units_(units >= 1 ? units : 0),
          buffer_(units_ ? store_.reserve(static_cast<size_t>(units_)) : nullptr) {}
    WideBuffer(const WideBuffer &) = delete;
    WideBuffer &operator=(const WideBuffer &) = delete;

    char16_t *get() const { return buffer_; }
    int32_t units() const { return units_; }
    // A buffer was wanted and could not be had.
    bool failed() const { return units_ && !buffer_; }

private:
    Units store_;
    int32_t units_;
    char16_t *buffer_; // in store_, or null
};

// Reports the null record of an adapter and returns false.
bool refuseNullRecord() {
    reportError(ZR_STATUS_INVALID, nullRecordMessage);
    return false;
}

using WideGetOp = bool (*)(libzrPropFile *, zrPropGetRequest *);
using WideSetOp = bool (*)(libzrPropFile *, zrPropSetRequest *);

/*
 * Copies the wide operation's text, read for the property `name`, into the
 * caller's buffer of maxlen bytes.  A text the locale cannot represent
 * leaves the empty text there and reports 22 "(prop '%ls' -> not
 * convertible)": the caller sees a failure, never a part of the text.
 */
bool narrowInto(const Codec &codec, char *string, int32_t maxlen, const char16_t *text,
                const char16_t *name) {
    size_t room = static_cast<size_t>(maxlen);
    if (codec.latin1 ? zrUnitsToLatin1(text, string, room - 1) >= 0 : zrOsWideToMb(string, room, text) >= 0)
        return true;
    zrSetStatus(ZR_STATUS_INVALID);
    string[0] = 0;
    return refuseConversion(name);
}

/*
 * The four reading adapters: converts the name, lends the wide operation a
 * buffer of maxlen units (none when the caller gives no buffer) and copies
 * the text back only when it succeeded.  The caller's buffer is left alone
 * on every failure of the wide operation, and when the wide buffer cannot
 * be had (12, the wide operation does not run).
 */
bool runGetA(libzrPropFile *file, zrPropGetRequestA *request, WideGetOp op) {
    if (!request)
        return refuseNullRecord();
    Codec codec;
    WideText name;
    if (!name.convert(codec, request->name))
        return false;
    WideBuffer buffer(request->string ? request->maxlen : 0);
    if (buffer.failed())
        return refuseNoMemory();
    zrPropGetRequest wide = {name.get(), buffer.get(), buffer.units()};
    if (!op(file, &wide))
        return false;
    return narrowInto(codec, request->string, request->maxlen, buffer.get(), name.get());
}

/*
 * The two setting adapters: converts the name and the text (null stays
 * null) and runs the wide operation.  Without a name the text is left as
 * it is: the wide operation refuses the record whatever the text holds.
 */
bool runSetA(libzrPropFile *file, zrPropSetRequestA *request, WideSetOp op) {
    if (!request)
        return refuseNullRecord();
    Codec codec;
    WideText name;
    if (!name.convert(codec, request->name))
        return false;
    WideText string;
    if (name.get() && !string.convert(codec, request->string, name.get()))
        return false;
    zrPropSetRequest wide = {name.get(), string.get()};
    return op(file, &wide);
}

} // namespace

bool propGetValueA(libzrPropFile *file, zrPropGetRequestA *request) {
    return runGetA(file, request, propGetValue);
}

bool propSetValueA(libzrPropFile *file, zrPropSetRequestA *request) {
    return runSetA(file, request, propSetValue);
}

/* Copies the wide operation's result back only when it succeeded. */
bool propTestA(libzrPropFile *file, zrPropTestRequestA *request) {
    if (!request)
        return refuseNullRecord();
    Codec codec;
    WideText name;
    if (!name.convert(codec, request->name))
        return false;
    zrPropTestRequest wide = {name.get(), ZRPF_FOUND_NONE};
    if (!propTest(file, &wide))
        return false;
    request->result = wide.result;
    return true;
}

bool propRemoveA(libzrPropFile *file, zrPropNameRequestA *request) {
    if (!request)
        return refuseNullRecord();
    Codec codec;
    WideText name;
    if (!name.convert(codec, request->name))
        return false;
    zrPropNameRequest wide = {name.get()};
    return propRemove(file, &wide);
}

bool propListA(libzrPropFile *file, zrPropGetRequestA *request) {
    return runGetA(file, request, propList);
}

bool propEnumA(libzrPropFile *file, zrPropGetRequestA *request) {
    return runGetA(file, request, propEnum);
}

bool propGetParentA(libzrPropFile *file, zrPropGetRequestA *request) {
    return runGetA(file, request, propGetParent);
}

bool propSetParentA(libzrPropFile *file, zrPropSetRequestA *request) {
    return runSetA(file, request, propSetParent);
}
