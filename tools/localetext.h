// localetext.h - text between the user's locale and UTF-16, for zrprop's
// arguments and output.
#ifndef ZRPROP_LOCALETEXT_H
#define ZRPROP_LOCALETEXT_H

#include <string>
#include <string_view>

namespace zrprop {

// Multibyte text of the current locale to UTF-16.  A byte that the locale
// cannot decode is taken as the unit of the same value (Latin-1), as the
// module itself does in the "C" locale.
std::u16string fromLocale(std::string_view text);

// UTF-16 to multibyte text of the current locale.  A unit the locale cannot
// encode is written as its byte when it is below 0x100 (the inverse of the
// rule above), else as '?'.
std::string toLocale(std::u16string_view text);

} // namespace zrprop

#endif
