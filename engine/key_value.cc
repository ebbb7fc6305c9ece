/*
 * Turns a key's value into its stored form. A key marked integer_valued becomes one INTEGER read
 * from its first segment. Any other key becomes a BLOB of its segments, each rewritten so that
 * byte order follows the key's order, concatenated. StoredKeyFromRecord takes segments at their
 * offsets in a record, StoredKeyFromRaw one after another from a raw key buffer; both go through
 * StoreKey.
 */
#include "engine/key_value.h"

#include <cstring>

namespace wbtrv32 {
namespace {

std::int64_t IntegerValue(const Segment& segment, const std::uint8_t* in) {
  std::uint64_t value = 0;
  // Reads the bytes little-endian, last byte first.
  for (int i = segment.length - 1; i >= 0; --i) value = (value << 8) | in[i];
  if (segment.type == WBT_KEY_TYPE_SIGNED && segment.length < 8) {
    // Example, length 2, bytes FE FF: value 0xFFFE, sign 0x8000, (0x7FFE - 0x8000) gives -2.
    // Length 8 needs no extension.
    const std::uint64_t sign = std::uint64_t{1} << (8 * segment.length - 1);
    value = (value ^ sign) - sign;  // sign extension
  }
  return static_cast<std::int64_t>(value);
}

void StoreSegment(const Segment& segment, const std::uint8_t* in, std::uint8_t* out) {
  switch (segment.type) {
    case WBT_KEY_TYPE_UNSIGNED:
    case WBT_KEY_TYPE_SIGNED:
      // Reverses to big-endian; flipping the top bit of a signed value puts negatives first: -1
      // (FF FF) becomes 7F FF, 1 (01 00) becomes 80 01.
      for (int i = 0; i < segment.length; ++i) out[i] = in[segment.length - 1 - i];
      if (segment.type == WBT_KEY_TYPE_SIGNED) out[0] ^= 0x80;
      break;
    case WBT_KEY_TYPE_STRING:
      // Only ASCII a to z are folded; every other byte is kept.
      if ((segment.flags & WBT_KEY_CASE_INSENSITIVE) != 0) {
        for (int i = 0; i < segment.length; ++i) {
          const std::uint8_t c = in[i];
          out[i] = (c >= 'a' && c <= 'z') ? static_cast<std::uint8_t>(c - 'a' + 'A') : c;
        }
        break;
      }
      // Case-sensitive strings and any other type are copied unchanged.
      [[fallthrough]];
    default:
      std::memcpy(out, in, segment.length);
  }
}

// `source(i, segment)` gives where segment i of the key starts.
template <typename Source>
void StoreKey(const FileDefinition& definition, const Key& key, Source source, StoredKey* out) {
  const Segment* segments = definition.segments.data() + key.first_segment;
  // Only the first segment counts here, and size stays 0.
  if (key.integer_valued) {
    out->is_integer = true;
    out->integer = IntegerValue(segments[0], source(0, segments[0]));
    out->size = 0;
    return;
  }
  out->is_integer = false;
  std::uint16_t at = 0;
  for (std::size_t i = 0; i < key.segment_count; ++i) {
    StoreSegment(segments[i], source(i, segments[i]), out->bytes + at);
    at += segments[i].length;
  }
  out->size = at;
}

}  // namespace

void StoredKeyFromRecord(const FileDefinition& definition, const Key& key,
                         const std::uint8_t* record, StoredKey* out) {
  StoreKey(
      definition, key, [record](std::size_t, const Segment& s) { return record + s.offset; }, out);
}

void StoredKeyFromRaw(const FileDefinition& definition, const Key& key, const std::uint8_t* raw,
                      StoredKey* out) {
  // Each call returns the next packed segment, which relies on StoreKey asking for segments in
  // order, as it does.
  std::size_t at = 0;
  StoreKey(
      definition, key,
      [raw, &at](std::size_t, const Segment& s) {
        const std::uint8_t* here = raw + at;
        at += s.length;
        return here;
      },
      out);
}

void CopyRawKey(const FileDefinition& definition, const Key& key, const std::uint8_t* record,
                std::uint8_t* out) {
  const Segment* segments = definition.segments.data() + key.first_segment;
  for (std::size_t i = 0; i < key.segment_count; ++i) {
    std::memcpy(out, record + segments[i].offset, segments[i].length);
    out += segments[i].length;
  }
}

bool SameStoredKey(const StoredKey& a, const StoredKey& b) {
  if (a.is_integer != b.is_integer) return false;
  if (a.is_integer) return a.integer == b.integer;
  return a.size == b.size && std::memcmp(a.bytes, b.bytes, a.size) == 0;
}

bool ColumnHoldsStoredKey(sqlite3_stmt* row, int column, const StoredKey& value) {
  if (value.is_integer) {
    // Checking the type first keeps an INTEGER and a BLOB from ever matching.
    return sqlite3_column_type(row, column) == SQLITE_INTEGER &&
           sqlite3_column_int64(row, column) == value.integer;
  }
  return sqlite3_column_type(row, column) == SQLITE_BLOB &&
         sqlite3_column_bytes(row, column) == value.size &&
         (value.size == 0 ||
          std::memcmp(sqlite3_column_blob(row, column), value.bytes, value.size) == 0);
}

int BindStoredKey(sqlite3_stmt* statement, int index, const StoredKey& value) {
  if (value.is_integer) return sqlite3_bind_int64(statement, index, value.integer);
  return sqlite3_bind_blob(statement, index, value.bytes, value.size, SQLITE_STATIC);
}

}  // namespace wbtrv32
