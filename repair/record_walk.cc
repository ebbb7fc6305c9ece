/*
 * Step points the slot's control block at the walk's buffer and the table's key buffer, issues
 * Step First or Step Next, and on success asks CurrentPosition for the fetched record's position
 * into position_.
 */
#include "repair/record_walk.h"

#include "engine/wbtrv32.h"
#include "repair/record_position.h"

namespace repoint {

RecordWalk::RecordWalk(FileTable& table, const GuardedCall& call, int slot, unsigned char* buffer)
    : table_(table), call_(call), slot_(slot), buffer_(buffer) {}

std::int32_t RecordWalk::Step(bool first) {
  FileControlBlock& block = table_[slot_];
  block.data_buffer = buffer_;
  // Reset before every step, because the step leaves the record's own length here, which length()
  // then reads.
  block.data_length = kRecordBufferSize;
  block.key_buffer = table_.key_buffer;
  block.key_number = 0;
  block.operation = first ? WBT_OP_STEP_FIRST : WBT_OP_STEP_NEXT;
  const std::int32_t status = call_(block);
  // On a failed step, such as 9 past the last record, position_ keeps the previous record's value.
  if (status != WBT_STATUS_SUCCESS) return status;
  return CurrentPosition(table_, call_, slot_, &position_);
}

}  // namespace repoint
