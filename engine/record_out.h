// Where a read of a record puts it, and what it tells of it.
#ifndef REPOINT_ENGINE_RECORD_OUT_H_
#define REPOINT_ENGINE_RECORD_OUT_H_

#include <cstdint>

namespace wbtrv32 {

// A read's destination and result.
struct RecordOut {
  void* buffer = nullptr;
  std::uint32_t capacity = 0;
  std::int64_t position = 0;  // out
  std::uint32_t length = 0;   // out
};

}  // namespace wbtrv32

#endif  // REPOINT_ENGINE_RECORD_OUT_H_
