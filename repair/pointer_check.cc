/*
 * Replays a journal entry's claim through the record manager. The old pointer must lead to an
 * owner whose key value is held by one note in each file, and that value must lead to the note at
 * the new pointer.
 */
#include "repair/pointer_check.h"

#include <cstring>

#include "engine/wbtrv32.h"

namespace repoint {

bool PointerCheck::Repoints(const unsigned char* old_pointer, const unsigned char* new_pointer) {
  // Get Direct reads the position from the data buffer, so the pointer's 4 bytes go there.
  std::memcpy(data_record_, old_pointer, 4);
  if (notes_.LookUp(kOldNoteSlot, WBT_OP_GET_DIRECT) != WBT_STATUS_SUCCESS) return false;
  // A value that several notes share names none of them: the repair skips
  // such a memo record.
  bool shared = false;
  if (old_key_allows_duplicates_) {
    unsigned char owner_key[kKeyBufferSize];
    // The sharing check may change the key buffer, so the owner's value is put back for Get Equal
    // on the new file.
    std::memcpy(owner_key, table_.key_buffer, kKeyBufferSize);
    if (notes_.OldKeyValueShared(&shared) != WBT_STATUS_SUCCESS || shared) return false;
    std::memcpy(table_.key_buffer, owner_key, kKeyBufferSize);
  }
  unsigned char position[4];
  if (notes_.LookUp(kNewNoteSlot, WBT_OP_GET_EQUAL) != WBT_STATUS_SUCCESS ||
      notes_.Position(kNewNoteSlot, position) != WBT_STATUS_SUCCESS ||
      std::memcmp(position, new_pointer, 4) != 0) {
    return false;
  }
  return !new_key_allows_duplicates_ ||
         (notes_.KeyValueShared(kNewNoteSlot, position, &shared) == WBT_STATUS_SUCCESS && !shared);
}

bool PointerCheck::OwnerMissing(const unsigned char* pointer) {
  std::memcpy(data_record_, pointer, 4);
  // Only an invalid position counts as missing; any other failed status does not allow a purge.
  return notes_.LookUp(kOldNoteSlot, WBT_OP_GET_DIRECT) == WBT_STATUS_INVALID_POSITION;
}

}  // namespace repoint
