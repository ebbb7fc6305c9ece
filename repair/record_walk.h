// A walk over the records of one slot in physical order, Step First then
// Step Next, each record read whole into a buffer and its position asked.
#ifndef REPOINT_REPAIR_RECORD_WALK_H_
#define REPOINT_REPAIR_RECORD_WALK_H_

#include <cstdint>

#include "btrieve/file_table.h"
#include "btrieve/guarded_call.h"

namespace repoint {

class RecordWalk {
 public:
  // `buffer` holds kRecordBufferSize bytes.
  RecordWalk(FileTable& table, const GuardedCall& call, int slot, unsigned char* buffer);

  // Status of the step (or of the Get Position after it); on 0 the record
  // is in the buffer and current in the slot, its data length as the step
  // returned it. 9 past the last record.
  std::int32_t First() { return Step(true); }
  std::int32_t Next() { return Step(false); }

  unsigned char* record() const { return buffer_; }
  std::uint16_t length() const { return table_[slot_].data_length; }
  std::uint32_t position() const { return position_; }

 private:
  std::int32_t Step(bool first);

  FileTable& table_;
  const GuardedCall& call_;
  const int slot_;
  unsigned char* const buffer_;
  std::uint32_t position_ = 0;
};

}  // namespace repoint

#endif  // REPOINT_REPAIR_RECORD_WALK_H_
