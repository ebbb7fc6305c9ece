#include "engine/record_cache.h"

#include <cstring>
#if !defined(__GNUC__) && (defined(_M_X64) || defined(_M_IX86))
#include <xmmintrin.h>
#endif

#include "engine/os_file.h"

namespace wbtrv32 {
namespace {

// Slots a Put may take, from the key's home on: past them it pushes out
// the entry at home, so that a cache in use stays quick to search.
constexpr std::size_t kPutProbes = 8;
// ...and PutIfRoom, which must find room for every record of a file read
// ahead (or the cache cannot answer "not found" itself). With linear
// probing, 400,000 keys in 1M slots left some records out after 16 slots.
constexpr std::size_t kRoomProbes = 64;

// MurmurHash3's finalizer: positions are multiples of 4 and cluster, so
// every bit of the key must reach the low bits of the slot number.
std::size_t Hash(std::uint64_t key) {
  key ^= key >> 33;
  key *= 0xff51afd7ed558ccdULL;
  key ^= key >> 33;
  key *= 0xc4ceb9fe1a85ec53ULL;
  key ^= key >> 33;
  return static_cast<std::size_t>(key);
}

}  // namespace

RecordCache::RecordCache(std::size_t arena_bytes, std::size_t slot_count, std::uint32_t last_lap)
    : arena_bytes_(arena_bytes), slot_count_(slot_count), last_lap_(last_lap) {}

RecordCache::~RecordCache() {
  FreeTable(arena_, arena_bytes_);
  FreeTable(slots_, slot_count_ * sizeof(Slot));
}

bool RecordCache::Live(const Slot& slot) const {
  // Written in this lap, or in the last one past where this lap has come.
  return slot.lap == lap_ || (slot.lap + 1 == lap_ && slot.offset >= write_offset_);
}

const std::uint8_t* RecordCache::Find(std::uint64_t key, std::uint32_t* length) const {
  if (slots_ == nullptr) return nullptr;
  const std::size_t home = Hash(key);
  for (std::size_t probe = 0; probe < probe_limit_; ++probe) {
    const Slot& slot = slots_[(home + probe) & (slot_count_ - 1)];
    if (slot.lap == 0) return nullptr;  // never used: the key was never put past it
    if (slot.key != key || !Live(slot)) continue;
    const std::uint8_t* entry = arena_ + slot.offset;
    // An entry of a note and its key spans two cache lines as often as not:
    // both misses at once rather than one after the other.
#if defined(__GNUC__)
    __builtin_prefetch(entry + 64);
#elif defined(_M_X64) || defined(_M_IX86)
    _mm_prefetch(reinterpret_cast<const char*>(entry + 64), _MM_HINT_T0);
#endif
    std::memcpy(length, entry, 4);
    return entry + kHeaderSize;
  }
  return nullptr;
}

void RecordCache::Put(std::uint64_t key, const std::uint8_t* value, std::uint32_t length) {
  Store(key, value, length, true);
}

bool RecordCache::PutIfRoom(std::uint64_t key, const std::uint8_t* value, std::uint32_t length) {
  return Store(key, value, length, false);
}

bool RecordCache::Store(std::uint64_t key, const std::uint8_t* value, std::uint32_t length,
                        bool push_out) {
  const std::uint32_t size = kHeaderSize + ((length + 7) & ~7u);
  if (size > arena_bytes_ / 16) return false;
  if (slots_ == nullptr) {
    if (arena_ == nullptr) arena_ = static_cast<std::uint8_t*>(AllocateTable(arena_bytes_));
    if (arena_ == nullptr) return false;  // no memory: the cache stays empty
    slots_ = static_cast<Slot*>(AllocateTable(slot_count_ * sizeof(Slot)));
    if (slots_ == nullptr) return false;
  }
  if (write_offset_ + size > arena_bytes_) {
    // A new lap pushes out the oldest entries.
    if (!push_out) return false;
    AdvanceLap(1);
    write_offset_ = 0;
  }
  // The first of the probed slots that is free, stale or this key's.
  const std::size_t home = Hash(key);
  const std::size_t probes = push_out ? kPutProbes : kRoomProbes;
  Slot* target = nullptr;
  std::size_t probe = 0;
  for (; probe < probes; ++probe) {
    Slot& slot = slots_[(home + probe) & (slot_count_ - 1)];
    if (slot.lap == 0 || !Live(slot) || (push_out && slot.key == key)) {
      target = &slot;
      break;
    }
  }
  if (target == nullptr) {
    if (!push_out) return false;
    target = &slots_[home & (slot_count_ - 1)];
    probe = 0;
  }
  if (probe >= probe_limit_) probe_limit_ = probe + 1;
  std::uint8_t* entry = arena_ + write_offset_;
  std::memcpy(entry, &length, 4);
  std::memcpy(entry + kHeaderSize, value, length);
  *target = Slot{key, write_offset_, lap_};
  write_offset_ += size;
  used_ = true;
  return true;
}

void RecordCache::Clear() {
  if (!used_) return;
  used_ = false;
  AdvanceLap(2);  // every slot is then at least two laps old
  write_offset_ = 0;
  probe_limit_ = 0;
}

void RecordCache::AdvanceLap(std::uint32_t laps) {
  if (lap_ <= last_lap_ - laps) {
    lap_ += laps;
    return;
  }
  // Rare (after some two billion laps): every page of the slots is touched.
  if (slots_ != nullptr) std::memset(static_cast<void*>(slots_), 0, slot_count_ * sizeof(Slot));
  lap_ = 1;
  probe_limit_ = 0;
}

}  // namespace wbtrv32
