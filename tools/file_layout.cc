/*
 * Translates a FileLayout to and from the record manager's byte layouts. EncodeCreateBuffer writes
 * a header of four little-endian 16-bit fields, then one 8-byte entry per segment.
 * DecodeStatBuffer reads a header and the same kind of entries, then regroups the segments into
 * keys. In both directions the segmented flag is the only mark of where one key ends and the next
 * begins, so a key's segments stay contiguous and in order.
 */
#include "tools/file_layout.h"

#include "engine/byte_order.h"
#include "engine/wbtrv32.h"

namespace recmgr {
namespace {

// Every 16-bit field of the Create buffer takes this form: two bytes, low byte first.
void PutU16(std::string* out, uint16_t value) {
  uint8_t bytes[2];
  wbtrv32::StoreLe16(bytes, value);
  out->append(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

}  // namespace

size_t KeyLayout::ValueLength() const {
  size_t length = 0;
  for (const SegmentLayout& segment : segments) length += segment.length;
  return length;
}

std::string EncodeCreateBuffer(const FileLayout& definition) {
  std::string out;
  PutU16(&out, definition.min_record_length);
  PutU16(&out, definition.page_size);
  PutU16(&out, static_cast<uint16_t>(definition.keys.size()));
  PutU16(&out, 0);
  for (const KeyLayout& key : definition.keys) {
    for (size_t i = 0; i < key.segments.size(); ++i) {
      const SegmentLayout& segment = key.segments[i];
      const bool last = i + 1 == key.segments.size();
      PutU16(&out, segment.offset);
      PutU16(&out, segment.length);
      out.push_back(static_cast<char>(segment.type));
      // Every segment except a key's last carries the segmented flag, which tells the reader that
      // the next entry belongs to the same key. A key of two segments gets the flag on its first
      // entry only.
      out.push_back(static_cast<char>(key.flags | (last ? 0 : WBT_KEY_SEGMENTED)));
      PutU16(&out, 0);
    }
  }
  return out;
}

bool DecodeStatBuffer(const unsigned char* buffer, uint32_t length, FileLayout* definition,
                      uint32_t* record_count, std::string* error) {
  if (length < WBT_STAT_HEADER_SIZE) {
    *error = "the record manager returned " + std::to_string(length) +
             " bytes of statistics, fewer than their header";
    return false;
  }
  definition->min_record_length = wbtrv32::LoadLe16(buffer);
  definition->page_size = wbtrv32::LoadLe16(buffer + 2);
  const uint16_t key_count = wbtrv32::LoadLe16(buffer + 4);
  *record_count = wbtrv32::LoadLe32(buffer + 6);
  const uint16_t segment_count = wbtrv32::LoadLe16(buffer + 12);
  // The product is computed in 32 bits, so a large segment count gives its true size and is
  // compared against length without wrapping.
  if (WBT_STAT_HEADER_SIZE + uint32_t{WBT_SEGMENT_DEF_SIZE} * segment_count > length) {
    *error = "the statistics name " + std::to_string(segment_count) +
             " key segments but do not hold them";
    return false;
  }
  definition->keys.clear();
  bool key_open = false;
  for (uint16_t i = 0; i < segment_count; ++i) {
    const unsigned char* p = buffer + WBT_STAT_HEADER_SIZE + WBT_SEGMENT_DEF_SIZE * i;
    // A new key starts at the first segment and after any segment that did not carry the segmented
    // flag.
    if (!key_open) definition->keys.emplace_back();
    KeyLayout& key = definition->keys.back();
    key.segments.push_back({wbtrv32::LoadLe16(p), wbtrv32::LoadLe16(p + 2), p[4]});
    // Each segment overwrites the key's flags with its own, minus the segmented bit, so the flags
    // that remain are those of the key's last segment.
    key.flags = static_cast<uint8_t>(p[5] & ~WBT_KEY_SEGMENTED);
    key_open = (p[5] & WBT_KEY_SEGMENTED) != 0;
  }
  // Two cases are refused here: a key still open after the final segment, and a key count that
  // differs from the one in the header.
  if (key_open || definition->keys.size() != key_count) {
    *error = "the statistics name " + std::to_string(key_count) + " keys but their " +
             std::to_string(segment_count) + " segments do not form them";
    return false;
  }
  return true;
}

}  // namespace recmgr
