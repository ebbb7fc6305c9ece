/*
 * Makes each record manager request by passing the block's fields to the raw call and reading the
 * 16-bit status as signed. Unless the call was made unreported, it then writes the level-2 trace
 * and applies the status policy. Reports decides which statuses are left to the caller.
 * ApplyStatusPolicy writes the report and then the worded line, using the cause that the raw call
 * kept.
 */
#include "btrieve/guarded_call.h"

#include <cstdlib>

#include "btrieve/failure_cause.h"
#include "btrieve/failure_report.h"
#include "btrieve/raw_call.h"
#include "engine/wbtrv32.h"

namespace repoint {

GuardedCall::GuardedCall(int debug_level, std::FILE* out, std::FILE* err)
    : debug_level_(debug_level), out_(out), err_(err) {}

std::int32_t GuardedCall::operator()(FileControlBlock& block) const {
  // The trace line is split around the request, so it shows the lengths given rather than those
  // returned; the Status part completes it.
  if (debug_level_ == 2 && reported_) {
    std::fprintf(out_, "Op: %d, Buflen: %d, KeyNum: %d ", block.operation, block.data_length,
                 block.key_number);
  }
  // For example, a raw 0xFFFF becomes -1, not 65535. The key number is cut to its low 8 bits, read
  // as signed.
  const std::int32_t status = static_cast<std::int16_t>(
      RawCall(block.operation, block.position_block, block.data_buffer, &block.data_length,
              block.key_buffer, static_cast<std::int8_t>(block.key_number)));
  // Unreported calls end here, with no trace and no report.
  if (!reported_) return status;
  if (debug_level_ == 2) std::fprintf(out_, "Status: %d\n", status);
  ApplyStatusPolicy(status, block);
  return status;
}

GuardedCall GuardedCall::Unreported() const {
  GuardedCall unreported(debug_level_, out_, err_);
  unreported.reported_ = false;
  return unreported;
}

bool GuardedCall::Reports(std::int32_t status) {
  switch (status) {
    case WBT_STATUS_SUCCESS:
    case WBT_STATUS_FILE_NOT_OPEN:
    case WBT_STATUS_KEY_NOT_FOUND:
    case WBT_STATUS_DUPLICATE_KEY:
    case WBT_STATUS_END_OF_FILE:
    case WBT_STATUS_FILE_NOT_FOUND:
    case WBT_STATUS_DATA_BUFFER_TOO_SHORT:
    case WBT_STATUS_INVALID_POSITION:
      return false;
    default:
      return true;
  }
}

void GuardedCall::ApplyStatusPolicy(std::int32_t status, const FileControlBlock& block) const {
  if (!Reports(status)) return;
  switch (status) {
    case WBT_STATUS_IO_ERROR:
      std::fprintf(err_, "Data File Corruption (Status 2) Detected!\n");
      break;
    case WBT_STATUS_MANAGER_NOT_LOADED:
      std::fprintf(err_, "Please load the Btrieve Record Manager\n");
      // Nothing can be closed or released without the record manager.
      std::exit(1);
    case WBT_STATUS_NOT_A_RECORD_MANAGER_FILE:
      std::fprintf(err_, "%s: Not a Btrieve File\n", block.file_name);
      break;
    default:
      std::fprintf(err_, "Btrieve Error %d: Operation=%d, File=%s\n", status, block.operation,
                   block.file_name);
      break;
  }
  // The report above gives a number, or no file: say both, in words.
  WriteRequestFailureLine(err_, block, status, LastFailureCause());
}

}  // namespace repoint
