/*
 * Checks three things. EncodeCreateBuffer must produce exact bytes for a two-key layout. A Stat
 * buffer built from those bytes must decode to a layout that encodes the same way. Truncated or
 * inconsistent Stat buffers must be refused with a message. StatBufferFor builds the Stat form by
 * reusing the Create buffer's first three fields and its segment entries, placed around a record
 * count and a segment count.
 */
#include "tools/file_layout.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/wbtrv32.h"

namespace recmgr {
namespace {

// Key 0 has two segments and key 1 has one, so the Create buffer holds three segment entries. Key
// 0's segments are a 24-byte string at offset 4, then a 4-byte unsigned at offset 0.
FileLayout TwoKeyLayout() {
  FileLayout definition;
  definition.min_record_length = 28;
  definition.page_size = 2048;
  definition.keys.push_back({WBT_KEY_DUPLICATES | WBT_KEY_CASE_INSENSITIVE,
                             {{4, 24, WBT_KEY_TYPE_STRING}, {0, 4, WBT_KEY_TYPE_UNSIGNED}}});
  definition.keys.push_back({0, {{0, 4, WBT_KEY_TYPE_UNSIGNED}}});
  return definition;
}

// The Stat buffer that a file made from `create` would give: the same
// segments after a 16-byte header.
std::string StatBufferFor(const std::string& create, uint32_t records) {
  // The first six bytes are the fields both layouts share: record length, page size and key count.
  std::string stat = create.substr(0, 6);
  // Appends the record count as four bytes, lowest byte first.
  for (int shift = 0; shift < 32; shift += 8) stat.push_back(static_cast<char>(records >> shift));
  // After the Create header, each segment entry is 8 bytes, so the entry count is the remaining
  // size divided by 8.
  const uint16_t segments = static_cast<uint16_t>((create.size() - WBT_FILE_DEF_HEADER_SIZE) / 8);
  stat += std::string(2, '\0');
  stat.push_back(static_cast<char>(segments & 0xff));
  stat.push_back(static_cast<char>(segments >> 8));
  stat += std::string(2, '\0');
  return stat + create.substr(WBT_FILE_DEF_HEADER_SIZE);
}

TEST(FileLayoutTest, CreateBufferFollowsTheLayout) {
  const std::string buffer = EncodeCreateBuffer(TwoKeyLayout());
  // 8 header bytes plus one 8-byte entry for each of the three segments makes 32.
  ASSERT_EQ(buffer.size(), 8u + 3 * 8u);
  EXPECT_EQ(buffer.substr(0, 8), std::string("\x1c\x00\x00\x08\x02\x00\x00\x00", 8));
  // Key 0's first segment carries the segmented flag, its last does not.
  EXPECT_EQ(buffer.substr(8, 8), std::string("\x04\x00\x18\x00\x00\x0d\x00\x00", 8));
  EXPECT_EQ(buffer.substr(16, 8), std::string("\x00\x00\x04\x00\x02\x05\x00\x00", 8));
  EXPECT_EQ(buffer.substr(24, 8), std::string("\x00\x00\x04\x00\x02\x00\x00\x00", 8));
}

TEST(FileLayoutTest, StatBufferDecodesToTheCreatedDefinition) {
  const FileLayout original = TwoKeyLayout();
  const std::string stat = StatBufferFor(EncodeCreateBuffer(original), 0x01020304);
  FileLayout decoded;
  uint32_t records = 0;
  std::string error;
  ASSERT_TRUE(DecodeStatBuffer(reinterpret_cast<const unsigned char*>(stat.data()),
                               static_cast<uint32_t>(stat.size()), &decoded, &records, &error))
      << error;
  EXPECT_EQ(records, 0x01020304u);
  // Comparing the two encodings checks every field the buffers carry, without needing equality on
  // FileLayout.
  EXPECT_EQ(EncodeCreateBuffer(decoded), EncodeCreateBuffer(original));
}

TEST(FileLayoutTest, IncoherentStatBuffersAreRefused) {
  const std::string good = StatBufferFor(EncodeCreateBuffer(TwoKeyLayout()), 5);
  std::string wrong_key_count = good;
  // The key count sits at offset 4; the value 3 disagrees with the two keys the segments actually
  // form.
  wrong_key_count[4] = 3;
  std::string open_last_key = good;
  // Each entry ends with its flags byte and two zero bytes, so size minus 3 is the last entry's
  // flags. Setting the segmented flag there leaves the last key open.
  open_last_key[good.size() - 3] |= WBT_KEY_SEGMENTED;
  // Ten bytes is shorter than the 16-byte header. One byte short leaves the last segment entry
  // incomplete.
  const std::string cases[] = {good.substr(0, 10), good.substr(0, good.size() - 1), wrong_key_count,
                               open_last_key};
  for (const std::string& stat : cases) {
    FileLayout decoded;
    uint32_t records = 0;
    std::string error;
    EXPECT_FALSE(DecodeStatBuffer(reinterpret_cast<const unsigned char*>(stat.data()),
                                  static_cast<uint32_t>(stat.size()), &decoded, &records, &error));
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
}  // namespace recmgr
