#include "app/run_driver.h"

#include <new>

#include "app/command_line.h"
#include "app/journaled_run.h"
#include "app/progress_interval.h"
#include "app/start_checks.h"
#include "app/summary.h"
#include "app/usage_text.h"
#include "btrieve/file_set.h"
#include "engine/wbtrv32.h"
#include "repair/preview_changes.h"
#include "repair/repair_pass.h"

namespace repoint {
namespace {

std::unique_ptr<unsigned char[]> RecordBuffer() {
  return std::unique_ptr<unsigned char[]>(new (std::nothrow) unsigned char[kRecordBufferSize]);
}

// After a plain run that stopped, or failed a change, with some records
// changed: those now hold positions in the new note file, which a second
// run would take for positions in the old one.
void WarnOfPartialRepair(const RunCounters& counters, std::FILE* err) {
  if (counters.records_updated == 0 && counters.orphans_purged == 0) return;
  std::fprintf(err,
               "The memo records up to this point were repaired; running Repoint again on this "
               "file would misread their new pointers as old ones. Restore the copy of the memo "
               "file and repair it with /J.\n");
}

}  // namespace

std::int32_t RunRepoint(int argc, const char* const* argv, const RunEnvironment& env) {
  MakeStandardStreamsWriteThrough();
  const CommandLine line = ReadCommandLine(argc, argv, env.err);
  if (line.action == CommandLine::Action::kUsage) {
    WriteUsageText(env.out);
    return 0;
  }
  if (line.action == CommandLine::Action::kNameTooLong) {
    std::fprintf(env.out, "The %s name is longer than %zu characters; no file was opened.\n",
                 line.too_long, kMaxFileNameLength);
    return WBT_STATUS_INVALID_FILE_NAME;
  }
  const RunSettings& settings = line.settings;
  if (const std::int32_t refused = CheckKeyNumberFits(settings.key_number, env.out)) {
    return refused;
  }

  std::fprintf(env.err, "Updating Data File %s...\n", line.names.memo);
  std::fprintf(env.err, "Press <Esc> to Abort...\n");

  const auto data_record = RecordBuffer();
  if (!data_record) {
    std::fprintf(env.out, "No memory available for Data Record.\r\n");
    return 1;
  }
  const auto memo_record = RecordBuffer();
  if (!memo_record) {
    std::fprintf(env.out, "No memory available for Memo Record.\r\n");
    return 1;
  }

  if (const std::int32_t refused = CheckMemoFileIsNoNoteFile(line.names, env.out)) {
    return refused;
  }
  const bool journaled = (settings.journal || settings.undo) && !settings.preview;
  if (!journaled) {
    if (const std::int32_t refused = CheckNoLiveJournal(line.names.memo, env.out)) return refused;
  }

  // A key pressed while the files open is still there at the first record.
  const std::unique_ptr<ConsoleKeyboard> keyboard = env.open_keyboard();
  const auto table = std::make_unique<FileTable>();
  const GuardedCall call(settings.debug_level, env.out, env.err);
  FileSet files(*table, call, data_record.get());

  const std::int16_t open_mode = settings.preview ? WBT_OPEN_READ_ONLY : 0;
  if (const std::int32_t status = files.OpenFiles(line.names, open_mode);
      status != WBT_STATUS_SUCCESS) {
    std::fprintf(env.out, "Unable to Open Files - Status %d\n", status);
    files.ResetAndStop();
    return status;
  }
  if (const std::int32_t status = files.StatMemoFile(kMemoSlot); status != WBT_STATUS_SUCCESS) {
    std::fprintf(env.out, "Unable to Obtain STAT Information - Status %d\n", status);
    files.ResetAndStop();
    return status;
  }
  const std::uint32_t record_count = files.IndicatedRecordCount();
  KeyDuplicates duplicates;
  if (const std::int32_t refused = CheckKeyDefinitions(files, *table, line.names,
                                                       settings.key_number, env.out, &duplicates)) {
    files.ResetAndStop();
    return refused;
  }
  std::fprintf(env.out, "Indicated Record Count = %lu\nUpdating...",
               static_cast<unsigned long>(record_count));

  const RepairPassSettings pass_settings = {settings.key_number, settings.purge,
                                            duplicates.in_old_note, duplicates.in_new_note};
  const std::int32_t progress_interval = ProgressInterval(record_count, settings.status_reporting);
  if (journaled) {
    return RunJournaled({line.names,
                         settings,
                         pass_settings,
                         files,
                         *table,
                         call,
                         {data_record.get(), memo_record.get()},
                         *keyboard,
                         progress_interval,
                         record_count,
                         env.out,
                         env.err});
  }
  RunCounters counters;
  RecordTurn turn(*keyboard, env.err, progress_interval, record_count);
  PreviewChanges preview;
  RepairPass pass(*table, call, {data_record.get(), memo_record.get()}, pass_settings, env.err,
                  settings.preview ? &preview : nullptr);
  const std::int32_t result = pass.Run(turn, counters);

  // From here to the release an interrupt would end the process between the
  // summary and the Close that keeps what the summary counts.
  const InterruptsHeld held;
  WriteSummary(result, counters, env.out);
  if (settings.preview) {
    preview.WriteSkipBreakdown(env.out);
  } else if (result == -1 || counters.changes_failed != 0) {
    WarnOfPartialRepair(counters, env.err);
  }
  const std::int32_t close_status = files.CloseAllFiles();
  files.ResetAndStop();
  if (close_status != WBT_STATUS_SUCCESS) {
    ReportFailedClose(line.names.memo, close_status, env.out);
    return close_status;
  }
  return result;
}

}  // namespace repoint
