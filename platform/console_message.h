// Messages of the program's own, as against the classic texts, which are
// written as they stand. A terminal narrower than a sentence breaks it
// wherever its width ends, inside a word; so on a terminal a message of our
// own is broken at spaces to the terminal's width first. In a file or a
// pipe it is written unchanged.
#ifndef REPOINT_PLATFORM_CONSOLE_MESSAGE_H_
#define REPOINT_PLATFORM_CONSOLE_MESSAGE_H_

#include <cstdio>
#include <string>
#include <string_view>

namespace repoint {

// `text` with a line end in place of each space after which the next word
// would pass `columns`; a word longer than a line stands alone on its own.
// The line ends already in `text` start a new line. 0 columns: unchanged.
std::string BreakAtSpaces(std::string_view text, int columns);

// Formats a message of our own, breaks it at spaces when `stream` is a
// terminal, and writes it in one piece.
void PrintMessage(std::FILE* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace repoint

#endif  // REPOINT_PLATFORM_CONSOLE_MESSAGE_H_
