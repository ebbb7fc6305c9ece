// The position of a slot's current record, asked without disturbing what
// the walk relies on in that slot: its data buffer and the length that the
// last step returned.
#ifndef REPOINT_REPAIR_RECORD_POSITION_H_
#define REPOINT_REPAIR_RECORD_POSITION_H_

#include <cstdint>

#include "btrieve/file_table.h"
#include "btrieve/guarded_call.h"
#include "engine/byte_order.h"
#include "engine/wbtrv32.h"

namespace repoint {

// Get Position on `slot` into `*position` (the 4 bytes read little-endian,
// so that positions compare in their order). Returns the status.
inline std::int32_t CurrentPosition(FileTable& table, const GuardedCall& call, int slot,
                                    std::uint32_t* position) {
  FileControlBlock& block = table[slot];
  void* const data_buffer = block.data_buffer;
  const std::uint16_t data_length = block.data_length;
  unsigned char bytes[4];
  block.data_buffer = bytes;
  block.data_length = sizeof bytes;
  block.operation = WBT_OP_GET_POSITION;
  const std::int32_t status = call(block);
  block.data_buffer = data_buffer;
  block.data_length = data_length;
  *position = wbtrv32::LoadLe32(bytes);
  return status;
}

}  // namespace repoint

#endif  // REPOINT_REPAIR_RECORD_POSITION_H_
