/*
 * Wraps one file of the record manager in an object holding its position block, a record buffer
 * and a key buffer, and sends each operation as one BTRCALL through Request. Request also keeps
 * the engine's failure cause for LastFailureCause. Open fills the position block. Reads then go
 * through Call, which notes how many bytes came back so that record() shows them.
 * CreateCallEntryFile sends Create with a zeroed position block of its own, outside any object.
 */
#include "tools/call_entry_file.h"

#include <algorithm>
#include <cstring>

#include "engine/byte_order.h"
#include "engine/wbtrv32.h"

namespace recmgr {
namespace {

// The key buffer of Open and Create: the NUL-terminated name.
std::vector<char> NameBuffer(const std::string& name) {
  std::vector<char> buffer(name.begin(), name.end());
  buffer.push_back('\0');
  return buffer;
}

// One string for every file object, overwritten by each request, so it only ever describes the
// latest request.
std::string& LastCause() {
  static std::string cause;
  return cause;
}

// Every request goes through here, so that the cause of the last failure is
// asked for while the record manager still knows it.
uint16_t Request(uint16_t operation, void* position_block, void* data, uint32_t* length, void* key,
                 uint8_t key_length, int8_t key_number) {
  const uint16_t status =
      BTRCALL(operation, position_block, data, length, key, key_length, key_number);
  // Cleared before the check, so a success leaves no cause from an earlier failure behind.
  LastCause().clear();
  if (status != WBT_STATUS_SUCCESS) {
    char cause[512];
    // Only a positive return is taken as text; the cause is read into a 512-byte buffer.
    if (wbtrv32_failure_cause(cause, sizeof cause) > 0) LastCause() = cause;
  }
  return status;
}

uint8_t KeyLengthOf(const std::vector<char>& buffer) {
  // The name's length with its NUL, capped at WBT_MAX_KEY_LENGTH; "notes.old" gives 10.
  return static_cast<uint8_t>(std::min<size_t>(buffer.size(), WBT_MAX_KEY_LENGTH));
}

}  // namespace

const std::string& LastFailureCause() { return LastCause(); }

uint16_t CreateCallEntryFile(const std::string& name, const FileLayout& definition) {
  std::string create = EncodeCreateBuffer(definition);
  std::vector<char> key = NameBuffer(name);
  char position_block[WBT_POSITION_BLOCK_SIZE] = {};
  auto length = static_cast<uint32_t>(create.size());
  return Request(WBT_OP_CREATE, position_block, create.data(), &length, key.data(),
                 KeyLengthOf(key), 0);
}

// One buffer serves both record reads and Stat, so it takes the larger of the two sizes.
CallEntryFile::CallEntryFile()
    : data_(std::max<size_t>(WBT_MAX_RECORD_LENGTH, WBT_STAT_BUFFER_SIZE)) {}

CallEntryFile::~CallEntryFile() {
  if (open_) Close();
}

uint16_t CallEntryFile::Call(uint16_t operation, void* data, uint32_t data_length, int key) {
  uint32_t length = data_length;
  // The key length is always 255 (sizeof key_ - 1). The key number is narrowed to int8_t, so
  // Stat's -1 passes through unchanged.
  const uint16_t status = Request(operation, position_block_, data, &length, key_, sizeof key_ - 1,
                                  static_cast<int8_t>(key));
  // Only requests into data_ update data_length_. A failed request sets it to 0, so record() is
  // empty instead of showing the previous record, and GetPosition's own buffer leaves it
  // untouched.
  if (data == data_.data()) data_length_ = status == WBT_STATUS_SUCCESS ? length : 0;
  return status;
}

uint16_t CallEntryFile::Open(const std::string& name, OpenMode mode) {
  std::vector<char> key = NameBuffer(name);
  uint32_t length = 0;
  // Zeroed so that no state from a file opened earlier on this object goes into Open.
  std::memset(position_block_, 0, sizeof position_block_);
  const uint16_t status =
      Request(WBT_OP_OPEN, position_block_, data_.data(), &length, key.data(), KeyLengthOf(key),
              mode == OpenMode::kReadOnly ? WBT_OPEN_READ_ONLY : WBT_OPEN_NORMAL);
  // The destructor closes only when this is true, that is, when Open succeeded.
  open_ = status == WBT_STATUS_SUCCESS;
  return status;
}

uint16_t CallEntryFile::Close() {
  // Cleared before the request, so the destructor does not close again even when Close fails.
  open_ = false;
  return Call(WBT_OP_CLOSE, data_.data(), 0, 0);
}

uint16_t CallEntryFile::Stat(FileLayout* definition, uint32_t* record_count, std::string* error) {
  // Key number -1 goes with Stat.
  const uint16_t status = Call(WBT_OP_STAT, data_.data(), WBT_STAT_BUFFER_SIZE, -1);
  if (status != WBT_STATUS_SUCCESS) return status;
  if (!DecodeStatBuffer(reinterpret_cast<const unsigned char*>(data_.data()), data_length_,
                        definition, record_count, error)) {
    // A Stat buffer that cannot be decoded is reported as WBT_STATUS_IO_ERROR, with the reason in
    // *error.
    return WBT_STATUS_IO_ERROR;
  }
  return WBT_STATUS_SUCCESS;
}

uint16_t CallEntryFile::StepFirst() {
  return Call(WBT_OP_STEP_FIRST, data_.data(), WBT_MAX_RECORD_LENGTH, 0);
}

uint16_t CallEntryFile::StepNext() {
  return Call(WBT_OP_STEP_NEXT, data_.data(), WBT_MAX_RECORD_LENGTH, 0);
}

uint16_t CallEntryFile::GetFirst(int key) {
  return Call(WBT_OP_GET_FIRST, data_.data(), WBT_MAX_RECORD_LENGTH, key);
}

uint16_t CallEntryFile::GetNext(int key) {
  return Call(WBT_OP_GET_NEXT, data_.data(), WBT_MAX_RECORD_LENGTH, key);
}

uint16_t CallEntryFile::GetEqual(int key, std::string_view key_value) {
  // Copies at most 256 bytes; a shorter value leaves the later bytes of an earlier key in place
  // after it.
  std::memmove(key_, key_value.data(), std::min(key_value.size(), sizeof key_));
  return Call(WBT_OP_GET_EQUAL, data_.data(), WBT_MAX_RECORD_LENGTH, key);
}

uint16_t CallEntryFile::GetDirect(uint32_t position, int key) {
  // The position goes into the first four bytes of the record buffer, little-endian; for example,
  // 258 is stored as 02 01 00 00.
  wbtrv32::StoreLe32(reinterpret_cast<uint8_t*>(data_.data()), position);
  return Call(WBT_OP_GET_DIRECT, data_.data(), WBT_MAX_RECORD_LENGTH, key);
}

uint16_t CallEntryFile::GetPosition(uint32_t* position) {
  unsigned char bytes[4] = {};
  // The four bytes come back little-endian into a buffer that starts zeroed.
  const uint16_t status = Call(WBT_OP_GET_POSITION, bytes, sizeof bytes, 0);
  *position = wbtrv32::LoadLe32(bytes);
  return status;
}

uint16_t CallEntryFile::Insert(std::string_view record) {
  // Checked before the copy, so data_ is never written past WBT_MAX_RECORD_LENGTH.
  if (record.size() > WBT_MAX_RECORD_LENGTH) return WBT_STATUS_INVALID_RECORD_LENGTH;
  std::memmove(data_.data(), record.data(), record.size());
  return Call(WBT_OP_INSERT, data_.data(), static_cast<uint32_t>(record.size()), 0);
}

uint16_t CallEntryFile::Delete() { return Call(WBT_OP_DELETE, data_.data(), 0, 0); }

}  // namespace recmgr
