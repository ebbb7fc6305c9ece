/*
 * Renders a key value as text by walking the key's segments in order and slicing each segment's
 * length from the value. A full-width integer segment becomes a decimal number. Everything else
 * goes through AppendEscaped: other types, a segment cut short, and any bytes left after the last
 * segment.
 */
#include "tools/key_text.h"

#include <cstdint>

#include "engine/wbtrv32.h"
#include "tools/escape.h"

namespace recmgr {
namespace {

bool IsInteger(const SegmentLayout& segment) {
  return (segment.type == WBT_KEY_TYPE_SIGNED || segment.type == WBT_KEY_TYPE_UNSIGNED) &&
         (segment.length == 1 || segment.length == 2 || segment.length == 4 || segment.length == 8);
}

std::string IntegerText(uint8_t type, std::string_view bytes) {
  uint64_t value = 0;
  // Little-endian: bytes are read from last to first, so "\xfe\x7f" gives 0x7ffe = 32766.
  for (size_t i = bytes.size(); i-- > 0;) value = value << 8 | static_cast<uint8_t>(bytes[i]);
  if (type == WBT_KEY_TYPE_UNSIGNED) return std::to_string(value);
  // Two's complement of the segment's own width.
  const unsigned bits = static_cast<unsigned>(8 * bytes.size());
  // For widths below 64, a set top bit is sign-extended, so the single byte 0x80 becomes -128. An
  // 8-byte value needs no extension, because the cast reads all 64 bits as signed.
  if (bits < 64 && (value >> (bits - 1)) != 0) value |= ~uint64_t{0} << bits;
  return std::to_string(static_cast<int64_t>(value));
}

}  // namespace

void AppendKeyText(const KeyLayout& key, std::string_view value, std::string* out) {
  size_t at = 0;
  // The loop stops when the value runs out, so a short value gives fewer segments and no trailing
  // '+'.
  for (size_t i = 0; i < key.segments.size() && at < value.size(); ++i) {
    const SegmentLayout& segment = key.segments[i];
    if (i > 0) *out += '+';
    const std::string_view bytes = value.substr(at, segment.length);
    at += bytes.size();
    if (IsInteger(segment) && bytes.size() == segment.length) {
      *out += IntegerText(segment.type, bytes);
    } else {
      AppendEscaped(bytes, out);
    }
  }
  if (at < value.size()) AppendEscaped(value.substr(at), out);
}

}  // namespace recmgr
