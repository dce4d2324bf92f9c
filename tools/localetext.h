// localetext.h - text between the user's locale and UTF-16, for zrprop's
// arguments and output.
#ifndef ZRPROP_LOCALETEXT_H
#define ZRPROP_LOCALETEXT_H

#include <optional>
#include <string>
#include <string_view>

namespace zrprop {

// Takes the user's locale.  The plain C/POSIX locale, which knows ASCII
// only, is read and written as UTF-8, as current scripting runtimes do.
void initText();

// Multibyte text of the locale to UTF-16; none when it holds a byte
// sequence that the locale cannot decode.
std::optional<std::u16string> fromLocale(std::string_view text);

// UTF-16 to multibyte text of the locale.  A character the locale cannot
// encode is written as '?'.
std::string toLocale(std::u16string_view text);

// A property path or value from the command line, in UTF-16; none when it
// is not valid text.  On POSIX the arguments are the locale's text; on
// Windows they come from the wide command line, passed on in UTF-8.
std::optional<std::u16string> fromArgument(std::string_view arg);

// A text made of arguments and file names as the terminal shows it: on
// POSIX the bytes as given, on Windows the UTF-8 in the locale's code page.
std::string toTerminal(const std::string &text);

} // namespace zrprop

#endif
