// Standard streams on Windows: a print is one write, and on a console the
// prints of a moment are one write together.
//
// MinGW's printf hands an unbuffered stream its text one byte at a time,
// and the C runtime makes each byte a call into the system. So both streams
// are given a buffer larger than any one print, and a stream that goes to a
// file or a pipe is flushed as each print ends: a print is one write, out
// before it returns.
//
// A console write is far dearer (a round trip to the console's host), and
// the progress display and the messages of skipped records print thousands
// of times a run; nor can the C runtime's buffer gather them, as some
// runtimes write a console stream out at every line end. So a print to a
// console is kept here instead, in the bytes the runtime's text mode would
// write (each line end preceded by a carriage return), and the kept text
// goes out in one write when the last console write is at least
// kConsoleWriteSpacing old: at once after a quiet spell, else with a later
// print or through held_output_windows.h (the keyboard test of every record,
// and the points where the program may go quiet or end). What is left at
// the C runtime's exit goes out then.
//
// Before a print to one stream, text that the other holds goes out: at most
// one stream holds text at any time, and the text of the two lands in the
// order printed.
//
// The prints are taken where every one of them passes: the program is
// linked with --wrap for the formatted-print entry, fputs, fwrite and fputc
// (see platform/CMakeLists.txt), which sends their calls here; the compiler
// turns many a print of a plain text into fwrite, and of one character into
// fputc. MinGW's formatted print calls fputc for each byte of its text, so
// fputc passes a byte on to a file or pipe as it is, and the print that
// called it flushes.
#include <io.h>
#include <windows.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/console.h"
#include "platform/held_output_windows.h"

namespace {

// Larger than any one print of the program, so that a print is one write.
constexpr std::size_t kStreamBufferBytes = 64 * 1024;

// The least time between two console writes: at most some twenty a second,
// while a progress mark is seen within a blink.
constexpr ULONGLONG kConsoleWriteSpacing = 50;

// Kept text beyond this goes out at once, whatever the time.
constexpr std::size_t kMostHeldBytes = 64 * 1024;

// A standard stream that goes to a console: its handle, and whether a
// write to it has failed.
struct ConsoleStream {
  HANDLE handle = INVALID_HANDLE_VALUE;
  std::atomic<bool> failed{false};
};

ConsoleStream g_console_stdout;
ConsoleStream g_console_stderr;

// The kept text and the stream it belongs to, guarded by g_lock: the
// console-control thread writes it out too, as the process ends
// (WriteHeldOutputUnlessBusy).
SRWLOCK g_lock = SRWLOCK_INIT;
std::FILE* g_holding = nullptr;
std::string g_held;
ULONGLONG g_last_console_write = 0;

// The console that `stream` goes to, or none.
ConsoleStream* ConsoleOf(std::FILE* stream) {
  ConsoleStream* const console = stream == stdout   ? &g_console_stdout
                                 : stream == stderr ? &g_console_stderr
                                                    : nullptr;
  return console != nullptr && console->handle != INVALID_HANDLE_VALUE ? console : nullptr;
}

class Locked {
 public:
  Locked() { AcquireSRWLockExclusive(&g_lock); }
  ~Locked() { ReleaseSRWLockExclusive(&g_lock); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
};

// Under g_lock. A failed write drops the text: the stop that follows a
// stream that cannot be written says so.
void WriteHeldLocked() {
  ConsoleStream* const console = ConsoleOf(g_holding);
  g_holding = nullptr;
  if (console == nullptr || g_held.empty()) return;
  g_last_console_write = GetTickCount64();
  const char* data = g_held.data();
  std::size_t left = g_held.size();
  while (left > 0 && !console->failed) {
    DWORD written = 0;
    if (!WriteFile(console->handle, data, static_cast<DWORD>(left), &written, nullptr) ||
        written == 0) {
      console->failed = true;
    }
    data += written;
    left -= written;
  }
  g_held.clear();
}

void KeepForConsole(std::FILE* stream, const char* text, std::size_t length) {
  const Locked locked;
  if (g_holding != stream) WriteHeldLocked();
  g_holding = stream;
  for (std::size_t i = 0; i < length; ++i) {
    if (text[i] == '\n') g_held.push_back('\r');
    g_held.push_back(text[i]);
  }
  if (g_held.size() >= kMostHeldBytes ||
      GetTickCount64() - g_last_console_write >= kConsoleWriteSpacing) {
    WriteHeldLocked();
  }
}

// Before a print to a stream that is no console: what the other stream
// holds goes out first.
void WriteHeldBefore(std::FILE* stream) {
  if (stream != stdout && stream != stderr) return;
  const Locked locked;
  if (g_holding != nullptr && g_holding != stream) WriteHeldLocked();
}

void FlushIfStandard(std::FILE* stream) {
  if (stream == stdout || stream == stderr) std::fflush(stream);
}

void OpenConsole(std::FILE* stream, ConsoleStream& console) {
  console.handle = repoint::IsTerminal(stream)
                       ? reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)))
                       : INVALID_HANDLE_VALUE;
}

