/*
 * Carries one run from the command line to its result. It answers usage, version, refused and
 * overlong names before any request, checks the key number and the names, allocates the two record
 * buffers, opens the three files and Stats the memo file. Then it hands over to the journaled
 * repair or to the in-place pass. The FileSet, FileTable, GuardedCall and buffers built here are
 * shared by everything after that, and every path that opened files ends with ResetAndStop. The
 * helpers above RunRepoint turn a pass's status or a journaled outcome into the RunResult that
 * becomes the exit status.
 */
#include "app/run_driver.h"

#include <new>
#include <optional>
#include <string>

#include "app/command_line.h"
#include "app/open_failure.h"
#include "app/progress_interval.h"
#include "app/start_checks.h"
#include "app/summary.h"
#include "app/usage_text.h"
#include "btrieve/failure_report.h"
#include "btrieve/file_set.h"
#include "engine/wbtrv32.h"
#include "platform/console_message.h"
#include "repair/journal_file.h"
#include "repair/journaled_repair.h"
#include "repair/plan_sample.h"
#include "repair/preview_changes.h"
#include "repair/repair_pass.h"

namespace repoint {
namespace {

// Uses nothrow new, so a failed allocation yields null, which RunRepoint reports as a refusal
// instead of an exception ending the process.
std::unique_ptr<unsigned char[]> RecordBuffer() {
  return std::unique_ptr<unsigned char[]>(new (std::nothrow) unsigned char[kRecordBufferSize]);
}

// After a run without a journal that ended early, or failed a change, with
// some records changed: those now hold positions in the new note file,
// which a second run would take for positions in the old one.
void WarnOfPartialRepair(const RunCounters& counters, std::FILE* err) {
  // A run that changed nothing left the file as it found it, so no warning is due.
  if (counters.records_updated == 0 && counters.orphans_purged == 0) return;
  PrintMessage(err,
               "The memo records up to this point were repaired; running Repoint again on this "
               "file would misread their new pointers as old ones. Restore the copy of the memo "
               "file and repair it without /I: a journaled repair can be finished after a "
               "stop.\n");
}

// The result of a walk that ended with `status` (the summary's terminating
// status) and whose changes the closed memo file holds.
RunResult WalkResult(std::int32_t status) {
  // -1 is what a pass returns after Esc, and end of file means the walk reached the last record.
  // Any other status ended the walk early and is passed on as the exit status.
  if (status == -1) return RunResult::Stopped();
  if (status == WBT_STATUS_END_OF_FILE) return RunResult::Finished();
  return RunResult::Status(status);
}

// The changes of a run that its counts show.
std::uint32_t Changes(const RunCounters& counters) {
  // Purged orphans count as changes alongside updated records: 3 updates and 2 purges give 5.
  return counters.records_updated + counters.orphans_purged;
}

// Writes what a journaled run came to and gives its result.
RunResult ReportJournaled(const JournaledOutcome& outcome, const FileNames& names, bool undo,
                          std::FILE* out, std::FILE* err) {
  const char* const memo_name = names.memo;
  const std::string journal = JournalName(names.memo);
  using End = JournaledOutcome::End;
  switch (outcome.end) {
    case End::kRefused:
      WriteMessage(out, outcome.message);
      // A refusal that carries no status becomes a plain refusal, and one that carries a record
      // manager status passes that status on.
      return outcome.status != 0 ? RunResult::Status(outcome.status) : RunResult::Refused();
    case End::kNothingToDo:
      // A journal with nothing left to do still ends as a finished run, with its summary showing
      // end of file and the counts it found.
      WriteSummary(WBT_STATUS_END_OF_FILE, outcome.counters, out);
      ReportSkipsIntoNewNotes(outcome.counters, names, journal.c_str(), false, err);
      WriteMessage(out, outcome.message);
      return RunResult::Finished();
    case End::kCloseFailed: {
      // When the outcome knows what the disk holds after the failed Close, the summary shows those
      // held counts instead of the walk's. Both totals go to ReportFailedClose, with true where
      // the in-place path passes false and no held count.
      WriteSummary(outcome.status, outcome.held.value_or(outcome.counters), out);
      std::optional<std::uint32_t> held;
      if (outcome.held) held = Changes(*outcome.held);
      ReportFailedClose(memo_name, outcome.status, Changes(outcome.counters), held, true, out);
      return RunResult::Status(outcome.status);
    }
    case End::kStopped:
    case End::kWalked:
      break;
  }
  WriteSummary(outcome.status, outcome.counters, out);
  ReportSkipsIntoNewNotes(outcome.counters, names, journal.c_str(), false, err);
  // Only a walk that ended on a status other than end of file gets the unfinished report; a stop
  // by Esc does not.
  if (outcome.end == End::kWalked && outcome.status != WBT_STATUS_END_OF_FILE) {
    ReportUnfinished(undo, outcome.status, out);
  }
  return WalkResult(outcome.status);
}

}  // namespace

RunResult RunRepoint(int argc, const char* const* argv, const RunEnvironment& env) {
  MakeStandardStreamsWriteThrough();
  const CommandLine line = ReadCommandLine(argc, argv, env.err);
  if (line.action == CommandLine::Action::kUsage) {
    WriteUsageText(env.out);
    return RunResult::Usage();
  }
  if (line.action == CommandLine::Action::kVersion) {
    std::fprintf(env.out, "repoint %s\n", REPOINT_VERSION);
    // The version line ends as Usage, the same result as the usage text.
    return RunResult::Usage();
  }
  if (line.action == CommandLine::Action::kRefused) {
    WriteMessage(env.out, line.refusal);
    WriteUsageText(env.out);
    return RunResult::Refused();
  }
  if (line.action == CommandLine::Action::kNameTooLong) {
    PrintMessage(env.out, "The %s name is longer than %lu characters; no file was opened.\n",
                 line.too_long, static_cast<unsigned long>(kMaxFileNameLength));
    // An overlong name ends with the invalid-file-name status before any request is made; the test
    // expects exit status 11.
    return RunResult::Status(WBT_STATUS_INVALID_FILE_NAME);
  }
  const RunSettings& settings = line.settings;
  // The key number is checked before the start lines, so a refusal here writes nothing to err.
  if (auto refused = CheckKeyNumberFits(settings.key_number, env.out)) return *refused;

  std::fprintf(env.err, "Updating Data File %s...\n", line.names.memo);
  std::fprintf(env.err, "Press <Esc> to Abort...\n");

  // Both buffers are allocated before any file is opened, and each failed allocation refuses the
  // run with nothing open.
  const auto data_record = RecordBuffer();
  if (!data_record) {
    std::fprintf(env.out, "No memory available for Data Record.\r\n");
    return RunResult::Refused();
  }
  const auto memo_record = RecordBuffer();
  if (!memo_record) {
    std::fprintf(env.out, "No memory available for Memo Record.\r\n");
    return RunResult::Refused();
  }

  // Either refusal returns before the keyboard is opened and before FileSet opens anything.
  if (auto refused = CheckMemoFileIsNoNoteFile(line.names, env.out)) return *refused;
  if (auto refused = CheckNoteFilesDiffer(line.names, env.out)) return *refused;
  // Every run that may change the memo file keeps a journal unless /I asks
  // for the change in place; /J, the default, is still accepted.
  const bool journaled =
      (settings.journal || settings.undo || !settings.in_place) && !settings.preview;
  // /I alone runs in place unless /J or /U is also given, and a preview is never journaled,
  // whatever else is set.
  if (!journaled) {
    // Only runs that keep no journal are checked here, both in-place and preview runs, because
    // they would take repaired pointers for old ones.
    if (const std::string refusal = LiveJournalRefusal(line.names.memo); !refusal.empty()) {
      WriteMessage(env.out, refusal);
      return RunResult::Refused();
    }
  }

  // A key pressed while the files open is still there at the first record.
  const std::unique_ptr<ConsoleKeyboard> keyboard = env.open_keyboard();
  // The table lives on the heap for the whole run, and FileSet, the pass and the journaled repair
  // all reach the files through it.
  const auto table = std::make_unique<FileTable>();
  const GuardedCall call(settings.debug_level, env.out, env.err);
  FileSet files(*table, call, data_record.get());

  // A preview opens every file read-only; any other run opens with mode 0.
  const std::int16_t open_mode = settings.preview ? WBT_OPEN_READ_ONLY : 0;
  if (const std::int32_t status = files.OpenFiles(line.names, open_mode);
      status != WBT_STATUS_SUCCESS) {
    // The status goes to out, the file set's own report of which file failed goes to err, and the
    // meaning of the status goes back to out. The damaged-file advice is added only for an I/O
    // error in the memo file's slot.
    std::fprintf(env.out, "Unable to Open Files - Status %d\n", status);
    files.ExplainOpenFailure(env.err);
    ExplainOpenFailure(status, env.out);
    if (status == WBT_STATUS_IO_ERROR && files.failed_slot() == kMemoSlot) {
      ExplainDamagedMemoFile(line.names.memo, env.out);
    }
    // After a failed open no file is closed; the record manager is only reset and stopped, as the
    // tests expect.
    files.ResetAndStop();
    return RunResult::Status(status);
  }
  if (const std::int32_t status = files.StatMemoFile(kMemoSlot); status != WBT_STATUS_SUCCESS) {
    std::fprintf(env.out, "Unable to Obtain STAT Information - Status %d\n", status);
    ExplainStatus(env.err, (*table)[kMemoSlot], status);
    // The Stat concerns only the memo file, so any I/O error here gets the damaged-file advice.
    if (status == WBT_STATUS_IO_ERROR) ExplainDamagedMemoFile(line.names.memo, env.out);
    files.ResetAndStop();
    return RunResult::Status(status);
  }
  const std::uint32_t record_count = files.IndicatedRecordCount();
  NoteKey key;
  // On success, key is filled with the duplicate flags and segments that pass_settings needs
  // below.
  if (auto refused = CheckKeyDefinitions(files, *table, line.names, settings.key_number, env.out,
                                         env.err, &key)) {
    files.ResetAndStop();
    return *refused;
  }
  // "Updating..." ends without a newline, so the progress percentages and the end of the line
  // follow on the same line.
  std::fprintf(env.out, "Indicated Record Count = %lu\nUpdating...",
               static_cast<unsigned long>(record_count));

  const RepairPassSettings pass_settings = {settings.key_number, settings.purge,
                                            key.duplicates_in_old_note, key.duplicates_in_new_note,
                                            key.segments};
  // The interval depends on the indicated count and on whether status reporting was turned off
  // with /S.
  const std::int32_t progress_interval = ProgressInterval(record_count, settings.status_reporting);
  if (journaled) {
    const JournaledOutcome outcome = RunJournaledRepair({line.names,
                                                         pass_settings,
                                                         settings.undo,
                                                         settings.force,
                                                         files,
                                                         *table,
                                                         call,
                                                         {data_record.get(), memo_record.get()},
                                                         *keyboard,
                                                         progress_interval,
                                                         record_count,
                                                         env.out,
                                                         env.err});
    // Nothing is closed here: only the release follows, and a failed Close comes back in the
    // outcome as kCloseFailed.
    files.ResetAndStop();
    return ReportJournaled(outcome, line.names, settings.undo, env.out, env.err);
  }
  const RecordBuffers buffers = {data_record.get(), memo_record.get()};
  // The sample is taken only before a real in-place change; a preview or a forced run skips it.
  if (!settings.preview && !settings.force) {
    if (const std::string refusal = SampleRefusal(*table, buffers, pass_settings, line.names.memo);
        !refusal.empty()) {
      // The leading newline ends the "Updating..." line that was left open.
      PrintMessage(env.out, "\n%s", refusal.c_str());
      // This refusal comes after a successful open, so the files are closed before the release.
      files.CloseAllFiles();
      files.ResetAndStop();
      return RunResult::Refused();
    }
  }
  RunCounters counters;
  RecordTurn turn(*keyboard, env.err, progress_interval, record_count);
  PreviewChanges preview;
  // Only a preview hands the pass a PreviewChanges to fill; otherwise the pointer is null.
  RepairPass pass(*table, call, buffers, pass_settings, env.err,
                  settings.preview ? &preview : nullptr);
  const std::int32_t result = pass.Run(turn, counters);

  EndProgressLine(result, env.out);
  std::int32_t close_status = 0;
  {
    // A process ended in the middle of the Close loses what it was to keep.
    const InterruptsHeld held;
    close_status = files.CloseAllFiles();
    files.ResetAndStop();
  }
  // Only now, with the memo file's changes kept, are they counted.
  if (close_status != WBT_STATUS_SUCCESS) {
    // The failed Close's status becomes the terminating one, and a preview changed nothing, so it
    // reports zero changes.
    WriteSummary(close_status, counters, env.out);
    ReportFailedClose(line.names.memo, close_status, settings.preview ? 0 : Changes(counters),
                      std::nullopt, false, env.out);
    return RunResult::Status(close_status);
  }
  WriteSummary(result, counters, env.out);
  ReportSkipsIntoNewNotes(counters, line.names, nullptr, settings.preview, env.err);
  if (settings.preview) {
    preview.WriteSkipBreakdown(env.out);
  } else if (result != WBT_STATUS_END_OF_FILE || counters.changes_failed != 0) {
    WarnOfPartialRepair(counters, env.err);
  }
  return WalkResult(result);
}

}  // namespace repoint
