#include "repair/pointer_check.h"

#include <cstring>

#include "engine/wbtrv32.h"

namespace repoint {

std::int32_t PointerCheck::LookUpNote(int slot, std::uint16_t operation) {
  FileControlBlock& block = table_[slot];
  block.data_buffer = data_record_;
  block.data_length = kRecordBufferSize;
  block.key_number = static_cast<std::int16_t>(key_number_);
  block.key_buffer = table_.key_buffer;
  block.operation = operation;
  return call_(block);
}

bool PointerCheck::Repoints(const unsigned char* old_pointer, const unsigned char* new_pointer) {
  std::memcpy(data_record_, old_pointer, 4);
  if (LookUpNote(kOldNoteSlot, WBT_OP_GET_DIRECT) != WBT_STATUS_SUCCESS ||
      LookUpNote(kNewNoteSlot, WBT_OP_GET_EQUAL) != WBT_STATUS_SUCCESS) {
    return false;
  }
  unsigned char position[4];
  FileControlBlock& block = table_[kNewNoteSlot];
  block.data_buffer = position;
  block.data_length = sizeof position;
  block.operation = WBT_OP_GET_POSITION;
  return call_(block) == WBT_STATUS_SUCCESS && std::memcmp(position, new_pointer, 4) == 0;
}

bool PointerCheck::OwnerMissing(const unsigned char* pointer) {
  std::memcpy(data_record_, pointer, 4);
  return LookUpNote(kOldNoteSlot, WBT_OP_GET_DIRECT) == WBT_STATUS_INVALID_POSITION;
}

}  // namespace repoint
