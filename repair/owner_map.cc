/*
 * Gathers each note file's positions and key values in flat vectors. Seal then sorts both sets by
 * key and merges them, pairing each old position with the new position of the single new note that
 * holds the same bytes. It frees the gathered vectors and stores the pairs in a linear-probing
 * hash table keyed by old position. Every AddOld and AddNew call must come before Seal, and
 * NewPosition answers only after Seal succeeds. Clear drops both the gathered notes and the table.
 */
#include "repair/owner_map.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <numeric>

namespace repoint {
namespace {

template <typename T>
void Free(std::vector<T>& vector) {
  // Swapping with an empty vector also releases the capacity, which clear() would keep, so the
  // memory the budget counts is really given back.
  std::vector<T>().swap(vector);
}

// Scatters a 32-bit position over the table (Fibonacci hashing).
std::size_t SlotOf(std::uint32_t position, std::size_t mask, int shift) {
  // The 64-bit product keeps its high bits, which mix in all of the position; with 16 slots the
  // shift is 60, so the slot is the product's top 4 bits.
  return static_cast<std::size_t>((position * std::uint64_t{0x9E3779B97F4A7C15}) >> shift) & mask;
}

// Finds the smallest exponent whose power of two covers capacity and returns the shift that keeps
// that many top bits: 16 slots give 4 bits and shift 60.
int ShiftFor(std::size_t capacity) {
  int bits = 0;
  while ((std::size_t{1} << bits) < capacity) ++bits;
  return 64 - bits;
}

}  // namespace

// Each note costs its key plus a 4-byte position, so 64 MiB with 4-byte keys allows 8,388,608
// notes across both files.
OwnerMap::OwnerMap(std::size_t key_length, std::size_t max_bytes)
    : key_length_(key_length), max_entries_(max_bytes / (key_length + sizeof(std::uint32_t))) {}

bool OwnerMap::Add(std::vector<std::uint32_t>& positions, std::vector<unsigned char>& keys,
                   std::uint32_t position, const unsigned char* key) {
  // The budget covers both files together, so a large old file leaves less room for the new one; a
  // refused note adds nothing.
  if (old_positions_.size() + new_positions_.size() >= max_entries_) return false;
  try {
    positions.push_back(position);
    keys.insert(keys.end(), key, key + key_length_);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool OwnerMap::AddOld(std::uint32_t position, const unsigned char* key) {
  return Add(old_positions_, old_keys_, position, key);
}

bool OwnerMap::AddNew(std::uint32_t position, const unsigned char* key) {
  return Add(new_positions_, new_keys_, position, key);
}

bool OwnerMap::Seal() {
  try {
    // Which of two notes at one position Get Direct finds is not the map's
    // to guess. A walk in physical order gives rising positions already.
    std::vector<std::uint32_t> sorted;
    const std::vector<std::uint32_t>* positions = &old_positions_;
    if (!std::is_sorted(positions->begin(), positions->end())) {
      sorted = old_positions_;
      std::sort(sorted.begin(), sorted.end());
      positions = &sorted;
    }
    // Sorting puts equal positions side by side, so one scan finds a position that was added
    // twice.
    if (std::adjacent_find(positions->begin(), positions->end()) != positions->end()) return false;

    const auto by_key = [this](const std::vector<unsigned char>& keys) {
      // The max keeps the division defined for a zero key length.
      std::vector<std::uint32_t> order(keys.size() / std::max<std::size_t>(key_length_, 1));
      std::iota(order.begin(), order.end(), 0);
      std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        // Indices are sorted, not the keys, so each key still lines up with its position; memcmp
        // orders the keys bytewise.
        return std::memcmp(&keys[a * key_length_], &keys[b * key_length_], key_length_) < 0;
      });
      return order;
    };
    const std::vector<std::uint32_t> old_order = by_key(old_keys_);
    const std::vector<std::uint32_t> new_order = by_key(new_keys_);
    const auto old_key = [&](std::size_t i) { return &old_keys_[old_order[i] * key_length_]; };
    const auto new_key = [&](std::size_t i) { return &new_keys_[new_order[i] * key_length_]; };

    std::vector<std::uint64_t> pairs;
    pairs.reserve(old_order.size());
    std::size_t n = 0;
    // Both orders rise by key, so n only moves forward and the merge is linear. n stays on a
    // match, so a later old note with the same key meets the same new note and gets its own pair.
    for (std::size_t o = 0; o < old_order.size(); ++o) {
      int order = 1;
      while (n < new_order.size() &&
             (order = std::memcmp(new_key(n), old_key(o), key_length_)) < 0) {
        ++n;
      }
      // order stays 1 when n is already at the end; a new key above the old one leaves this old
      // note unmatched.
      if (n == new_order.size() || order != 0) continue;
      // Which of several notes with the value Get Equal finds is the key
      // index's business: the map does not guess.
      const bool shared =
          (n + 1 < new_order.size() && std::memcmp(new_key(n + 1), new_key(n), key_length_) == 0) ||
          (n > 0 && std::memcmp(new_key(n - 1), new_key(n), key_length_) == 0);
      if (shared) continue;
      // Old position goes in the high half and new position in the low half, as Fill and
      // NewPosition read them.
      pairs.push_back(std::uint64_t{old_positions_[old_order[o]]} << 32 |
                      new_positions_[new_order[n]]);
    }
    // The gathered notes are released before the table is built, so only the pairs and the table
    // are held at once.
    Free(old_positions_);
    Free(old_keys_);
    Free(new_positions_);
    Free(new_keys_);
    Fill(pairs);
  } catch (const std::bad_alloc&) {
    // A failure here, including one inside Fill, leaves an empty map, whose NewPosition answers
    // false.
    Clear();
    return false;
  }
  return true;
}

void OwnerMap::Fill(const std::vector<std::uint64_t>& pairs) {
  // At most half full, so that a lookup of a position not there ends soon.
  std::size_t capacity = 16;
  while (capacity < 2 * pairs.size()) capacity *= 2;
  table_.assign(capacity, kEmpty);
  const std::size_t mask = capacity - 1;
  shift_ = ShiftFor(capacity);
  for (const std::uint64_t pair : pairs) {
    // Only old and new position both all ones equals kEmpty; stored, that pair would look like a
    // free slot.
    if (pair == kEmpty) {
      has_empty_pair_ = true;
      continue;
    }
    std::size_t slot = SlotOf(static_cast<std::uint32_t>(pair >> 32), mask, shift_);
    while (table_[slot] != kEmpty) slot = (slot + 1) & mask;
    table_[slot] = pair;
  }
}

void OwnerMap::Clear() {
  Free(old_positions_);
  Free(old_keys_);
  Free(new_positions_);
  Free(new_keys_);
  Free(table_);
  has_empty_pair_ = false;
}

bool OwnerMap::NewPosition(std::uint32_t old_position, std::uint32_t* new_position) const {
  // Empty only before Seal or after Clear; a sealed table has at least 16 slots.
  if (table_.empty()) return false;
  const std::size_t mask = table_.size() - 1;
  // Probing stops at the first free slot, so a position that is absent ends the loop.
  for (std::size_t slot = SlotOf(old_position, mask, shift_);; slot = (slot + 1) & mask) {
    const std::uint64_t pair = table_[slot];
    if (pair == kEmpty) break;
    if (static_cast<std::uint32_t>(pair >> 32) == old_position) {
      *new_position = static_cast<std::uint32_t>(pair);
      return true;
    }
  }
  // The all-ones pair never entered the table, so the flag answers for it.
  if (has_empty_pair_ && old_position == ~std::uint32_t{0}) {
    *new_position = ~std::uint32_t{0};
    return true;
  }
  return false;
}

}  // namespace repoint
