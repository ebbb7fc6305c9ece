#include "engine/record_cache.h"

#include <algorithm>
#include <cstring>
#if !defined(__GNUC__) && (defined(_M_X64) || defined(_M_IX86))
#include <xmmintrin.h>
#endif

#include "engine/os_file.h"

namespace wbtrv32 {
namespace {

// MurmurHash3's finalizer: positions are multiples of 4 and cluster, so
// every bit of the key must reach the low bits of the slot number.
std::uint64_t Hash(std::uint64_t key) {
  key ^= key >> 33;
  key *= 0xff51afd7ed558ccdULL;
  key ^= key >> 33;
  key *= 0xc4ceb9fe1a85ec53ULL;
  key ^= key >> 33;
  return key;
}

std::uint32_t Load32(const std::uint8_t* bytes) {
  std::uint32_t value;
  std::memcpy(&value, bytes, 4);
  return value;
}

void Prefetch(const std::uint8_t* address) {
#if defined(__GNUC__)
  __builtin_prefetch(address);
#elif defined(_M_X64) || defined(_M_IX86)
  _mm_prefetch(reinterpret_cast<const char*>(address), _MM_HINT_T0);
#endif
}

}  // namespace

RecordCache::RecordCache(std::size_t budget_bytes, CacheBudget& shared)
    : budget_bytes_(budget_bytes), shared_(shared) {}

RecordCache::~RecordCache() {
  FreeTable(arena_, budget_bytes_);
  FreeTable(slots_, slot_count_ * sizeof(Slot));
  Give(bytes_held());
}

bool RecordCache::Take(std::size_t bytes) {
  if (bytes_held() + bytes > budget_bytes_) return false;
  return shared_.Take(bytes);
}

void RecordCache::Give(std::size_t bytes) { shared_.Give(bytes); }

std::size_t RecordCache::Home(std::uint64_t key, std::size_t slot_count) {
  // The hash's high half, scaled to the table: any number of slots.
  return static_cast<std::size_t>((Hash(key) >> 32) * slot_count >> 32);
}

const std::uint8_t* RecordCache::Find(std::uint64_t key, std::uint32_t* length) const {
  if (entries_ == 0) return nullptr;
  const std::uint32_t low = static_cast<std::uint32_t>(key);
  const std::uint32_t high = static_cast<std::uint32_t>(key >> 32);
  std::size_t index = Home(key, slot_count_);
  for (std::size_t probe = 0; probe < probe_limit_; ++probe) {
    const Slot& slot = slots_[index];
    if (++index == slot_count_) index = 0;
    if (slot.ref == 0) return nullptr;  // the key was never placed past it
    if (slot.key_low != low) continue;
    const std::uint8_t* entry = arena_ + std::size_t{slot.ref - 1} * kAlign;
    // An entry of a note and its key spans two cache lines as often as not:
    // both misses at once rather than one after the other.
    Prefetch(entry + 64);
    if (Load32(entry + 4) != high) continue;
    *length = Load32(entry);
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
                        bool restart) {
  const std::size_t size =
      (kHeaderSize + std::size_t{length} + kAlign - 1) & ~std::size_t{kAlign - 1};
  if (size > budget_bytes_ / 16) return false;
  for (int attempt = 0;; ++attempt) {
    const bool has_room =
        (write_offset_ + size <= arena_held_ || GrowArena(write_offset_ + size - arena_held_)) &&
        (Fits(entries_ + 1, slot_count_) ||
         GrowTable(slot_count_ == 0 ? kFirstSlots : 2 * slot_count_));
    if (has_room) break;
    if (!restart || attempt > 0 || entries_ == 0) return false;
    Clear();
  }
  std::uint8_t* entry = arena_ + write_offset_;
  const std::uint32_t low = static_cast<std::uint32_t>(key);
  const std::uint32_t high = static_cast<std::uint32_t>(key >> 32);
  std::memcpy(entry, &length, 4);
  std::memcpy(entry + 4, &high, 4);
  if (length > 0) std::memcpy(entry + kHeaderSize, value, length);
  Place(slots_, slot_count_, low, high, write_offset_ / kAlign + 1);
  write_offset_ += static_cast<std::uint32_t>(size);
  return true;
}

void RecordCache::Place(Slot* slots, std::size_t slot_count, std::uint32_t low, std::uint32_t high,
                        std::uint32_t ref) {
  const std::uint64_t key = std::uint64_t{high} << 32 | low;
  std::size_t index = Home(key, slot_count);
  for (std::size_t probe = 0;; ++probe) {
    Slot& slot = slots[index];
    if (++index == slot_count) index = 0;
    if (slot.ref == 0) {
      slot = Slot{low, ref};
      ++entries_;
    } else if (slot.key_low != low ||
               Load32(arena_ + std::size_t{slot.ref - 1} * kAlign + 4) != high) {
      continue;
    } else {
      slot.ref = ref;  // the newer value of the key
    }
    if (probe >= probe_limit_) probe_limit_ = probe + 1;
    return;
  }
}

bool RecordCache::GrowArena(std::size_t bytes) {
  const std::size_t step = (bytes + kArenaStep - 1) / kArenaStep * kArenaStep;
  // Entries are found by a 32-bit reference in kAlign units.
  if (arena_held_ + step > std::size_t{0xFFFFFFFF} || !Take(step)) return false;
  if (arena_ == nullptr) {
    arena_ = static_cast<std::uint8_t*>(AllocateTable(budget_bytes_));
    if (arena_ == nullptr) {  // no memory: the cache stays empty
      Give(step);
      return false;
    }
  }
  arena_held_ += step;
  return true;
}

bool RecordCache::GrowTable(std::size_t slot_count) {
  const std::size_t old_bytes = slot_count_ * sizeof(Slot);
  const std::size_t new_bytes = slot_count * sizeof(Slot);
  if (new_bytes > old_bytes && !Take(new_bytes - old_bytes)) return false;
  auto* slots = static_cast<Slot*>(AllocateTable(new_bytes));
  if (slots == nullptr) {
    if (new_bytes > old_bytes) Give(new_bytes - old_bytes);
    return false;
  }
  // Every entry, found through the old table (which holds the low half of
  // its key), placed anew.
  entries_ = 0;
  probe_limit_ = 0;
  for (std::size_t i = 0; i < slot_count_; ++i) {
    const Slot& slot = slots_[i];
    if (slot.ref == 0) continue;
    Place(slots, slot_count, slot.key_low, Load32(arena_ + std::size_t{slot.ref - 1} * kAlign + 4),
          slot.ref);
  }
  FreeTable(slots_, old_bytes);
  if (new_bytes < old_bytes) Give(old_bytes - new_bytes);
  slots_ = slots;
  slot_count_ = slot_count;
  return true;
}

void RecordCache::Reserve(std::size_t entries) {
  Clear();
  // As large as asked for, or as the budgets allow.
  std::size_t slot_count = std::max(kFirstSlots, entries + entries / 2);
  while (slot_count > slot_count_ && !GrowTable(slot_count)) slot_count -= slot_count / 4;
}

void RecordCache::Clear() {
  if (entries_ == 0) return;
  const bool few = slot_count_ > kFirstSlots && entries_ * 16 < slot_count_;
  entries_ = 0;
  probe_limit_ = 0;
  write_offset_ = 0;
  if (!few) {
    std::memset(static_cast<void*>(slots_), 0, slot_count_ * sizeof(Slot));
    return;
  }
  // A large table that holds a few entries (a reader that writes now and
  // then, after a read-ahead): a small one in its place, so that the next
  // Clear is cheap too, and the memory given back.
  FreeTable(slots_, slot_count_ * sizeof(Slot));
  Give(slot_count_ * sizeof(Slot));
  slots_ = nullptr;
  slot_count_ = 0;
  GrowTable(kFirstSlots);
}

bool RecordCache::Fits(std::size_t entries, std::size_t slot_count) {
  // At most two thirds full: a probe then reads two or three slots.
  return 3 * entries <= 2 * slot_count;
}

}  // namespace wbtrv32
