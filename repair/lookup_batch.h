// A batch of memo records whose owners are looked up together, in the order
// that the note files keep them rather than in the memo file's.
//
// A memo file lists its records in the order they were written, and their
// owners in no order at all: asked in that order, a note file larger than
// the record manager's caches answers nearly every lookup with a page read
// from the disk, for one record of it. Asked for a batch's owners by rising
// position, the old note file is read page after page, each page once for
// all the batch's owners on it; asked for their key values in the key's
// order, so is the index of the new one, and, where it was rebuilt in the
// order of that key, its records too. The requests are the memo records'
// own, each made once; only their order differs.
//
// The lookups are made unreported (GuardedCall::Unreported): a memo record
// whose lookups did not all succeed is repaired again in its turn, one
// request after another, where each failure is reported as it always was.
#ifndef REPOINT_REPAIR_LOOKUP_BATCH_H_
#define REPOINT_REPAIR_LOOKUP_BATCH_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "btrieve/file_table.h"
#include "btrieve/key_definition.h"
#include "repair/memo_changes.h"
#include "repair/note_lookups.h"
#include "repair/record_turn.h"

namespace repoint {

class LookupBatch {
 public:
  // Memory that a batch takes at most for its records' pointers, positions
  // and key values: some 450,000 memo records with a short key, so that a
  // note file of 2,000,000 notes (some 80,000 pages) has several owners on
  // each of its pages. A batch is taken while the plan reads, before the
  // memo file is written, so it stays below the peak of the changes' page
  // cache (20,000,000 memos: 122 s of planning against 160 s with a quarter
  // of it, and the same peak; twice as much saved 6% more and raised the
  // peak by 6 MiB).
  static constexpr std::size_t kMaxBytes = std::size_t{24} << 20;
  // The memo records kept whole, when purging, at most.
  static constexpr std::size_t kMaxRecordBytes = std::size_t{16} << 20;
  // Records read, or owners looked up, between two looks for a waiting key:
  // well under a second's work even on a slow disk.
  static constexpr std::size_t kKeyPollRecords = 256;

  // Whether owners on a key of `segments` can be looked up in batches: the
  // key is known and its value fits the key buffer.
  static bool Fits(const std::vector<KeySegment>& segments);
  // The length of a value on the key of `segments`.
  static std::size_t KeyLength(const std::vector<KeySegment>& segments);

  // Owners' values on the key of `segments` carry from one note file to the
  // other in the key buffer; `keep_records`: each memo record is kept
  // whole, for a purge to write into the journal. A batch holds at most
  // `max_records` memo records, or, when 0, as many as kMaxBytes allows.
  LookupBatch(const std::vector<KeySegment>& segments, bool keep_records,
              std::size_t max_records = 0);

  // Takes the batch's memory, all of it at once, so that nothing is
  // allocated while it is filled. False when the memory is not there: the
  // pass then makes its requests one after another, as it always could.
  bool Reserve();
  void Clear();
  // Adds the memo record `record` of `length` bytes at `position`.
  void Add(const unsigned char* record, std::uint16_t length, std::uint32_t position);
  bool full() const;
  std::size_t size() const { return memos_.size(); }

  // Looks up the owners of every memo record added, with `lookups`, whose
  // calls are unreported, through the key buffer of `table`. A key waiting
  // on `turn` ends the lookups early: the records left are then decided one
  // by one in their turns, as any whose lookups failed.
  void LookUpOwners(NoteLookups& lookups, FileTable& table, RecordTurn& turn);

  // What the decision on memo record `index` needs of it.
  const MemoRecordAhead& ahead(std::size_t index) const { return memos_[index].ahead; }
  // Puts memo record `index` back into `record_buffer`: its pointer, or,
  // when records are kept, the whole record.
  void Restore(std::size_t index, unsigned char* record_buffer) const;
  // Its owner's position in the new note file, when every lookup of it
  // succeeded; null otherwise.
  const unsigned char* new_pointer(std::size_t index) const {
    return memos_[index].found ? memos_[index].new_pointer : nullptr;
  }

 private:
  struct Memo {
    MemoRecordAhead ahead;
    unsigned char old_pointer[4] = {};
    unsigned char new_pointer[4] = {};
    bool found = false;
    std::size_t record_offset = 0;
  };

  // Writes the key value `key` as bytes whose order is the key's: integers
  // are stored little-endian, so their bytes go in reverse, a signed one's
  // sign bit flipped. Strings keep their bytes; their order is the index's
  // but for a case-insensitive key, where it is close enough, as it only
  // decides which lookup comes first.
  void SortableKey(const unsigned char* key, unsigned char* sortable) const;

  const std::vector<KeySegment> segments_;
  const std::size_t key_length_;
  const bool keep_records_;
  const std::size_t max_records_;
  std::vector<Memo> memos_;
  std::vector<unsigned char> records_;
  // Each owner's key value as the key buffer carries it, and as SortableKey
  // writes it: key_length_ bytes each, for each memo record.
  std::vector<unsigned char> keys_;
  std::vector<unsigned char> sortable_keys_;
  std::vector<std::uint32_t> order_;
};

}  // namespace repoint

#endif  // REPOINT_REPAIR_LOOKUP_BATCH_H_
