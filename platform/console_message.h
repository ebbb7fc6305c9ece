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

// A message formatted as printf would, for one that is said in parts: the
// parts are joined before it is broken, so that a break never falls where
// one part ends and the next begins.
std::string FormatMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes a message of our own in one piece, broken at spaces when `stream`
// is a terminal, so that its lines leave the terminal's last column empty.
void WriteMessage(std::FILE* stream, std::string_view text);

// Formats a message of our own and writes it as WriteMessage does.
void PrintMessage(std::FILE* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace repoint

#endif  // REPOINT_PLATFORM_CONSOLE_MESSAGE_H_
