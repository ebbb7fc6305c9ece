#include "platform/console_message.h"

#include <cstdarg>

#include "platform/console.h"

namespace repoint {

std::string BreakAtSpaces(std::string_view text, int columns) {
  std::string broken(text);
  if (columns <= 0) return broken;
  const std::size_t width = static_cast<std::size_t>(columns);
  std::size_t line_start = 0;
  std::size_t last_space = std::string::npos;
  for (std::size_t i = 0; i < broken.size(); ++i) {
    if (broken[i] == '\n') {
      line_start = i + 1;
      last_space = std::string::npos;
      continue;
    }
    if (broken[i] == ' ') last_space = i;
    // A line is full when it holds `width` characters and more follow on
    // it: the cursor would pass the last column.
    if (i - line_start < width || last_space == std::string::npos) continue;
    broken[last_space] = '\n';
    line_start = last_space + 1;
    last_space = std::string::npos;
  }
  return broken;
}

namespace {

std::string FormatArguments(const char* format, std::va_list arguments) {
  std::va_list measure;
  va_copy(measure, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (length < 0) return std::string();
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, arguments);
  text.pop_back();
  return text;
}

}  // namespace

std::string FormatMessage(const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  std::string text = FormatArguments(format, arguments);
  va_end(arguments);
  return text;
}

void WriteMessage(std::FILE* stream, std::string_view text) {
  // One column short of the width: a character in the last column moves a
  // Windows console's cursor to the next row at once, and the line end
  // after it would leave an empty row; most terminals on POSIX systems wait
  // for the next character. Neither can happen if the last column stays
  // empty.
  const int columns = TerminalColumns(stream);
  const std::string broken = BreakAtSpaces(text, columns > 1 ? columns - 1 : columns);
  std::fputs(broken.c_str(), stream);
}

void PrintMessage(std::FILE* stream, const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  const std::string text = FormatArguments(format, arguments);
  va_end(arguments);
  WriteMessage(stream, text);
}

}  // namespace repoint
