/*
 * Table test for AppendKeyText. Each case pairs a key layout and a raw value with the expected
 * text. The cases cover signed and unsigned integers at their extremes, a width that is not an
 * integer width, string escaping, a two-segment key joined by '+', and a value shorter than its
 * segment.
 */
#include "tools/key_text.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/wbtrv32.h"

namespace recmgr {
namespace {

// Only segments are set; the flags stay zero because AppendKeyText never reads them.
KeyLayout Key(std::initializer_list<SegmentLayout> segments) {
  KeyLayout key;
  key.segments = segments;
  return key;
}

std::string Text(const KeyLayout& key, const std::string& value) {
  std::string out;
  AppendKeyText(key, value, &out);
  return out;
}

TEST(KeyTextTest, IntegersShowAsNumbersAndEverythingElseEscaped) {
  const struct {
    KeyLayout key;
    std::string value;
    const char* text;
  } cases[] = {
      {Key({{0, 4, WBT_KEY_TYPE_UNSIGNED}}), std::string("\x2a\0\0\0", 4), "42"},
      {Key({{0, 4, WBT_KEY_TYPE_UNSIGNED}}), "\xff\xff\xff\xff", "4294967295"},
      {Key({{0, 4, WBT_KEY_TYPE_SIGNED}}), "\xff\xff\xff\xff", "-1"},
      {Key({{0, 1, WBT_KEY_TYPE_SIGNED}}), "\x80", "-128"},
      {Key({{0, 2, WBT_KEY_TYPE_SIGNED}}), std::string("\xfe\x7f", 2), "32766"},
      {Key({{0, 8, WBT_KEY_TYPE_SIGNED}}), std::string("\0\0\0\0\0\0\0\x80", 8),
       "-9223372036854775808"},
      {Key({{0, 8, WBT_KEY_TYPE_UNSIGNED}}), std::string(8, '\xff'), "18446744073709551615"},
      // Not an integer width: the bytes, as any other type.
      {Key({{0, 3, WBT_KEY_TYPE_UNSIGNED}}), std::string("\x01\0\0", 3), "\\x01\\x00\\x00"},
      {Key({{0, 5, WBT_KEY_TYPE_STRING}}), "ab\tc\\", "ab\\tc\\\\"},
      {Key({{0, 2, WBT_KEY_TYPE_BINARY}}), std::string("\x01\0", 2), "\\x01\\x00"},
      {Key({{0, 4, WBT_KEY_TYPE_UNSIGNED}, {4, 3, WBT_KEY_TYPE_STRING}}),
       std::string("\x07\0\0\0abc", 7), "7+abc"},
      // A value shorter than its key's segments.
      {Key({{0, 4, WBT_KEY_TYPE_UNSIGNED}}), std::string("\x07\0", 2), "\\x07\\x00"},
  };
  // Each failure is tagged with its expected text, so the cases can be told apart.
  for (const auto& c : cases) EXPECT_EQ(Text(c.key, c.value), c.text) << c.text;
}

}  // namespace
}  // namespace recmgr
