// Unbuffered standard streams: the progress field on standard error must
// land behind text that standard output left without a line end. The C
// library formats each print whole before it writes an unbuffered stream,
// so a print costs one write, not one per byte.
#include <cstdio>

#include "platform/console.h"

namespace repoint {

void MakeStandardStreamsWriteThrough() {
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::setvbuf(stderr, nullptr, _IONBF, 0);
}

}  // namespace repoint
