/*
 * Wraps the record manager's single call entry in a class that holds, per file, a position block,
 * a key buffer and one data buffer shared by every read and write. Every request passes through
 * Request, which stores the manager's failure cause text in one static string that
 * LastFailureCause returns until the next request clears it. Open must succeed first; the get,
 * step and insert calls then move records through data_, and Call records how many bytes came back
 * in data_length_. Stat decodes that same buffer into a definition and a record count, and the
 * destructor closes a file still open.
 */
#include "tools/record_file.h"

#include <algorithm>
#include <cstring>

#include "engine/wbtrv32.h"

namespace recmgr {
namespace {

// The key buffer of Open and Create: the NUL-terminated name.
std::vector<char> NameBuffer(const std::string& name) {
  std::vector<char> buffer(name.begin(), name.end());
  // The terminator counts in the key length passed along: "abc" becomes 4 bytes.
  buffer.push_back('\0');
  return buffer;
}

// A function-local static, so one cause is shared by every RecordFile and by CreateRecordFile.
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
  // Cleared on every request, so a success leaves the cause empty, and so does a failure whose
  // cause query returns 0 or less.
  LastCause().clear();
  if (status != kStatusSuccess) {
    char cause[512];
    if (wbtrv32_failure_cause(cause, sizeof cause) > 0) LastCause() = cause;
  }
  return status;
}

uint8_t KeyLengthOf(const std::vector<char>& buffer) {
  // Names longer than kMaxKeyLength, terminator included, are cut to kMaxKeyLength bytes, which
  // then excludes the terminator.
  return static_cast<uint8_t>(std::min<size_t>(buffer.size(), kMaxKeyLength));
}

}  // namespace

const std::string& LastFailureCause() { return LastCause(); }

uint16_t CreateRecordFile(const std::string& name, const FileDefinition& definition) {
  std::string create = EncodeCreateBuffer(definition);
  std::vector<char> key = NameBuffer(name);
  // A fresh zeroed block used only for this request, so creating leaves no file open in any
  // RecordFile.
  char position_block[kPositionBlockSize] = {};
  auto length = static_cast<uint32_t>(create.size());
  return Request(kOpCreate, position_block, create.data(), &length, key.data(), KeyLengthOf(key),
                 0);
}

// One buffer must hold both a full record and a stat reply, so it takes the larger of the two
// sizes.
RecordFile::RecordFile() : data_(std::max<size_t>(kMaxRecordLength, kStatBufferSize)) {}

RecordFile::~RecordFile() {
  // Only a successful Open sets open_, so a file that never opened is not closed.
  if (open_) Close();
}

uint16_t RecordFile::Call(uint16_t operation, void* data, uint32_t data_length, int key) {
  uint32_t length = data_length;
  // The key buffer is always passed, with its length one less than key_, whatever the operation.
  const uint16_t status = Request(operation, position_block_, data, &length, key_, sizeof key_ - 1,
                                  static_cast<int8_t>(key));
  // Only reads into data_ update data_length_, and a failure sets it to 0 so no stale length
  // survives; GetPosition uses its own buffer and leaves it alone.
  if (data == data_.data()) data_length_ = status == kStatusSuccess ? length : 0;
  return status;
}

uint16_t RecordFile::Open(const std::string& name, OpenMode mode) {
  std::vector<char> key = NameBuffer(name);
  uint32_t length = 0;
  // Each open starts from a zeroed position block, including when the object is reused.
  std::memset(position_block_, 0, sizeof position_block_);
  const uint16_t status =
      Request(kOpOpen, position_block_, data_.data(), &length, key.data(), KeyLengthOf(key),
              mode == OpenMode::kReadOnly ? kOpenReadOnly : kOpenNormal);
  open_ = status == kStatusSuccess;
  return status;
}

uint16_t RecordFile::Close() {
  // open_ is cleared before the request, so a failed close is not retried by the destructor.
  open_ = false;
  return Call(kOpClose, data_.data(), 0, 0);
}

uint16_t RecordFile::Stat(FileDefinition* definition, uint32_t* record_count, std::string* error) {
  // Key -1 with a buffer of kStatBufferSize asks for the file's statistics.
  const uint16_t status = Call(kOpStat, data_.data(), kStatBufferSize, -1);
  if (status != kStatusSuccess) return status;
  // Decodes only the data_length_ bytes this call returned; a decode failure comes back as
  // kStatusIoError, with details in *error.
  if (!DecodeStatBuffer(reinterpret_cast<const unsigned char*>(data_.data()), data_length_,
                        definition, record_count, error)) {
    return kStatusIoError;
  }
  return kStatusSuccess;
}

uint16_t RecordFile::StepFirst() { return Call(kOpStepFirst, data_.data(), kMaxRecordLength, 0); }

uint16_t RecordFile::StepNext() { return Call(kOpStepNext, data_.data(), kMaxRecordLength, 0); }

uint16_t RecordFile::GetFirst(int key) {
  return Call(kOpGetFirst, data_.data(), kMaxRecordLength, key);
}

uint16_t RecordFile::GetNext(int key) {
  return Call(kOpGetNext, data_.data(), kMaxRecordLength, key);
}

uint16_t RecordFile::GetEqual(int key, std::string_view key_value) {
  // Values longer than key_ are cut to its size, and bytes of key_ past a shorter value keep their
  // earlier content.
  std::memmove(key_, key_value.data(), std::min(key_value.size(), sizeof key_));
  return Call(kOpGetEqual, data_.data(), kMaxRecordLength, key);
}

uint16_t RecordFile::GetDirect(uint32_t position, int key) {
  // The position goes into the first four bytes of data_, low byte first: 0x01020304 is written as
  // 04 03 02 01.
  for (int i = 0; i < 4; ++i) data_[i] = static_cast<char>(position >> (8 * i));
  return Call(kOpGetDirect, data_.data(), kMaxRecordLength, key);
}

uint16_t RecordFile::GetPosition(uint32_t* position) {
  unsigned char bytes[4] = {};
  const uint16_t status = Call(kOpGetPosition, bytes, sizeof bytes, 0);
  *position = static_cast<uint32_t>(bytes[0] | bytes[1] << 8 | bytes[2] << 16) |
              static_cast<uint32_t>(bytes[3]) << 24;
  return status;
}

uint16_t RecordFile::Insert(std::string_view record) {
  // Oversized records are refused before data_ is touched.
  if (record.size() > kMaxRecordLength) return kStatusInvalidRecordLength;
  std::memmove(data_.data(), record.data(), record.size());
  return Call(kOpInsert, data_.data(), static_cast<uint32_t>(record.size()), 0);
}

// Acts on the current record of the position block, so a get must position it first, as
// DeleteNotes does.
uint16_t RecordFile::Delete() { return Call(kOpDelete, data_.data(), 0, 0); }

}  // namespace recmgr
