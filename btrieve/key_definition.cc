/*
 * Reads a key's segments out of a Stat buffer by walking the segment table in order and counting
 * keys. A segment without the followed-by flag closes the current key, so the segments of key N
 * start right after the Nth closing segment.
 */
#include "btrieve/key_definition.h"

#include "engine/byte_order.h"

namespace repoint {
namespace {

constexpr std::size_t kSegmentsStart = 16;
constexpr std::size_t kSegmentSize = 8;
constexpr std::uint8_t kFollowedByAnotherSegment = 0x08;
constexpr std::uint8_t kDuplicates = 0x01;

}  // namespace

bool KeySegmentsOf(const unsigned char* stat, std::size_t length, std::int32_t key_number,
                   std::vector<KeySegment>* segments, bool* duplicates) {
  segments->clear();
  if (length < kSegmentsStart || key_number < 0 || key_number >= wbtrv32::LoadLe16(stat + 4))
    return false;
  const std::size_t segment_count = wbtrv32::LoadLe16(stat + 12);
  std::int32_t key = 0;
  // E.g. flags 0, 0x09, 0x01, 0 give key 0 segment 0, key 1 segments 1 and 2, and key 2 segment 3.
  for (std::size_t i = 0; i < segment_count; ++i) {
    const std::size_t at = kSegmentsStart + i * kSegmentSize;
    // A segment count that runs past `length` makes the key undefined instead of reading beyond
    // the buffer.
    if (at + kSegmentSize > length) return false;
    const unsigned char* segment = stat + at;
    if (key == key_number) {
      segments->push_back({wbtrv32::LoadLe16(segment), wbtrv32::LoadLe16(segment + 2), segment[4]});
      // Set from each segment of the key in turn, so the key's last segment decides.
      if (duplicates != nullptr) *duplicates = (segment[5] & kDuplicates) != 0;
    }
    if ((segment[5] & kFollowedByAnotherSegment) == 0) {
      // Returning at the key's closing segment stops before any later key; a table that ends
      // before closing the key falls through to false.
      if (key == key_number) return true;
      ++key;
    }
  }
  return false;
}

}  // namespace repoint
