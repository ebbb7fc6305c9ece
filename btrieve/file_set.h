// The operations on the set of three files that the run driver makes:
// open them into slots 1-3, Stat the memo file, close them all, and release
// the record manager. At debug level 1 or 2 opening and closing are
// announced on the output stream.
#ifndef REPOINT_BTRIEVE_FILE_SET_H_
#define REPOINT_BTRIEVE_FILE_SET_H_

#include <cstdint>
#include <cstdio>
#include <string>

#include "btrieve/file_table.h"
#include "btrieve/guarded_call.h"

namespace repoint {

// The Open mode (carried as the key number) in which nothing can be written.
inline constexpr std::int16_t WBT_OPEN_READ_ONLY = -2;

// The three file names in slot order: old note file, new note file, memo
// file. Each is NUL-terminated and at most kMaxFileNameLength characters.
struct FileNames {
  const char* old_note;
  const char* new_note;
  const char* memo;
};

class FileSet {
 public:
  // data_record_buffer is named by the Open requests and must outlive the
  // FileSet.
  FileSet(FileTable& table, const GuardedCall& call, void* data_record_buffer);

  // Opens `name` (at most kMaxFileNameLength characters) into `slot`, in
  // `open_mode` (0 normal, WBT_OPEN_READ_ONLY). Returns the status of the Open.
  std::int32_t OpenOneFile(int slot, const char* name, std::int16_t open_mode = 0);

  // Opens all three in slot order and in `open_mode`, whatever the earlier
  // Opens gave, except that a file locked by another process (85) ends the
  // opening at once: two runs started together on the same files then
  // cannot each lock a file that the other needs. Returns 0 when all three
  // opened, else the first nonzero status in slot order. A file that opened
  // stays open.
  std::int32_t OpenFiles(const FileNames& names, std::int16_t open_mode = 0);

  // After OpenFiles gave a status, and the caller's message with it: the
  // line that names the file whose Open failed and says the status in words
  // (btrieve/failure_report.h), unless the guarded call wrote it already.
  void ExplainOpenFailure(std::FILE* err) const;
  // The slot whose Open gave the status OpenFiles returned (0: none failed).
  int failed_slot() const { return failed_slot_; }

  // Stat of the file in `slot` into the table's stat buffer. Returns its
  // status; on 0 IndicatedRecordCount() holds the file's record count.
  std::int32_t StatMemoFile(int slot);

  // The unsigned 32-bit little-endian count in bytes 6-9 of the stat buffer.
  std::uint32_t IndicatedRecordCount() const;

  // Closes slots 1, 2 and 3, each whatever the others gave. Returns the
  // status of the memo file's Close (slot 3): the only file written, whose
  // Close keeps what the run wrote.
  std::int32_t CloseAllFiles();

  // Reset, then Stop, on slot 1: gives back everything the tool holds in the
  // record manager, files that are still open included.
  void ResetAndStop();

 private:
  FileTable& table_;
  const GuardedCall& call_;
  void* const data_record_buffer_;
  // The slot whose Open gave OpenFiles' status, and the record manager's
  // cause: the later Opens leave the one of their own.
  int failed_slot_ = 0;
  std::int32_t failed_status_ = 0;
  std::string failure_cause_;
};

}  // namespace repoint

#endif  // REPOINT_BTRIEVE_FILE_SET_H_
