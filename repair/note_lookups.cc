#include "repair/note_lookups.h"

#include <cstring>

#include "engine/wbtrv32.h"

namespace repoint {

std::int32_t NoteLookups::LookUp(int slot, std::uint16_t operation) {
  FileControlBlock& block = table_[slot];
  block.data_buffer = data_record_;
  block.data_length = kRecordBufferSize;
  // The key number reaches the record manager in the block's narrower
  // field, unchanged in its low bits.
  block.key_number = static_cast<std::int16_t>(key_number_);
  block.key_buffer = table_.key_buffer;
  block.operation = operation;
  return call_(block);
}

bool NoteLookups::RecordAt(int slot, const unsigned char* position) {
  std::memcpy(data_record_, position, 4);
  return LookUp(slot, WBT_OP_GET_DIRECT) == WBT_STATUS_SUCCESS;
}

std::int32_t NoteLookups::Position(int slot, unsigned char* position) {
  FileControlBlock& block = table_[slot];
  block.data_length = 4;
  block.data_buffer = position;
  block.operation = WBT_OP_GET_POSITION;
  return call_(block);
}

std::int32_t NoteLookups::OldKeyValueShared(bool* shared) {
  std::int32_t status = LookUp(kOldNoteSlot, WBT_OP_GET_EQUAL);
  if (status != WBT_STATUS_SUCCESS) return status;
  unsigned char first_with_value[4];
  if ((status = Position(kOldNoteSlot, first_with_value)) != WBT_STATUS_SUCCESS) return status;
  return KeyValueShared(kOldNoteSlot, first_with_value, shared);
}

std::int32_t NoteLookups::KeyValueShared(int slot, const unsigned char* first, bool* shared) {
  *shared = false;
  std::int32_t status = LookUp(slot, WBT_OP_GET_NEXT);
  if (status == WBT_STATUS_END_OF_FILE) return WBT_STATUS_SUCCESS;
  if (status != WBT_STATUS_SUCCESS) return status;
  // The next note in key order shares the value exactly when Get Equal on
  // its value finds the first note again, whatever the key's collation.
  if ((status = LookUp(slot, WBT_OP_GET_EQUAL)) != WBT_STATUS_SUCCESS) return status;
  unsigned char first_with_next_value[4];
  if ((status = Position(slot, first_with_next_value)) != WBT_STATUS_SUCCESS) return status;
  *shared = std::memcmp(first_with_next_value, first, 4) == 0;
  return WBT_STATUS_SUCCESS;
}

}  // namespace repoint
