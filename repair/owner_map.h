// The owners of a plan's memo records, read from both note files whole: each
// note file is walked once in physical order, and each note of the old file
// is matched by its key value with the note of the new file that has it, so
// that a memo record's new pointer is found in memory rather than by three
// requests (Get Direct, Get Equal, Get Position) for each memo record. A
// note file far larger than the record manager's caches answers those
// requests with a page read each; walked once, it reads each page once.
//
// The map answers only what the requests would answer alike: the key value
// that Get Direct at a position gives in the key buffer (the record's
// segments, concatenated), and the one note of the new file whose value has
// the same bytes. A value that two notes of the new file share, a key of
// which a record is too short to hold every segment, or a file the walk
// cannot finish leave the decision to the requests: the map is not read,
// or has no answer for that position, and the memo record is repaired one
// request after another, where any failure is reported as it always was.
// repair/owner_map_read.h reads the note files into it.
#ifndef REPOINT_REPAIR_OWNER_MAP_H_
#define REPOINT_REPAIR_OWNER_MAP_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace repoint {

class OwnerMap {
 public:
  // The memory that the two files' notes may take while they are read:
  // 2,000,000 notes in each note file with a 4-byte key take 32 MiB. A map
  // that would take more is not read; the plan then looks owners up in
  // batches (repair/lookup_batch.h). Once sealed, the map keeps 16 bytes or
  // less for each note of the old file.
  static constexpr std::size_t kMaxBytes = std::size_t{64} << 20;

  // Notes matched on a key of `key_length` bytes; at most `max_bytes` of
  // positions and key values in both files together.
  explicit OwnerMap(std::size_t key_length, std::size_t max_bytes = kMaxBytes);

  // Adds a note of the old or of the new note file. False when the map would
  // pass its budget, or the memory is not there.
  bool AddOld(std::uint32_t position, const unsigned char* key);
  bool AddNew(std::uint32_t position, const unsigned char* key);
  // Matches the notes added and keeps, for each position of the old file,
  // the position in the new file of the one note with the same value, and
  // nothing else. False when a position of the old note file came twice, or
  // the memory is not there: the map must not be used.
  bool Seal();
  // Frees the map's memory.
  void Clear();

  // After Seal: sets `*new_position` to the position in the new note file
  // of the owner at `old_position` in the old one. False when the map has
  // none: no note there, or none with its value in the new file, or more
  // than one.
  bool NewPosition(std::uint32_t old_position, std::uint32_t* new_position) const;

 private:
  bool Add(std::vector<std::uint32_t>& positions, std::vector<unsigned char>& keys,
           std::uint32_t position, const unsigned char* key);
  // Fills the table with the pairs (old position, new position) of `pairs`.
  void Fill(const std::vector<std::uint64_t>& pairs);

  const std::size_t key_length_;
  const std::size_t max_entries_;
  // While the files are read: each file's notes, positions and key values
  // of key_length_ bytes each, side by side.
  std::vector<std::uint32_t> old_positions_;
  std::vector<unsigned char> old_keys_;
  std::vector<std::uint32_t> new_positions_;
  std::vector<unsigned char> new_keys_;
  // Once sealed: an open-addressing table of old position (high 32 bits)
  // and new position (low 32 bits); kEmpty marks a free slot, and the one
  // pair that reads as kEmpty is kept aside.
  static constexpr std::uint64_t kEmpty = ~std::uint64_t{0};
  std::vector<std::uint64_t> table_;
  int shift_ = 64;  // Slot's: the table holds 2^(64 - shift_) slots
  bool has_empty_pair_ = false;
};

}  // namespace repoint

#endif  // REPOINT_REPAIR_OWNER_MAP_H_
