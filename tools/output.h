// output.h - zrprop's standard output, whose failures are not lost: the
// first failed write is kept, and the run ends with its reason.
#ifndef ZRPROP_OUTPUT_H
#define ZRPROP_OUTPUT_H

#include <optional>
#include <string>
#include <string_view>

namespace zrprop {

// Makes a closed pipe a failed write instead of the end of the process.
void initOutput();
// Bytes as they are.
void writeOut(std::string_view bytes);
// A line of text in the locale's encoding.
void printLine(const std::u16string &line);
// Standard output without the text mode's line-end translation (Windows),
// for files and NUL-separated records.
void binaryOut();
// Flushes; the reason when a write failed (a full disk, a closed pipe).
std::optional<std::string> outputFailure();

} // namespace zrprop

#endif