void WriteHeldAtExit() { repoint::WriteHeldOutput(); }

}  // namespace

extern "C" {

int __real___mingw_vfprintf(std::FILE* stream, const char* format, va_list arguments);
int __real_fputs(const char* text, std::FILE* stream);
std::size_t __real_fwrite(const void* data, std::size_t size, std::size_t count, std::FILE* stream);
int __real_fputc(int character, std::FILE* stream);

int __wrap___mingw_vfprintf(std::FILE* stream, const char* format, va_list arguments) {
  if (ConsoleOf(stream) == nullptr) {
    WriteHeldBefore(stream);
    const int written = __real___mingw_vfprintf(stream, format, arguments);
    FlushIfStandard(stream);
    return written;
  }
  // Formatted as the C runtime's print would have: MinGW's own formatter.
  char small[512];
  va_list measure;
  va_copy(measure, arguments);
  const int length = __mingw_vsnprintf(small, sizeof small, format, measure);
  va_end(measure);
  if (length < 0) return length;
  if (static_cast<std::size_t>(length) < sizeof small) {
    KeepForConsole(stream, small, static_cast<std::size_t>(length));
    return length;
  }
  std::string large(static_cast<std::size_t>(length) + 1, '\0');
  __mingw_vsnprintf(large.data(), large.size(), format, arguments);
  KeepForConsole(stream, large.data(), static_cast<std::size_t>(length));
  return length;
}

int __wrap_fputs(const char* text, std::FILE* stream) {
  if (ConsoleOf(stream) == nullptr) {
    WriteHeldBefore(stream);
    const int written = __real_fputs(text, stream);
    FlushIfStandard(stream);
    return written;
  }
  KeepForConsole(stream, text, std::strlen(text));
  return 0;
}

std::size_t __wrap_fwrite(const void* data, std::size_t size, std::size_t count,
                          std::FILE* stream) {
  if (ConsoleOf(stream) == nullptr) {
    WriteHeldBefore(stream);
    const std::size_t written = __real_fwrite(data, size, count, stream);
    FlushIfStandard(stream);
    return written;
  }
  KeepForConsole(stream, static_cast<const char*>(data), size * count);
  return count;
}

int __wrap_fputc(int character, std::FILE* stream) {
  if (ConsoleOf(stream) == nullptr) {
    WriteHeldBefore(stream);
    return __real_fputc(character, stream);
  }
  const char byte = static_cast<char>(character);
  KeepForConsole(stream, &byte, 1);
  return static_cast<unsigned char>(byte);
}

}  // extern "C"

namespace repoint {

void MakeStandardStreamsWriteThrough() {
  std::setvbuf(stdout, nullptr, _IOFBF, kStreamBufferBytes);
  std::setvbuf(stderr, nullptr, _IOFBF, kStreamBufferBytes);
  static const bool opened = [] {
    OpenConsole(stdout, g_console_stdout);
    OpenConsole(stderr, g_console_stderr);
    return std::atexit(WriteHeldAtExit) == 0;
  }();
  static_cast<void>(opened);
}

void WriteHeldOutput() {
  const Locked locked;
  WriteHeldLocked();
}

void WriteHeldOutputUnlessBusy() {
  if (!TryAcquireSRWLockExclusive(&g_lock)) return;
  WriteHeldLocked();
  ReleaseSRWLockExclusive(&g_lock);
}

void WriteHeldOutputIfDue() {
  const Locked locked;
  if (g_holding != nullptr && GetTickCount64() - g_last_console_write >= kConsoleWriteSpacing) {
    WriteHeldLocked();
  }
}

bool ConsoleWriteFailed(std::FILE* stream) {
  const ConsoleStream* const console = ConsoleOf(stream);
  return console != nullptr && console->failed;
}

}  // namespace repoint
