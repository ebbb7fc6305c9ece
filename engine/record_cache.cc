#include "engine/record_cache.h"

#include <cstring>

#include "engine/os_file.h"

namespace wbtrv32 {
namespace {

constexpr std::size_t kProbes = 8;

// MurmurHash3's finalizer: positions are multiples of 4 and cluster, so
// every bit of the key must reach the low bits of the slot number.
std::size_t Hash(std::uint32_t key) {
  key ^= key >> 16;
  key *= 0x85ebca6b;
  key ^= key >> 13;
  key *= 0xc2b2ae35;
  key ^= key >> 16;
  return key;
}

}  // namespace

RecordCache::RecordCache(std::size_t arena_bytes, std::size_t slot_count)
    : arena_bytes_(arena_bytes), slot_count_(slot_count) {}

RecordCache::~RecordCache() {
  FreeTable(arena_, arena_bytes_);
  FreeTable(slots_, slot_count_ * sizeof(Slot));
}

bool RecordCache::Live(const Slot& slot) const {
  // Written in this lap, or in the last one past where this lap has come.
  return slot.lap == lap_ || (slot.lap + 1 == lap_ && slot.offset >= write_offset_);
}

const std::uint8_t* RecordCache::Find(std::uint32_t key, std::uint32_t* length) const {
  if (slots_ == nullptr) return nullptr;
  const std::size_t home = Hash(key);
  for (std::size_t probe = 0; probe < kProbes; ++probe) {
    const Slot& slot = slots_[(home + probe) & (slot_count_ - 1)];
    if (slot.lap == 0) return nullptr;  // never used: the key was never put past it
    if (slot.key != key || !Live(slot)) continue;
    const std::uint8_t* entry = arena_ + slot.offset;
    // An entry of a note and its key spans two cache lines as often as not:
    // both misses at once rather than one after the other.
    __builtin_prefetch(entry + 64);
    std::memcpy(length, entry, 4);
    return entry + kHeaderSize;
  }
  return nullptr;
}

void RecordCache::Put(std::uint32_t key, const std::uint8_t* value, std::uint32_t length) {
  Store(key, value, length, true);
}

bool RecordCache::PutIfRoom(std::uint32_t key, const std::uint8_t* value, std::uint32_t length) {
  return Store(key, value, length, false);
}

bool RecordCache::Store(std::uint32_t key, const std::uint8_t* value, std::uint32_t length,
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
    ++lap_;
    write_offset_ = 0;
  }
  // The first of the probed slots that is free, stale or this key's.
  const std::size_t home = Hash(key);
  Slot* target = nullptr;
  for (std::size_t probe = 0; probe < kProbes && target == nullptr; ++probe) {
    Slot& slot = slots_[(home + probe) & (slot_count_ - 1)];
    if (slot.lap == 0 || !Live(slot) || (push_out && slot.key == key)) target = &slot;
  }
  if (target == nullptr) {
    if (!push_out) return false;
    target = &slots_[home & (slot_count_ - 1)];
  }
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
  lap_ += 2;  // every slot is then at least two laps old
  write_offset_ = 0;
}

}  // namespace wbtrv32
