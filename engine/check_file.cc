// wbtrv32_check_file: the administrative check of one file.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "engine/failure_cause.h"
#include "engine/record_file.h"
#include "engine/wbtrv32.h"

namespace {

// Gives the sentence a report carries when no failure cause was noted. Any status not listed here
// falls to the last case, which reads as damage or an unreadable file.
const char* Describe(std::uint16_t status) {
  switch (status) {
    case WBT_STATUS_FILE_NOT_FOUND:
      return "the file does not exist";
    case WBT_STATUS_NOT_A_RECORD_MANAGER_FILE:
      return "the file is not a file of this record manager";
    case WBT_STATUS_FILE_LOCKED:
      return "another process has the file open for writing";
    case WBT_STATUS_PERMISSION_DENIED:
      return "the file may not be read";
    case WBT_STATUS_INVALID_FILE_NAME:
      return "the file name is not valid";
    case WBT_STATUS_FILE_TABLE_FULL:
      return "the process may open no more files";
    case WBT_STATUS_OUT_OF_MEMORY:
      return "the system gave no more memory";
    case WBT_STATUS_DEVICE_UNAVAILABLE:
      return "the disk or network share that holds the file cannot be reached";
    case WBT_STATUS_FOREIGN_JOURNAL:
      return "the journal beside the file was not written for it";
    case WBT_STATUS_ROLLBACK_PENDING:
      return "a stopped writer's journal waits to be rolled back";
    case WBT_STATUS_INDEXES_PENDING:
      return "a stopped writer's indexes wait to be built";
    default:
      return "the file is damaged or cannot be read";
  }
}

// Copies text into the caller's buffer, cut to report_size - 1 bytes so that the closing NUL
// always fits: a 10-byte buffer gets at most 9 characters. A null buffer or a size of zero gets
// nothing written, and the caller still gets the status.
void Report(const std::string& text, char* report, uint32_t report_size) {
  if (report == nullptr || report_size == 0) return;
  const std::size_t size = std::min<std::size_t>(text.size(), report_size - 1);
  std::memcpy(report, text.data(), size);
  report[size] = '\0';
}

// The check, which may raise std::bad_alloc.
std::uint16_t CheckFile(const char* file_name, std::string* problem) {
  std::unique_ptr<wbtrv32::RecordFile> file;
  // Only a successful open reaches Verify, whose status and problem text then stand for the whole
  // check.
  std::uint16_t status = wbtrv32::RecordFile::Open(file_name, false, &file);
  if (status == WBT_STATUS_SUCCESS) return file->Verify(problem);
  // The cause alone where there is one: a caller puts the status's own
  // meaning before it, and Describe would only say that meaning again.
  *problem = wbtrv32::FailureCause().empty() ? Describe(status) : wbtrv32::FailureCause();
  return status;
}

}  // namespace

extern "C" uint16_t WBTRV32_CALL wbtrv32_check_file(const char* file_name, char* report,
                                                    uint32_t report_size) {
  // Cleared first so that a cause left by an earlier call cannot be picked up by CheckFile and
  // reported for this file.
  wbtrv32::ClearFailureCause();
  // A null or empty name is refused before anything is opened.
  if (file_name == nullptr || file_name[0] == '\0') {
    Report(Describe(WBT_STATUS_INVALID_FILE_NAME), report, report_size);
    return WBT_STATUS_INVALID_FILE_NAME;
  }
  try {
    std::string problem;
    const std::uint16_t status = CheckFile(file_name, &problem);
    Report(problem, report, report_size);
    return status;
  } catch (const std::bad_alloc&) {
    Report(Describe(WBT_STATUS_OUT_OF_MEMORY), report, report_size);
    return WBT_STATUS_OUT_OF_MEMORY;
  }
}
