/*
 * Turns a Create buffer into a FileDefinition, checking each 8-byte segment and grouping segments
 * into keys. A key runs from its first segment up to and including the first one without
 * WBT_KEY_SEGMENTED. DefinitionFromStored rebuilds a Create buffer from the meta row's parts and
 * sends it through the same parser, so a stored definition must pass the same checks.
 * EncodeSegments and WriteStat go the other way, writing segments back in the Create layout and
 * the Stat buffer.
 */
#include "engine/file_definition.h"

#include <algorithm>

#include "engine/byte_order.h"
#include "engine/wbtrv32.h"

namespace wbtrv32 {
namespace {

// A segment with any flag bit outside this set is refused with the invalid-key-length status.
constexpr std::uint8_t kKnownKeyFlags =
    WBT_KEY_DUPLICATES | WBT_KEY_MODIFIABLE | WBT_KEY_CASE_INSENSITIVE | WBT_KEY_SEGMENTED;

bool IsIntegerType(std::uint8_t type) {
  return type == WBT_KEY_TYPE_SIGNED || type == WBT_KEY_TYPE_UNSIGNED;
}

// Only the first six bytes of the segment's record are read: offset, length, type, flags.
std::uint16_t ParseSegment(const std::uint8_t* in, Segment* segment) {
  segment->offset = LoadLe16(in);
  segment->length = LoadLe16(in + 2);
  segment->type = in[4];
  segment->flags = in[5];
  if (segment->length == 0 || segment->type > WBT_KEY_TYPE_BINARY ||
      (segment->flags & ~kKnownKeyFlags) != 0) {
    return WBT_STATUS_INVALID_KEY_LENGTH;
  }
  // An integer segment must be 1, 2, 4 or 8 bytes long; a 3-byte signed segment is refused.
  if (IsIntegerType(segment->type) && segment->length != 1 && segment->length != 2 &&
      segment->length != 4 && segment->length != 8) {
    return WBT_STATUS_INVALID_KEY_LENGTH;
  }
  // The sum is widened to 32 bits so that offset 65535 plus length 10 cannot wrap around in 16
  // bits.
  if (std::uint32_t{segment->offset} + segment->length > WBT_MAX_RECORD_LENGTH) {
    return WBT_STATUS_INVALID_KEY_POSITION;
  }
  return WBT_STATUS_SUCCESS;
}

// The INTEGER form holds every value of a single signed segment and of a
// single unsigned one up to 4 bytes; an 8-byte unsigned value may not fit.
bool IsIntegerValued(const Segment& only) {
  return (only.type == WBT_KEY_TYPE_SIGNED) ||
         (only.type == WBT_KEY_TYPE_UNSIGNED && only.length < 8);
}

}  // namespace

std::uint16_t ParseCreateBuffer(const std::uint8_t* buffer, std::uint32_t length,
                                FileDefinition* definition) {
  if (buffer == nullptr || length < WBT_FILE_DEF_HEADER_SIZE)
    return WBT_STATUS_DATA_BUFFER_TOO_SHORT;
  FileDefinition parsed;
  parsed.min_record_length = LoadLe16(buffer);
  parsed.page_size = LoadLe16(buffer + 2);
  const std::uint16_t key_count = LoadLe16(buffer + 4);
  parsed.file_flags = LoadLe16(buffer + 6);
  // A page size of 0 means 4096. The next check then accepts only multiples of 512 from 512 to
  // 4096, so 1024 passes and 1000 fails.
  if (parsed.page_size == 0) parsed.page_size = 4096;
  if (parsed.page_size < 512 || parsed.page_size > 4096 || parsed.page_size % 512 != 0) {
    return WBT_STATUS_INVALID_PAGE_SIZE;
  }
  if (parsed.min_record_length > WBT_MAX_RECORD_LENGTH) return WBT_STATUS_INVALID_RECORD_LENGTH;
  if (key_count > WBT_MAX_KEYS) return WBT_STATUS_INVALID_KEY_COUNT;
  // This starts at the stated minimum and is raised to the end of each key's furthest segment.
  parsed.record_min = parsed.min_record_length;

  std::uint32_t at = WBT_FILE_DEF_HEADER_SIZE;
  for (std::uint16_t k = 0; k < key_count; ++k) {
    Key key;
    key.first_segment = parsed.segments.size();
    for (;;) {
      // This runs before each segment, so the limit covers the total over all keys, not the count
      // within one key.
      if (parsed.segments.size() == WBT_MAX_SEGMENTS) return WBT_STATUS_INVALID_KEY_COUNT;
      // `at` starts at the header size, which is at most `length`, and grows only after this
      // check, so the subtraction cannot underflow.
      if (length - at < WBT_SEGMENT_DEF_SIZE) return WBT_STATUS_DATA_BUFFER_TOO_SHORT;
      Segment segment;
      const std::uint16_t status = ParseSegment(buffer + at, &segment);
      if (status != WBT_STATUS_SUCCESS) return status;
      at += WBT_SEGMENT_DEF_SIZE;
      // Every segment of a key must carry the first segment's flags, WBT_KEY_SEGMENTED aside, so
      // the whole key has one set of flags.
      const std::uint8_t flags = segment.flags & ~WBT_KEY_SEGMENTED;
      if (key.segment_count == 0) {
        key.flags = flags;
      } else if (flags != key.flags) {
        return WBT_STATUS_INVALID_KEY_LENGTH;
      }
      ++key.segment_count;
      key.length += segment.length;
      // Segments (offset 10, length 4) and (offset 2, length 6) give a record_end of 14.
      key.record_end = std::max<std::uint32_t>(key.record_end, segment.offset + segment.length);
      parsed.segments.push_back(segment);
      if ((segment.flags & WBT_KEY_SEGMENTED) == 0) break;
    }
    // The length limit applies to the whole key, after all its segments are summed.
    if (key.length > WBT_MAX_KEY_LENGTH) return WBT_STATUS_INVALID_KEY_LENGTH;
    // Only a key of one segment can be stored as an INTEGER.
    key.integer_valued =
        key.segment_count == 1 && IsIntegerValued(parsed.segments[key.first_segment]);
    parsed.record_min = std::max(parsed.record_min, key.record_end);
    parsed.keys.push_back(key);
  }
  *definition = std::move(parsed);
  return WBT_STATUS_SUCCESS;
}

// The stored row has no key count, so it is rebuilt by counting segments without
// WBT_KEY_SEGMENTED, which ends each key.
bool DefinitionFromStored(std::uint16_t min_record_length, std::uint16_t page_size,
                          std::uint16_t file_flags, const std::uint8_t* segments,
                          std::size_t segments_size, FileDefinition* definition) {
  if (segments_size % WBT_SEGMENT_DEF_SIZE != 0 ||
      segments_size / WBT_SEGMENT_DEF_SIZE > WBT_MAX_SEGMENTS) {
    return false;
  }
  std::vector<std::uint8_t> buffer(WBT_FILE_DEF_HEADER_SIZE + segments_size);
  std::uint16_t key_count = 0;
  for (std::size_t at = 0; at < segments_size; at += WBT_SEGMENT_DEF_SIZE) {
    // Byte 5 of each segment holds its flags.
    if ((segments[at + 5] & WBT_KEY_SEGMENTED) == 0) ++key_count;
  }
  StoreLe16(buffer.data(), min_record_length);
  StoreLe16(buffer.data() + 2, page_size);
  StoreLe16(buffer.data() + 4, key_count);
  StoreLe16(buffer.data() + 6, file_flags);
  std::copy(segments, segments + segments_size, buffer.begin() + WBT_FILE_DEF_HEADER_SIZE);
  FileDefinition parsed;
  // The parse must use up every stored segment; trailing segments that all carry WBT_KEY_SEGMENTED
  // add no key and make the sizes differ. The page size must also match, because a stored 0 parses
  // as 4096.
  if (ParseCreateBuffer(buffer.data(), static_cast<std::uint32_t>(buffer.size()), &parsed) !=
          WBT_STATUS_SUCCESS ||
      parsed.segments.size() * WBT_SEGMENT_DEF_SIZE != segments_size ||
      parsed.page_size != page_size) {
    return false;
  }
  *definition = std::move(parsed);
  return true;
}

std::vector<std::uint8_t> EncodeSegments(const FileDefinition& definition) {
  std::vector<std::uint8_t> out(definition.segments.size() * WBT_SEGMENT_DEF_SIZE);
  std::uint8_t* at = out.data();
  for (const Segment& segment : definition.segments) {
    StoreLe16(at, segment.offset);
    StoreLe16(at + 2, segment.length);
    at[4] = segment.type;
    at[5] = segment.flags;
    at += WBT_SEGMENT_DEF_SIZE;
  }
  return out;
}

std::uint32_t StatSize(const FileDefinition& definition) {
  return WBT_STAT_HEADER_SIZE +
         WBT_SEGMENT_DEF_SIZE * static_cast<std::uint32_t>(definition.segments.size());
}

// `out` must hold StatSize bytes. The header is zeroed first so that any header byte not set below
// reads as 0. Counts of keys and segments are cut to 16 bits, the record count to 32.
void WriteStat(const FileDefinition& definition, std::uint32_t record_count, std::uint8_t* out) {
  std::fill(out, out + WBT_STAT_HEADER_SIZE, std::uint8_t{0});
  StoreLe16(out, definition.min_record_length);
  StoreLe16(out + 2, definition.page_size);
  StoreLe16(out + 4, static_cast<std::uint16_t>(definition.keys.size()));
  StoreLe32(out + 6, record_count);
  StoreLe16(out + 10, definition.file_flags);
  StoreLe16(out + 12, static_cast<std::uint16_t>(definition.segments.size()));
  const std::vector<std::uint8_t> segments = EncodeSegments(definition);
  std::copy(segments.begin(), segments.end(), out + WBT_STAT_HEADER_SIZE);
}

}  // namespace wbtrv32
