/*
 * Helpers for the record manager's tests: a scratch directory removed with everything in it, a
 * second name for a file, a file definition laid out byte by byte, and Block, which keeps a
 * position block, key buffer and data buffer and hands them to BTRCALL for every request. Each
 * request on a Block passes the same position block, so Open comes before the others and the
 * destructor closes it. RecordOf and Le32 build test bytes, and RunSql reaches a file through
 * SQLite directly.
 */
#include "engine/test_support.h"

#include <sqlite3.h>

#include <filesystem>
#include <random>

namespace wbtrv32_test {

// If the temporary directory cannot be found, or 100 random names all fail, path_ stays empty and
// the destructor removes nothing; create_directory returns false for a name already in use, so
// that name is skipped.
ScratchDir::ScratchDir() {
  // The system's own temporary directory ($TMPDIR, or /tmp; on Windows the
  // user's), with a name no other test process is using.
  std::error_code error;
  const std::filesystem::path base = std::filesystem::temp_directory_path(error);
  if (error) return;
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path candidate = base / ("wbtrv32_test." + std::to_string(random()));
    if (std::filesystem::create_directory(candidate, error)) {
      path_ = candidate.string();
      return;
    }
  }
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

// Returns true only when the link was made; an alias that already exists fails.
bool MakeSecondName(const std::string& path, const std::string& alias) {
  std::error_code error;
#ifdef _WIN32
  std::filesystem::create_hard_link(path, alias, error);
#else
  std::filesystem::create_symlink(path, alias, error);
#endif
  return !error;
}

// Header: minimum record length at byte 0, page size at 2 and key count at 4, each 16-bit
// little-endian. Then comes one segment per part of a key, and every part but a key's last is
// flagged segmented: a key of two parts gives flags|WBT_KEY_SEGMENTED, then flags. The count is of
// keys, not segments.
std::vector<std::uint8_t> Definition(std::uint16_t min_record_length,
                                     const std::vector<KeySpec>& keys, std::uint16_t page_size) {
  std::vector<std::uint8_t> out(WBT_FILE_DEF_HEADER_SIZE);
  const auto put16 = [](std::uint8_t* at, std::uint16_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
  };
  put16(out.data(), min_record_length);
  put16(out.data() + 2, page_size);
  put16(out.data() + 4, static_cast<std::uint16_t>(keys.size()));
  for (const KeySpec& key : keys) {
    for (std::size_t i = 0; i < key.size(); ++i) {
      std::uint8_t segment[WBT_SEGMENT_DEF_SIZE] = {};
      put16(segment, key[i].offset);
      put16(segment + 2, key[i].length);
      segment[4] = key[i].type;
      segment[5] = key[i].flags | (i + 1 < key.size() ? WBT_KEY_SEGMENTED : 0);
      out.insert(out.end(), segment, segment + WBT_SEGMENT_DEF_SIZE);
    }
  }
  return out;
}

// The path is cut to 255 characters plus the terminator. The definition is copied so the call gets
// a buffer and length it may write.
std::uint16_t CreateFile(const std::string& path, const std::vector<std::uint8_t>& definition) {
  std::uint8_t block[WBT_POSITION_BLOCK_SIZE] = {};
  char name[256] = {};
  std::snprintf(name, sizeof name, "%s", path.c_str());
  std::vector<std::uint8_t> buffer = definition;
  auto length = static_cast<std::uint32_t>(buffer.size());
  return BTRCALL(WBT_OP_CREATE, block, buffer.data(), &length, name, 255, 0);
}

Block::~Block() { Close(); }

// The path goes into the key buffer, cut to fit, with a data length of 0.
std::uint16_t Block::Open(const std::string& path, std::int8_t mode) {
  std::memset(key, 0, sizeof key);
  std::snprintf(reinterpret_cast<char*>(key), sizeof key, "%s", path.c_str());
  length = 0;
  return BTRCALL(WBT_OP_OPEN, position_block, data.data(), &length, key, 255, mode);
}

std::uint16_t Block::Close() {
  std::uint32_t none = 0;
  return BTRCALL(WBT_OP_CLOSE, position_block, nullptr, &none, nullptr, 0, 0);
}

std::uint16_t Block::Call(std::uint16_t operation, std::int8_t key_number) {
  return BTRCALL(operation, position_block, data.data(), &length, key, 255, key_number);
}

std::uint16_t Block::Insert(const std::string& record) {
  std::memcpy(data.data(), record.data(), record.size());
  length = static_cast<std::uint32_t>(record.size());
  return Call(WBT_OP_INSERT);
}

std::uint16_t Block::Update(const std::string& record) {
  std::memcpy(data.data(), record.data(), record.size());
  length = static_cast<std::uint32_t>(record.size());
  return Call(WBT_OP_UPDATE);
}

// Length is set to the longest record so any record fits; Record() then takes length as the size
// of what was read.
std::uint16_t Block::Get(std::uint16_t operation, std::int8_t key_number) {
  length = WBT_MAX_RECORD_LENGTH;
  return Call(operation, key_number);
}

std::uint16_t Block::GetEqual(const std::string& key_value, std::int8_t key_number) {
  std::memcpy(key, key_value.data(), key_value.size());
  return Get(WBT_OP_GET_EQUAL, key_number);
}

// The position goes in the first 4 bytes of data, in the machine's byte order.
std::uint16_t Block::GetDirect(std::uint32_t position, std::int8_t key_number) {
  std::memcpy(data.data(), &position, 4);
  return Get(WBT_OP_GET_DIRECT, key_number);
}

// 0xFFFFFFFF stands for failure; the status is reported only if asked for.
std::uint32_t Block::Position(std::uint16_t* status) {
  std::uint32_t position = 0xFFFFFFFF;
  std::uint32_t size = 4;
  const std::uint16_t result =
      BTRCALL(WBT_OP_GET_POSITION, position_block, &position, &size, key, 255, 0);
  if (status != nullptr) *status = result;
  return result == WBT_STATUS_SUCCESS ? position : 0xFFFFFFFF;
}

std::string Block::Record() const {
  return std::string(reinterpret_cast<const char*>(data.data()), length);
}

std::string Block::Key(std::size_t size) const {
  return std::string(reinterpret_cast<const char*>(key), size);
}

// Pads with a letter for each index onward: head "xy", length 5 gives "xycde"; a head longer than
// length is cut.
std::string RecordOf(const std::string& head, std::size_t length) {
  std::string record = head;
  for (std::size_t i = record.size(); i < length; ++i)
    record.push_back(static_cast<char>('a' + i % 26));
  record.resize(length);
  return record;
}

// 0x01020304 gives the bytes 04 03 02 01.
std::string Le32(std::uint32_t value) {
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(value >> (8 * i));
  return out;
}

// The connection is closed whatever the result, since sqlite3_open can hand back a handle even
// when it fails.
int RunSql(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  int result = sqlite3_open(path.c_str(), &db);
  if (result == SQLITE_OK) result = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return result;
}

}  // namespace wbtrv32_test
