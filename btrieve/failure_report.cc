#include "btrieve/failure_report.h"

#include "btrieve/guarded_call.h"
#include "btrieve/status_words.h"
#include "engine/wbtrv32.h"
#include "platform/console_message.h"

namespace repoint {

const char* OperationWords(std::uint16_t operation, std::int16_t key_number) {
  switch (operation) {
    case WBT_OP_OPEN:
      return key_number == WBT_OPEN_READ_ONLY ? "open for reading" : "open";
    case WBT_OP_CLOSE:
      return "close";
    case WBT_OP_INSERT:
      return "insert a record into";
    case WBT_OP_UPDATE:
      return "update a record of";
    case WBT_OP_DELETE:
      return "delete a record of";
    case WBT_OP_GET_EQUAL:
      return "look up a key value in";
    case WBT_OP_GET_NEXT:
      return "read the next record by key of";
    case WBT_OP_GET_FIRST:
      return "read the first record by key of";
    case WBT_OP_CREATE:
      return "create";
    case WBT_OP_STAT:
      return "read the definitions of";
    case WBT_OP_GET_POSITION:
      return "get the position of a record of";
    case WBT_OP_GET_DIRECT:
      return "read the record at a position of";
    case WBT_OP_STEP_NEXT:
      return "read the next record of";
    case WBT_OP_STEP_FIRST:
      return "read the first record of";
    case WBT_OP_RESET:
      return "reset the record manager's hold on";
    case WBT_OP_STOP:
      return "stop the record manager after";
    default:
      return "make the request on";
  }
}

namespace {

// Whether the record manager's cause says what the status's words leave
// open: which failure an I/O error or damage was, or what an unknown status
// means. For any other status the words say it already, and the operating
// system's phrasing of it ("No such file or directory", "The system cannot
// find the file specified.") would make one failure read differently on
// Windows and on Linux.
bool CauseTellsMore(std::int32_t status) {
  return status == WBT_STATUS_IO_ERROR || StatusMeaning(status) == nullptr;
}

}  // namespace

void WriteFailureLine(std::FILE* err, const char* what, const char* file, std::int32_t status,
                      const std::string& cause) {
  const bool with_cause = !cause.empty() && CauseTellsMore(status);
  PrintMessage(err, "repoint: cannot %s %s: %s%s%s\n", what, file, DescribeStatus(status).c_str(),
               with_cause ? ": " : "", with_cause ? cause.c_str() : "");
}

void WriteRequestFailureLine(std::FILE* err, const FileControlBlock& block, std::int32_t status,
                             const std::string& cause) {
  const char* subject = block.file_name;
  if (block.operation == WBT_OP_RESET) subject = "the files it held";
  if (block.operation == WBT_OP_STOP) subject = "the run";
  WriteFailureLine(err, OperationWords(block.operation, block.key_number), subject, status, cause);
}

void ExplainStatus(std::FILE* err, const FileControlBlock& block, std::int32_t status,
                   const std::string& cause) {
  if (GuardedCall::Reports(status)) return;
  WriteRequestFailureLine(err, block, status, cause);
}

}  // namespace repoint
