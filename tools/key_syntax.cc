/*
 * Parses and formats the OFFSET:LENGTH:TYPE[+...][:FLAGS] key text. ParseKeySpec splits the text
 * on '+' into segments and each segment on ':' into fields. ParseSegment checks the numbers, the
 * bounds, the type name and the integer width, and ParseFlags ORs the named flags into the key.
 * FormatKeySpec reads the same kTypes and kFlags tables the other way, so every name that parses
 * is the name printed, and flags print in table order.
 */
#include "tools/key_syntax.h"

#include <charconv>
#include <vector>

#include "engine/wbtrv32.h"

namespace recmgr {

const char kKeySpecHelp[] =
    "OFFSET:LENGTH:TYPE[+OFFSET:LENGTH:TYPE...][:FLAGS]\n"
    "  segments joined by '+', OFFSET from 0;\n"
    "  TYPE: string, signed, unsigned or binary (integers: 1, 2, 4 or 8 bytes, little-endian);\n"
    "  FLAGS after the last segment, comma-separated: dup (duplicates allowed),\n"
    "  mod (modifiable), nocase (case-insensitive).\n"
    "  Example: --key 0:4:unsigned --key 4:20:string+0:4:unsigned:dup,nocase";

namespace {

struct NamedValue {
  std::string_view name;
  uint8_t value;
};

// Parsing and formatting share these tables, and the order of kFlags decides the order in which
// FormatKeySpec prints flags.
constexpr NamedValue kTypes[] = {
    {"string", WBT_KEY_TYPE_STRING},
    {"signed", WBT_KEY_TYPE_SIGNED},
    {"unsigned", WBT_KEY_TYPE_UNSIGNED},
    {"binary", WBT_KEY_TYPE_BINARY},
};

constexpr NamedValue kFlags[] = {
    {"dup", WBT_KEY_DUPLICATES},
    {"mod", WBT_KEY_MODIFIABLE},
    {"nocase", WBT_KEY_CASE_INSENSITIVE},
};

// Always returns at least one part: empty text gives one empty part, and a trailing separator
// gives a trailing empty part, so "a,b," gives "a", "b" and "". That is how "0:4:unsigned+" fails
// on an empty segment and "dup," fails on an empty flag name.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t end; (end = text.find(separator, start)) != std::string_view::npos; start = end + 1) {
    parts.push_back(text.substr(start, end - start));
  }
  parts.push_back(text.substr(start));
  return parts;
}

bool ParseNumber(std::string_view text, std::string_view what, uint16_t* value,
                 std::string* error) {
  unsigned long number = 0;
  const auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), number);
  // from_chars accepts no sign, so "-1" is refused. The end must reach the end of the text, so
  // "4x" is refused. Offsets and lengths both share the WBT_MAX_RECORD_LENGTH bound (63000 in the
  // tests), so the value always fits the uint16_t cast below.
  if (text.empty() || fault != std::errc() || end != text.data() + text.size() ||
      number > WBT_MAX_RECORD_LENGTH) {
    *error = std::string(what) + " \"" + std::string(text) + "\" is not a number from 0 to " +
             std::to_string(WBT_MAX_RECORD_LENGTH);
    return false;
  }
  *value = static_cast<uint16_t>(number);
  return true;
}

