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

// A property path or value from the command line, in UTF-16.  On POSIX
// the arguments are the locale's text; on Windows they come from the wide
// command line, passed on in UTF-8.
std::u16string fromArgument(std::string_view arg);

// A text made of arguments and file names as the terminal shows it: on
// POSIX the bytes as given, on Windows the UTF-8 in the locale's code page.
std::string toTerminal(const std::string &text);

} // namespace zrprop

#endif
