// A bounded cache of byte strings by 64-bit key: the records that Get Direct
// and Get Equal read, so that a walk which asks for the same owner record
// again and again (a memo file's pointers into its note file) asks SQLite
// once. Entries live in a ring of bytes, the newest pushing out the oldest;
// a hash table of slots, each holding its entry's key so that a probe reads
// the ring only on a match, finds them. Memory is taken from the system as
// the cache fills, so a small file costs little.
//
// The owner clears the cache on every write to its file.
#ifndef REPOINT_ENGINE_RECORD_CACHE_H_
#define REPOINT_ENGINE_RECORD_CACHE_H_

#include <cstddef>
#include <cstdint>

namespace wbtrv32 {

class RecordCache {
 public:
  // At most `arena_bytes` of entries and `slot_count` (a power of two)
  // slots, allocated on first use; values longer than a sixteenth of the
  // arena are not kept. The lap counter runs up to `last_lap` (tests pass a
  // small one to see it start again).
  RecordCache(std::size_t arena_bytes, std::size_t slot_count, std::uint32_t last_lap = kLastLap);
  ~RecordCache();
  RecordCache(const RecordCache&) = delete;
  RecordCache& operator=(const RecordCache&) = delete;

  // The value under `key`, or nullptr. Valid until the next Put or Clear.
  const std::uint8_t* Find(std::uint64_t key, std::uint32_t* length) const;
  void Put(std::uint64_t key, const std::uint8_t* value, std::uint32_t length);
  // Put into room that is free, for filling the cache ahead of use: false,
  // and nothing kept, when the entry would push out another (the arena is
  // full, or the slots it may take are).
  bool PutIfRoom(std::uint64_t key, const std::uint8_t* value, std::uint32_t length);
  void Clear();

 private:
  struct Slot {  // 16 bytes: four to a cache line, none across two
    std::uint64_t key;
    std::uint32_t offset;  // of the entry: length, value
    std::uint32_t lap;     // 0: empty
  };
  static constexpr std::uint32_t kHeaderSize = 8;
  // The lap counter's last value: a host that clears the cache at every
  // write (a long-running one) would bring a 32-bit counter round to the lap
  // of a slot written billions of laps before, and find a stale entry. The
  // counter starts again from 1 with every slot emptied instead.
  static constexpr std::uint32_t kLastLap = 0xFFFFFFF0;

  bool Live(const Slot& slot) const;
  bool Store(std::uint64_t key, const std::uint8_t* value, std::uint32_t length, bool push_out);
  // Moves the lap counter on by `laps`, or, past last_lap_, empties every
  // slot and starts it again.
  void AdvanceLap(std::uint32_t laps);

  std::size_t arena_bytes_;
  std::size_t slot_count_;
  // Zeroed pages from the system (AllocateTable), untouched until written.
  std::uint8_t* arena_ = nullptr;
  Slot* slots_ = nullptr;
  std::uint32_t last_lap_;
  std::uint32_t lap_ = 1;  // how often the ring was begun anew
  std::uint32_t write_offset_ = 0;
  // How far from its home any live entry lies: a Find looks no further.
  std::size_t probe_limit_ = 0;
  bool used_ = false;  // since the last Clear
};

}  // namespace wbtrv32

#endif  // REPOINT_ENGINE_RECORD_CACHE_H_