// `fields` must hold at least three entries; ParseKeySpec checks the count before calling.
bool ParseSegment(const std::vector<std::string_view>& fields, SegmentLayout* segment,
                  std::string* error) {
  if (!ParseNumber(fields[0], "offset", &segment->offset, error) ||
      !ParseNumber(fields[1], "length", &segment->length, error)) {
    return false;
  }
  if (segment->length == 0) {
    *error = "a segment's length must be at least 1";
    return false;
  }
  // The sum is promoted to int, so 62999 + 2 = 63001 is compared without wrapping and refused.
  if (segment->offset + segment->length > WBT_MAX_RECORD_LENGTH) {
    *error = "a segment must end within " + std::to_string(WBT_MAX_RECORD_LENGTH) + " bytes";
    return false;
  }
  const NamedValue* type = nullptr;
  // Type names must match exactly, case included.
  for (const NamedValue& candidate : kTypes) {
    if (candidate.name == fields[2]) type = &candidate;
  }
  if (type == nullptr) {
    *error =
        "unknown type \"" + std::string(fields[2]) + "\" (known: string, signed, unsigned, binary)";
    return false;
  }
  segment->type = type->value;
  const uint16_t length = segment->length;
  // Only signed and unsigned types have their width checked; string and binary take any length
  // from 1 up.
  if ((segment->type == WBT_KEY_TYPE_SIGNED || segment->type == WBT_KEY_TYPE_UNSIGNED) &&
      length != 1 && length != 2 && length != 4 && length != 8) {
    *error = "an integer segment is 1, 2, 4 or 8 bytes long, not " + std::to_string(length);
    return false;
  }
  return true;
}

// Flags are ORed into `*flags`, so a repeated name such as dup,dup is accepted and sets the bit
// once.
bool ParseFlags(std::string_view text, uint8_t* flags, std::string* error) {
  for (std::string_view name : Split(text, ',')) {
    const NamedValue* flag = nullptr;
    for (const NamedValue& candidate : kFlags) {
      if (candidate.name == name) flag = &candidate;
    }
    if (flag == nullptr) {
      *error = "unknown flag \"" + std::string(name) + "\" (known: dup, mod, nocase)";
      return false;
    }
    *flags |= flag->value;
  }
  return true;
}

}  // namespace

bool ParseKeySpec(std::string_view spec, KeyLayout* key, std::string* error) {
  // Cleared first, because segments are appended and flags are ORed into whatever `*key` held
  // before.
  key->flags = 0;
  key->segments.clear();
  const std::vector<std::string_view> parts = Split(spec, '+');
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::vector<std::string_view> fields = Split(parts[i], ':');
    const bool last = i + 1 == parts.size();
    // Only the last segment may have a fourth field, the flags. For example,
    // "0:4:unsigned:dup+4:2:string" fails on its first segment.
    if (fields.size() != 3 && !(last && fields.size() == 4)) {
      *error = "segment \"" + std::string(parts[i]) + "\" is not OFFSET:LENGTH:TYPE" +
               (last ? "[:FLAGS]" : " (flags go after the last segment)");
      return false;
    }
    SegmentLayout segment;
    if (!ParseSegment(fields, &segment, error)) return false;
    key->segments.push_back(segment);
    if (fields.size() == 4 && !ParseFlags(fields[3], &key->flags, error)) return false;
  }
  // Checked after every segment is parsed, since the limit applies to the sum: 200 + 56 = 256
  // bytes is refused.
  if (key->ValueLength() > WBT_MAX_KEY_LENGTH) {
    *error = "the key is " + std::to_string(key->ValueLength()) + " bytes long; at most " +
             std::to_string(WBT_MAX_KEY_LENGTH) + " are allowed";
    return false;
  }
  return true;
}

std::string FormatKeySpec(const KeyLayout& key) {
  std::string out;
  for (const SegmentLayout& segment : key.segments) {
    if (!out.empty()) out += '+';
    out += std::to_string(segment.offset) + ':' + std::to_string(segment.length) + ':';
    // A code missing from kTypes falls back to "typeN", a name ParseKeySpec does not accept, so
    // such a key does not read back.
    std::string type_name = "type" + std::to_string(segment.type);
    for (const NamedValue& type : kTypes) {
      if (type.value == segment.type) type_name = type.name;
    }
    out += type_name;
  }
  std::string flags;
  // Flags print in kFlags order whatever order they were given in, so "mod,dup" reads back as
  // "dup,mod". Bits not in the table are not printed.
  for (const NamedValue& flag : kFlags) {
    if ((key.flags & flag.value) == 0) continue;
    if (!flags.empty()) flags += ',';
    flags += flag.name;
  }
  if (!flags.empty()) out += ':' + flags;
  return out;
}

}  // namespace recmgr
