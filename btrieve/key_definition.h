// A key's definition as the record manager's Stat shows it: the segments
// of the key, each with its position in the record, its length and its
// type. Two note files match memo owners on a key only when it is defined
// alike in both.
#ifndef REPOINT_BTRIEVE_KEY_DEFINITION_H_
#define REPOINT_BTRIEVE_KEY_DEFINITION_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace repoint {

struct KeySegment {
  std::uint16_t position;  // from 0
  std::uint16_t length;
  std::uint8_t type;

  bool operator==(const KeySegment&) const = default;
};

// The segments of key `key_number` in the Stat data `stat` of `length`
// bytes: bytes 4-5 the number of keys, 12-13 the number of segments, and
// from byte 16 the segments, 8 bytes each (position, length, type, flags),
// every segment of a key but its last flagged as followed by another.
// False when the file has no such key, or the data is too short to show it.
// When `duplicates` is given it is set to whether the key allows several
// records with one value (flag 0x01 of its segments).
bool KeySegmentsOf(const unsigned char* stat, std::size_t length, std::int32_t key_number,
                   std::vector<KeySegment>* segments, bool* duplicates = nullptr);

}  // namespace repoint

#endif  // REPOINT_BTRIEVE_KEY_DEFINITION_H_
