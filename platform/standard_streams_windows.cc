// Standard streams on Windows, written through a print at a time.
//
// MinGW's printf hands an unbuffered stream its text one byte at a time,
// and the C runtime makes each byte a call into the system: on a console
// that is one console write per byte. So both streams are given a buffer,
// and every print to them is flushed as it ends: a print is one write, it
// is out before it returns, and the text of the two streams still lands in
// the order printed.
//
// The flush is added where every print passes: the program is linked with
// --wrap for the formatted-print entry and for fputs (see
// platform/CMakeLists.txt), which sends their calls here.
#include <cstdarg>
#include <cstdio>

#include "platform/console.h"

namespace {

// Larger than any one print of the program, so that a print is one write.
constexpr std::size_t kStreamBufferBytes = 64 * 1024;

void FlushIfStandard(std::FILE* stream) {
  if (stream == stdout || stream == stderr) std::fflush(stream);
}

}  // namespace

extern "C" {

int __real___mingw_vfprintf(std::FILE* stream, const char* format, va_list arguments);
int __real_fputs(const char* text, std::FILE* stream);

int __wrap___mingw_vfprintf(std::FILE* stream, const char* format, va_list arguments) {
  const int written = __real___mingw_vfprintf(stream, format, arguments);
  FlushIfStandard(stream);
  return written;
}

int __wrap_fputs(const char* text, std::FILE* stream) {
  const int written = __real_fputs(text, stream);
  FlushIfStandard(stream);
  return written;
}

}  // extern "C"

namespace repoint {

void MakeStandardStreamsWriteThrough() {
  std::setvbuf(stdout, nullptr, _IOFBF, kStreamBufferBytes);
  std::setvbuf(stderr, nullptr, _IOFBF, kStreamBufferBytes);
}

}  // namespace repoint
