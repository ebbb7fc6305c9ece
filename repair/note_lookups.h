// The requests on the note files (slots 1 and 2) that find a memo record's
// owner: the repair pass makes them to repair, and the check of a journal's
// entries makes them again to confirm what an entry says.
#ifndef REPOINT_REPAIR_NOTE_LOOKUPS_H_
#define REPOINT_REPAIR_NOTE_LOOKUPS_H_

#include <cstdint>

#include "btrieve/file_table.h"
#include "btrieve/guarded_call.h"

namespace repoint {

class NoteLookups {
 public:
  // `data_record` is a record buffer of kRecordBufferSize bytes; notes are
  // matched on `key_number` in both note files.
  NoteLookups(FileTable& table, const GuardedCall& call, unsigned char* data_record,
              std::int32_t key_number)
      : table_(table), call_(call), data_record_(data_record), key_number_(key_number) {}

  // Reads a note of `slot` with `operation` on the key, into the data
  // record buffer; the key value travels in the key buffer. Returns the
  // status.
  std::int32_t LookUp(int slot, std::uint16_t operation);
  // Whether a record of `slot` stands at `position` (4 bytes), by Get
  // Direct into the data record buffer; the key buffer is left changed.
  bool RecordAt(int slot, const unsigned char* position);
  // Get Position on `slot` into `position` (4 bytes). Returns the status.
  std::int32_t Position(int slot, unsigned char* position);
  // Whether another note of the old note file has the owner's value, which
  // is in the key buffer: sets `*shared`. Returns 0, or the status of a
  // request that failed. The key buffer is left changed.
  std::int32_t OldKeyValueShared(bool* shared);
  // After Get Equal found the first note with a value in `slot`, at
  // position `first`: whether another note there has the same value. Sets
  // `*shared`; returns 0, or the status of a request that failed.
  std::int32_t KeyValueShared(int slot, const unsigned char* first, bool* shared);

 private:
  FileTable& table_;
  const GuardedCall& call_;
  unsigned char* const data_record_;
  const std::int32_t key_number_;
};

}  // namespace repoint

#endif  // REPOINT_REPAIR_NOTE_LOOKUPS_H_
