// A file's layout as the utility handles it, its definitions: minimum record length,
// page size and keys, with their translation to the record manager's Create
// buffer and from its Stat buffer (layouts in engine/wbtrv32.h).
#ifndef REPOINT_TOOLS_FILE_LAYOUT_H_
#define REPOINT_TOOLS_FILE_LAYOUT_H_

#include <cstdint>
#include <string>
#include <vector>

namespace recmgr {

struct SegmentLayout {
  uint16_t offset = 0;  // in the record, from 0
  uint16_t length = 0;
  uint8_t type = 0;  // WBT_KEY_TYPE_...
};

struct KeyLayout {
  uint8_t flags = 0;  // WBT_KEY_DUPLICATES, WBT_KEY_MODIFIABLE, WBT_KEY_CASE_INSENSITIVE
  std::vector<SegmentLayout> segments;

  // The length of the key's value: the sum of its segments' lengths.
  size_t ValueLength() const;
};

struct FileLayout {
  uint16_t min_record_length = 0;
  uint16_t page_size = 4096;
  std::vector<KeyLayout> keys;
};

// Returns the Create buffer for `definition`; its size is the data length to
// pass. The segmented flag is set here, on every segment but a key's last.
std::string EncodeCreateBuffer(const FileLayout& definition);

// Reads definitions and record count from the first `length` bytes of a Stat
// buffer. Returns false with a sentence in `*error` when the bytes do not
// describe a coherent set of keys.
bool DecodeStatBuffer(const unsigned char* buffer, uint32_t length, FileLayout* definition,
                      uint32_t* record_count, std::string* error);

}  // namespace recmgr

#endif  // REPOINT_TOOLS_FILE_LAYOUT_H_
