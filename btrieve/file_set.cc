/*
 * Makes the Open, Stat, Close, Reset and Stop requests on the three slots of a shared FileTable,
 * all through one GuardedCall. Each method sets only the block fields its request names, so other
 * fields keep what the slot's previous request left. OpenFiles keeps the first failing slot, its
 * status and its cause, so ExplainOpenFailure can write the line later, after the caller's
 * message.
 */
#include "btrieve/file_set.h"

#include <cstring>

#include "btrieve/failure_report.h"
#include "engine/byte_order.h"
#include "engine/wbtrv32.h"

namespace repoint {
namespace {

void CopyName(char (&field)[kFileNameSize], const char* name) {
  // For a name of 255 characters, strncpy writes no terminator, so the last byte is set to keep
  // the field NUL-terminated.
  std::strncpy(field, name, kMaxFileNameLength);
  field[kMaxFileNameLength] = '\0';
}

}  // namespace

FileSet::FileSet(FileTable& table, const GuardedCall& call, void* data_record_buffer)
    : table_(table), call_(call), data_record_buffer_(data_record_buffer) {}

std::int32_t FileSet::OpenOneFile(int slot, const char* name, std::int16_t open_mode) {
  // The Open names its file through the key buffer, and this copy lives only for the request.
  char name_buffer[kKeyBufferSize];
  CopyName(name_buffer, name);
  FileControlBlock& block = table_[slot];
  CopyName(block.file_name, name);
  block.data_length = 0;
  block.data_buffer = data_record_buffer_;
  block.key_number = open_mode;
  block.key_buffer = name_buffer;
  block.operation = WBT_OP_OPEN;
  return call_(block);
}

std::int32_t FileSet::OpenFiles(const FileNames& names, std::int16_t open_mode) {
  if (call_.debug_level() != 0) std::fprintf(call_.out(), "Opening Files\n");
  const char* const in_slot_order[] = {names.old_note, names.new_note, names.memo};
  std::int32_t result = 0;
  for (int slot = kOldNoteSlot; slot <= kMemoSlot; ++slot) {
    const std::int32_t status = OpenOneFile(slot, in_slot_order[slot - kOldNoteSlot], open_mode);
    if (result == 0 && status != 0) {
      result = status;
      failed_slot_ = slot;
      failed_status_ = status;
      // The cause is copied now because each later Open replaces the last cause.
      failure_cause_ = LastFailureCause();
    }
    if (status == WBT_STATUS_FILE_LOCKED) break;
  }
  if (call_.debug_level() != 0) std::fprintf(call_.out(), "Data Files Opened: %d\n", result);
  return result;
}

void FileSet::ExplainOpenFailure(std::FILE* err) const {
  // Slot 0 is never used, so 0 means no Open failed.
  if (failed_slot_ == 0) return;
  const FileControlBlock& block = table_.blocks[failed_slot_];
  ExplainStatus(err, block, failed_status_, failure_cause_);
}

std::int32_t FileSet::StatMemoFile(int slot) {
  unsigned char scratch_key_buffer[kKeyBufferSize];
  FileControlBlock& block = table_[slot];
  block.data_length = WBT_STAT_BUFFER_SIZE;
  block.key_number = -1;
  block.key_buffer = scratch_key_buffer;
  block.data_buffer = table_.stat_buffer;
  block.operation = WBT_OP_STAT;
  return call_(block);
}

std::uint32_t FileSet::IndicatedRecordCount() const {
  // For example, bytes 6-9 holding D2 04 00 00 give 1234, as the test expects.
  return wbtrv32::LoadLe32(table_.stat_buffer + 6);
}

std::int32_t FileSet::CloseAllFiles() {
  if (call_.debug_level() != 0) std::fprintf(call_.out(), "Closing Files\n");
  std::int32_t memo_status = 0;
  for (int slot = kOldNoteSlot; slot <= kMemoSlot; ++slot) {
    table_[slot].operation = WBT_OP_CLOSE;
    const std::int32_t status = call_(table_[slot]);
    // The statuses of slots 1 and 2 are dropped once the policy has seen them.
    if (slot == kMemoSlot) memo_status = status;
  }
  if (call_.debug_level() != 0) std::fprintf(call_.out(), "Data Files Closed\n");
  return memo_status;
}

void FileSet::ResetAndStop() {
  FileControlBlock& block = table_[kOldNoteSlot];
  // Reset and Stop name no key, so the key buffer is cleared rather than left pointing at an
  // earlier request's local buffer.
  block.key_number = 0;
  block.key_buffer = nullptr;
  block.operation = WBT_OP_RESET;
  call_(block);
  block.operation = WBT_OP_STOP;
  call_(block);
}

}  // namespace repoint
