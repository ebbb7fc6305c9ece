// A bounded cache of byte strings by 64-bit key: the records that Get Direct
// and Get Equal read, so that a walk which asks for the same owner record
// again and again (a memo file's pointers into its note file) asks SQLite
// once.
//
// Entries are appended to an arena, each behind an 8-byte header (its
// length and the key's high half); an open-addressing table of 8-byte slots
// (the key's low half and where its entry lies) finds them. The table is
// kept at most two thirds full, growing as entries come (or at once, when a read-ahead
// says how many will), so that a lookup reads a slot and then its entry,
// and a cache that holds a few entries touches a few pages. Memory is taken
// from the system as the cache fills, within a budget of its own and within
// one that every cache of the process shares (cache_budget.h), so that the
// caches of several large files together stay within the process's share.
//
// The owner clears the cache on every write to its file.
#ifndef REPOINT_ENGINE_RECORD_CACHE_H_
#define REPOINT_ENGINE_RECORD_CACHE_H_

#include <cstddef>
#include <cstdint>

#include "engine/cache_budget.h"

namespace wbtrv32 {

class RecordCache {
 public:
  // At most `budget_bytes` of entries and slots, taken from `shared` as the
  // cache grows and given back when it is destroyed.
  RecordCache(std::size_t budget_bytes, CacheBudget& shared = CacheBudget::Process());
  ~RecordCache();
  RecordCache(const RecordCache&) = delete;
  RecordCache& operator=(const RecordCache&) = delete;

  // The value under `key`, or nullptr. Valid until the next Put, Reserve or
  // Clear.
  const std::uint8_t* Find(std::uint64_t key, std::uint32_t* length) const;
  // Keeps `value` under `key`, in place of any value it had. A cache whose
  // memory is spent starts again empty: the entries a reader asks for now
  // are the ones it will ask for next.
  void Put(std::uint64_t key, const std::uint8_t* value, std::uint32_t length);
  // Put, for filling the cache ahead of use: false, and nothing kept, when
  // the memory is spent.
  bool PutIfRoom(std::uint64_t key, const std::uint8_t* value, std::uint32_t length);
  // Empties the cache and sizes its table for `entries` entries, as far as
  // the budgets allow: a read-ahead that is about to fill it.
  void Reserve(std::size_t entries);
  void Clear();

  // The memory the cache holds, entries and slots.
  std::size_t bytes_held() const { return arena_held_ + slot_count_ * sizeof(Slot); }

 private:
  struct Slot {
    std::uint32_t key_low;
    std::uint32_t ref;  // the entry's offset in the arena / kAlign, plus 1; 0: empty
  };
  // An entry: its length, the key's high half, then the value.
  static constexpr std::uint32_t kHeaderSize = 8;
  static constexpr std::uint32_t kAlign = 4;
  static constexpr std::size_t kFirstSlots = 1024;
  // The arena is taken from the budgets in steps of this size.
  static constexpr std::size_t kArenaStep = std::size_t{1} << 20;

  // Stores the entry, making room as `restart` allows; false when the
  // memory is spent.
  bool Store(std::uint64_t key, const std::uint8_t* value, std::uint32_t length, bool restart);
  // Grows the table to `slot_count` slots and places every entry anew;
  // false when the budgets do not allow it.
  bool GrowTable(std::size_t slot_count);
  // Makes `bytes` more of the arena usable; false when the budgets do not
  // allow it.
  bool GrowArena(std::size_t bytes);
  // Places the entry `ref` of the key with halves `low` and `high` in the
  // table `slots`, in place of one of the same key.
  void Place(Slot* slots, std::size_t slot_count, std::uint32_t low, std::uint32_t high,
             std::uint32_t ref);
  // The slot of a table of `slot_count` where a probe for `key` starts.
  static std::size_t Home(std::uint64_t key, std::size_t slot_count);
  // Whether `entries` leave a table of `slot_count` slots quick to search.
  static bool Fits(std::size_t entries, std::size_t slot_count);
  bool Take(std::size_t bytes);
  void Give(std::size_t bytes);

  std::size_t budget_bytes_;
  CacheBudget& shared_;
  // The arena is reserved whole (pages are the system's until written) and
  // charged to the budgets as it is used.
  std::uint8_t* arena_ = nullptr;
  std::size_t arena_held_ = 0;  // charged to the budgets
  std::uint32_t write_offset_ = 0;
  Slot* slots_ = nullptr;
  std::size_t slot_count_ = 0;
  std::size_t entries_ = 0;  // in the table
  // How far from its home any entry lies: a Find looks no further.
  std::size_t probe_limit_ = 0;
};

}  // namespace wbtrv32

#endif  // REPOINT_ENGINE_RECORD_CACHE_H_
