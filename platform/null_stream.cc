/*
 * Opens the platform's null device for writing, as a stream its owner closes.
 */
#include "platform/null_stream.h"

namespace repoint {

OwnedStream OpenNullStream() {
#ifdef _WIN32
  constexpr char kNullDevice[] = "NUL";
#else
  constexpr char kNullDevice[] = "/dev/null";
#endif
  return OwnedStream(std::fopen(kNullDevice, "w"));
}

}  // namespace repoint
