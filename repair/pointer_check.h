// What a journal entry says, checked against the note files before it
// changes the memo file: a journal is read from the disk, where it may have
// been edited, its digest recomputed, and it must not be able to write a
// pointer or a record that the repair would not have.
#ifndef REPOINT_REPAIR_POINTER_CHECK_H_
#define REPOINT_REPAIR_POINTER_CHECK_H_

#include <cstdint>

#include "btrieve/file_table.h"
#include "btrieve/guarded_call.h"
#include "repair/note_lookups.h"

namespace repoint {

class PointerCheck {
 public:
  // Slots 1 and 2 of `table` are open on the old and the new note file;
  // `data_record` is a record buffer of kRecordBufferSize bytes; the note
  // files are matched on `key_number`, as the repair matched them, and
  // where the key allows duplicates (as the note files' Stats say) a value
  // is checked to be one note's.
  PointerCheck(FileTable& table, const GuardedCall& call, unsigned char* data_record,
               std::int32_t key_number, bool old_key_allows_duplicates,
               bool new_key_allows_duplicates)
      : table_(table),
        data_record_(data_record),
        notes_(table, call, data_record, key_number),
        old_key_allows_duplicates_(old_key_allows_duplicates),
        new_key_allows_duplicates_(new_key_allows_duplicates) {}

  // Whether the repair turns `old_pointer` into `new_pointer`: the note at
  // the old pointer in the old note file has a key value that no other note
  // there has, and that leads in the new note file to the note at the new
  // pointer, and to no other.
  bool Repoints(const unsigned char* old_pointer, const unsigned char* new_pointer);

  // Whether no note stands at `pointer` in the old note file, the one cause
  // for which the repair purges a memo record.
  bool OwnerMissing(const unsigned char* pointer);

 private:
  FileTable& table_;
  unsigned char* const data_record_;
  NoteLookups notes_;
  const bool old_key_allows_duplicates_;
  const bool new_key_allows_duplicates_;
};

}  // namespace repoint

#endif  // REPOINT_REPAIR_POINTER_CHECK_H_
