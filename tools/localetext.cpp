// localetext.cpp - locale conversions over mbrtowc / wcrtomb, with
// surrogate pairs for characters above U+FFFF; where arguments come from.
#include "localetext.h"

#include <climits>
#include <clocale>
#include <cstring>
#include <cwchar>

#ifndef _WIN32
#include <langinfo.h>
#include <locale.h>
#endif

#include "zrpropfile.hpp"

namespace zrprop {

namespace {

constexpr char32_t kMaxCodePoint = 0x10FFFF;
constexpr size_t kNoEncoding = static_cast<size_t>(-1); // wcrtomb's failure

void appendCodePoint(std::u16string &out, char32_t c) {
    if (c < 0x10000) {
        out += static_cast<char16_t>(c);
    } else {
        c -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (c >> 10));
        out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    }
}

bool isHighSurrogate(char16_t u) { return u >= 0xD800 && u < 0xDC00; }
bool isLowSurrogate(char16_t u) { return u >= 0xDC00 && u < 0xE000; }

#ifdef _WIN32
// The code page's conversions serve as they are.
struct TextLocale {
    TextLocale() {}
};
#else
// The locale the conversions use instead of the C one (see initText); the
// module's own conversions keep the process's locale.
locale_t utf8Locale = nullptr;

// Switches this thread to utf8Locale for one conversion.
class TextLocale {
public:
    TextLocale() : old_(utf8Locale ? uselocale(utf8Locale) : nullptr) {}
    ~TextLocale() {
        if (old_)
            uselocale(old_);
    }
    TextLocale(const TextLocale &) = delete;
    TextLocale &operator=(const TextLocale &) = delete;

private:
    locale_t old_;
};
#endif

} // namespace

void initText() {
    std::setlocale(LC_ALL, "");
#ifndef _WIN32
    // nl_langinfo names the C locale's codeset so.
    if (std::strcmp(nl_langinfo(CODESET), "ANSI_X3.4-1968") == 0)
        utf8Locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
#endif
}

std::optional<std::u16string> fromLocale(std::string_view text) {
    TextLocale scope;
    std::u16string out;
    std::mbstate_t state{};
    for (size_t at = 0; at < text.size();) {
        wchar_t wc = 0;
        size_t n = std::mbrtowc(&wc, text.data() + at, text.size() - at, &state);
        bool decoded = n != static_cast<size_t>(-1) && n != static_cast<size_t>(-2);
        auto c = static_cast<char32_t>(wc);
        if (!decoded || c > kMaxCodePoint || (c >= 0xD800 && c < 0xE000))
            return std::nullopt;
        appendCodePoint(out, c);
        at += n ? n : 1; // an embedded NUL counts one byte
    }
    return out;
}

std::string toLocale(std::u16string_view text) {
    TextLocale scope;
    std::string out;
    std::mbstate_t state{};
    for (size_t at = 0; at < text.size(); ++at) {
        char16_t unit = text[at];
        char32_t c = unit;
        if (isHighSurrogate(unit) && at + 1 < text.size() && isLowSurrogate(text[at + 1]))
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++at] - 0xDC00);
        char bytes[MB_LEN_MAX];
        bool lone = c == unit && (isHighSurrogate(unit) || isLowSurrogate(unit));
        // A 16-bit wchar_t (Windows) cannot hold a character above U+FFFF.
        bool unfit = lone || c > static_cast<char32_t>(WCHAR_MAX);
        size_t n = unfit ? kNoEncoding : std::wcrtomb(bytes, static_cast<wchar_t>(c), &state);
        if (n != kNoEncoding) {
            out.append(bytes, n);
            continue;
        }
        state = std::mbstate_t{};
        out += '?';
    }
    return out;
}

#ifdef _WIN32
std::optional<std::u16string> fromArgument(std::string_view arg) { return zr::utf16(arg); }
std::string toTerminal(const std::string &text) { return toLocale(zr::utf16(text)); }
#else
std::optional<std::u16string> fromArgument(std::string_view arg) { return fromLocale(arg); }
std::string toTerminal(const std::string &text) { return text; }
#endif

} // namespace zrprop
