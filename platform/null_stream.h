// A stream that takes whatever is written to it and keeps none of it: the
// system's null device.
#ifndef REPOINT_PLATFORM_NULL_STREAM_H_
#define REPOINT_PLATFORM_NULL_STREAM_H_

#include <cstdio>
#include <memory>

namespace repoint {

struct StreamCloser {
  void operator()(std::FILE* stream) const { std::fclose(stream); }
};
using OwnedStream = std::unique_ptr<std::FILE, StreamCloser>;

// The null device opened for writing; empty when it cannot be opened.
OwnedStream OpenNullStream();

}  // namespace repoint

#endif  // REPOINT_PLATFORM_NULL_STREAM_H_
