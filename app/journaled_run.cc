/*
 * Carries out a repair of the memo file through a journal kept beside it and named from the memo
 * file's name. Run reads the journal once, which fills header_ and its state, and then picks a
 * path: refuse, undo, plan a fresh repair and apply it, or go on applying an existing journal.
 * Applying and undoing walk the memo file in step with the journal's entries. Going on and undoing
 * first check that both note files and the memo file match what the journal recorded. Every path
 * ends in Refuse, which releases the files and returns 1, or in Finish, which writes the summary,
 * closes the files and, only after a full pass, marks the journal's state.
 */
#include "app/journaled_run.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <tuple>

#include "app/summary.h"
#include "engine/wbtrv32.h"
#include "platform/durable_file.h"
#include "repair/file_identity.h"
#include "repair/journal_apply.h"
#include "repair/journal_plan.h"

namespace repoint {
namespace {

constexpr std::int32_t kRefused = 1;

class JournaledRun {
 public:
  // run_ is held by reference, so the context must outlive the object; RunJournaled keeps both
  // within one call.
  explicit JournaledRun(const JournaledRunContext& run)
      : run_(run), journal_(JournalName(run.names.memo)) {}

  std::int32_t Run();

 private:
  std::int32_t PlanAndApply();
  std::int32_t Resume(JournalState state);
  std::int32_t Undo();
  // `written_now`: the journal was written by this run, and its changes
  // need no check against the note files.
  std::int32_t Apply(bool was_complete, bool written_now);

  // Refuses with `message` (one printf format with its arguments) on the
  // output stream, after which nothing is changed, and releases the files.
  template <typename... Arguments>
  std::int32_t Refuse(const char* format, Arguments... arguments);
  std::int32_t RefuseUntrusted(const std::string& problem);
  // The note files and the memo file are the ones of the journal; refuses
  // otherwise. With `purged`, an undo, records put back by an earlier undo
  // are expected.
  std::int32_t CheckFiles(const PurgedRecords* purged);
  std::int32_t CheckNoteFile(int slot, const char* role, const char* name,
                             const FileIdentity& planned);
  // The summary, the Close (checked) and the release; on a clean end
  // `done` becomes the journal's state.
  std::int32_t Finish(std::int32_t result, const RunCounters& counters, JournalState done);
  // A fresh RecordTurn for each walk, built from the same keyboard, stream, progress interval and
  // record count.
  RecordTurn Turn() const {
    return RecordTurn(run_.keyboard, run_.err, run_.progress_interval, run_.indicated_record_count);
  }

  const JournaledRunContext& run_;
  const std::string journal_;
  // Filled by CheckJournal in Run from an existing journal; Resume, Apply, Undo and CheckFiles
  // read the key number and the note-file identities recorded there.
  JournalHeader header_;
};

std::int32_t JournaledRun::Run() {
  JournalState state = JournalState::kPlanned;
  std::string problem;
  const JournalCheck check = CheckJournal(journal_, &header_, &state, &problem);
  // An unreadable, untrusted or damaged journal is refused before /U is looked at, so neither an
  // undo nor a new plan starts beside one.
  if (check == JournalCheck::kUnreadable) {
    return Refuse("The journal %s cannot be read (%s); nothing was changed.\n", journal_.c_str(),
                  problem.c_str());
  }
  if (check == JournalCheck::kUntrusted) return RefuseUntrusted(problem);
  if (check == JournalCheck::kDamaged) {
    return Refuse(
        "The journal %s is damaged (%s), so it cannot say what was changed; nothing was "
        "changed. Restore the memo file from its copy.\n",
        journal_.c_str(), problem.c_str());
  }
  // With /U, a missing journal or one already undone leaves nothing to undo; any other state, an
  // undo begun earlier included, runs Undo.
  if (run_.settings.undo) {
    if (check == JournalCheck::kMissing) {
      return Refuse(
          "There is no journal %s beside the memo file, so there is nothing to undo; "
          "nothing was changed.\n",
          journal_.c_str());
    }
    if (state == JournalState::kUndone) {
      return Refuse("The repair recorded in %s was undone already; nothing was changed.\n",
                    journal_.c_str());
    }
    return Undo();
  }
  // Without /U, a missing or undone journal starts a fresh plan. An undo begun and not finished
  // must be completed with /U first, and a planned or complete journal is resumed.
  if (check == JournalCheck::kMissing || state == JournalState::kUndone) return PlanAndApply();
  if (state == JournalState::kUndoing) {
    return Refuse(
        "An undo of the repair recorded in %s was begun and not finished; finish it "
        "with /U. Nothing was changed.\n",
        journal_.c_str());
  }
  return Resume(state);
}

template <typename... Arguments>
std::int32_t JournaledRun::Refuse(const char* format, Arguments... arguments) {
  // The leading newline sets the refusal apart from any output written before it.
  std::fprintf(run_.out, "\n");
  // A message without arguments is printed as it stands: a format that is no
  // literal and has nothing to format is what -Wformat-security warns of.
  if constexpr (sizeof...(arguments) == 0) {
    std::fputs(format, run_.out);
  } else {
    std::fprintf(run_.out, format, arguments...);
  }
  // Every refusal closes and resets the files, so a caller has nothing to release after a return
  // of 1; the close status is not looked at here.
  run_.files.CloseAllFiles();
  run_.files.ResetAndStop();
  return kRefused;
}

std::int32_t JournaledRun::RefuseUntrusted(const std::string& problem) {
  return Refuse(
      "The journal %s is not trusted, since %s: only a regular file of the user who runs "
      "Repoint that no other user may write can say what to change. Nothing was changed; if it "
      "is yours, make it so (chown, chmod go-w), else move it away.\n",
      journal_.c_str(), problem.c_str());
}

std::int32_t JournaledRun::PlanAndApply() {
  JournalHeader header;
  header.key_number = run_.settings.key_number;
  header.purge = run_.settings.purge;
  // Each note file is identified by its record count and digest in the header, so that a later
  // resume or undo can tell whether it is still the same file.
  for (const auto& [slot, name, identity] :
       {std::tuple{kOldNoteSlot, run_.names.old_note, &header.old_note},
        std::tuple{kNewNoteSlot, run_.names.new_note, &header.new_note}}) {
    if (const std::int32_t status = IdentifyNoteFile(run_.table, run_.call, slot, name,
                                                     run_.buffers.data_record, identity)) {
      return Refuse(
          "Reading the note file %s to identify it failed with status %d; nothing "
          "was changed.\n",
          name, status);
    }
  }
  header.memo.name = run_.names.memo;
  header.memo.size = FileSize(run_.names.memo);
  header.memo.records = run_.indicated_record_count;

  JournalWriter writer;
  // A journal that cannot be begun stops the run before the memo file is touched.
  if (!writer.Begin(journal_, header)) {
    return Refuse("The journal %s cannot be written (%s); nothing was changed.\n", journal_.c_str(),
                  std::strerror(errno));
  }
  JournalPlan plan(run_.table, run_.call, run_.buffers.memo_record, writer);
  RecordTurn turn = Turn();
  RunCounters planned;
  // This pass only plans: JournalPlan writes each change into the journal instead of the memo
  // file.
  const std::int32_t result =
      RepairPass(run_.table, run_.call, run_.buffers, run_.pass_settings, run_.err, &plan)
          .Run(turn, planned);
  // The pass returns -1 for a stop by the user. The journal is abandoned, and Finish returns -1
  // without marking any state, since only a result of 9 does that.
  if (result == -1) {
    writer.Abandon();
    std::fprintf(run_.err,
                 "Stopped while planning: nothing was changed, and no journal was "
                 "kept.\n");
    return Finish(result, RunCounters{}, JournalState::kPlanned);
  }
  if (result != WBT_STATUS_END_OF_FILE || plan.failure() != 0) {
    // errno is saved before Abandon, whose own calls could change it, so that the message names
    // the error of the write that failed.
    const int error = errno;
    writer.Abandon();
    if (plan.failure() == kJournalWriteFailed) {
      return Refuse("Writing the journal %s failed (%s); nothing was changed.\n", journal_.c_str(),
                    std::strerror(error));
    }
    if (plan.failure() == kPositionsNotRising) {
      return Refuse(
          "The memo file's records do not come in rising positions, which a journal "
          "needs to follow them; nothing was changed.\n");
    }
    // A status from the planner is reported in preference to the pass's result.
    return Refuse(
        "Planning the repair ended with status %d; nothing was changed, and no "
        "journal was kept.\n",
        plan.failure() != 0 ? plan.failure() : result);
  }
  // Only a journal that Finish completed is applied; a failure here abandons it as the other
  // failures do.
  if (!writer.Finish()) {
    const int error = errno;
    writer.Abandon();
    return Refuse("Writing the journal %s failed (%s); nothing was changed.\n", journal_.c_str(),
                  std::strerror(error));
  }
  std::fprintf(run_.err, "\nJournal %s written with %lu memo records; changing the memo file.\n",
               journal_.c_str(), static_cast<unsigned long>(plan.entries()));
  // written_now is true, so changes planned in this same run are made without a pointer check
  // against the note files.
  return Apply(false, true);
}

std::int32_t JournaledRun::Resume(JournalState state) {
  // The journal's changes were planned for one key number and one purge choice, so a resume with
  // other options is refused before any file is read.
  if (header_.key_number != run_.settings.key_number || header_.purge != run_.settings.purge) {
    return Refuse(
        "The journal %s was written for a run with /K%d%s; give the same options to "
        "finish it. Nothing was changed.\n",
        journal_.c_str(), header_.key_number, header_.purge ? " /P" : " without /P");
  }
  if (const std::int32_t refused = CheckFiles(nullptr)) return refused;
  std::fprintf(run_.err, "Going on with the repair recorded in %s.\n", journal_.c_str());
  // A journal already complete is passed on, so that a walk that changes nothing can say the
  // repair was complete already.
  return Apply(state == JournalState::kComplete, false);
}

std::int32_t JournaledRun::Apply(bool was_complete, bool written_now) {
  JournalReader reader;
  // The journal is opened anew for each walk, so reading starts at its first entry.
  if (reader.Open(journal_) != JournalCheck::kSound) {
    return Refuse("The journal %s cannot be read again; nothing more was changed.\n",
                  journal_.c_str());
  }
  RunCounters counters;
  PointerCheck check(run_.table, run_.call, run_.buffers.data_record, header_.key_number);
  JournalApplyHandler handler(run_.table, run_.call, run_.err, counters,
                              written_now ? nullptr : &check);
  RecordWalk memo(run_.table, run_.call, kMemoSlot, run_.buffers.memo_record);
  RecordTurn turn = Turn();
  const std::int32_t result = MergeWithJournal(memo, reader, handler, &turn, counters);
  // Only updates and purges count as changes; records the handler finds already repaired or
  // already gone do not.
  const bool changed = counters.records_updated != 0 || counters.orphans_purged != 0;
  if (handler.already_repaired() != 0 || handler.already_purged() != 0) {
    std::fprintf(run_.err,
                 "\nAs planned already before this run: %lu memo records holding their new "
                 "pointer, %lu orphans gone.\n",
                 static_cast<unsigned long>(handler.already_repaired()),
                 static_cast<unsigned long>(handler.already_purged()));
  }
  // Example: resuming a complete journal whose records all hold their new pointers gives 9,
  // was_complete true and no change, so the run reports it was complete already. Any result other
  // than 9 leaves the state as it was, so a rerun resumes.
  if (result == WBT_STATUS_END_OF_FILE && was_complete && !changed) {
    std::fprintf(run_.err,
                 "The repair recorded in %s was complete already; nothing was "
                 "changed.\n",
                 journal_.c_str());
  } else if (result != WBT_STATUS_END_OF_FILE) {
    std::fprintf(run_.err,
                 "The repair is not finished: run the same command again to finish "
                 "it, or with /U to undo it.\n");
  }
  return Finish(result, counters, JournalState::kComplete);
}

std::int32_t JournaledRun::Undo() {
  PurgedRecords purged;
  // The purged records are read first, since CheckFiles needs them to recognise records that an
  // earlier undo already put back.
  if (!ReadPurgedRecords(journal_, &purged)) {
    return Refuse("The journal %s cannot be read; nothing was changed.\n", journal_.c_str());
  }
  if (const std::int32_t refused = CheckFiles(&purged)) return refused;
  // The journal is marked as being undone before the first change, so that Run finds an undo
  // stopped midway as kUndoing and refuses a plain repair until /U finishes it.
  if (!WriteJournalState(journal_, JournalState::kUndoing)) {
    return Refuse(
        "The journal %s cannot be marked as being undone (%s); nothing was "
        "changed.\n",
        journal_.c_str(), std::strerror(errno));
  }
  JournalReader reader;
  if (reader.Open(journal_) != JournalCheck::kSound) {
    return Refuse("The journal %s cannot be read again; nothing was changed.\n", journal_.c_str());
  }
  RunCounters counters;
  PointerCheck check(run_.table, run_.call, run_.buffers.data_record, header_.key_number);
  JournalUndoHandler handler(run_.table, run_.call, run_.err, counters, purged, check);
  RecordWalk memo(run_.table, run_.call, kMemoSlot, run_.buffers.memo_record);
  RecordTurn turn = Turn();
  std::int32_t result = MergeWithJournal(memo, reader, handler, &turn, counters);
  std::uint32_t reinserted = 0;
  // Purged records are inserted again only after a full walk; a nonzero status from the insertion
  // replaces 9 and leaves the undo unfinished.
  if (result == WBT_STATUS_END_OF_FILE) {
    const std::int32_t status =
        handler.InsertPurgedRecords(journal_, run_.buffers.memo_record, &reinserted);
    if (status != 0) result = status;
  }
  std::fprintf(run_.err,
               "\nUndo: %lu pointers put back, %lu purged memo records inserted again (each at "
               "a new position).\n",
               static_cast<unsigned long>(counters.records_updated),
               static_cast<unsigned long>(reinserted));
  if (result != WBT_STATUS_END_OF_FILE) {
    std::fprintf(run_.err,
                 "The undo is not finished: run the same command again to finish "
                 "it.\n");
  }
  return Finish(result, counters, JournalState::kUndone);
}

// Returns 0 when every check passes, else the refused status, after Refuse has released the files.
std::int32_t JournaledRun::CheckFiles(const PurgedRecords* purged) {
  if (const std::int32_t refused =
          CheckNoteFile(kOldNoteSlot, "old", run_.names.old_note, header_.old_note)) {
    return refused;
  }
  if (const std::int32_t refused =
          CheckNoteFile(kNewNoteSlot, "new", run_.names.new_note, header_.new_note)) {
    return refused;
  }
  JournalReader reader;
  if (reader.Open(journal_) != JournalCheck::kSound) {
    return Refuse("The journal %s cannot be read again; nothing was changed.\n", journal_.c_str());
  }
  // purged is null on a resume and holds the purged records on an undo.
  JournalCheckHandler check(purged);
  RecordWalk memo(run_.table, run_.call, kMemoSlot, run_.buffers.memo_record);
  RunCounters walked;
  // No RecordTurn is passed, so this read-only walk takes no keyboard or progress turns.
  const std::int32_t result = MergeWithJournal(memo, reader, check, nullptr, walked);
  if (result != WBT_STATUS_END_OF_FILE) {
    return Refuse(
        "Reading the memo file %s beside its journal ended with status %d; nothing "
        "was changed.\n",
        run_.names.memo, result);
  }
  if (check.mismatches() != 0) {
    return Refuse(
        "The memo file %s is not the one the journal %s was written for: %lu of its "
        "memo records differ from the journal, the first at position %lu. Nothing "
        "was changed.\n",
        run_.names.memo, journal_.c_str(), static_cast<unsigned long>(check.mismatches()),
        static_cast<unsigned long>(check.first_mismatch()));
  }
  return 0;
}

std::int32_t JournaledRun::CheckNoteFile(int slot, const char* role, const char* name,
                                         const FileIdentity& planned) {
  FileIdentity found;
  if (const std::int32_t status =
          IdentifyNoteFile(run_.table, run_.call, slot, name, run_.buffers.data_record, &found)) {
    return Refuse(
        "Reading the %s note file %s to identify it failed with status %d; nothing "
        "was changed.\n",
        role, name, status);
  }
  // A note file matches only when both its record count and its digest equal those planned; its
  // name is not compared.
  if (found.records == planned.records && found.digest == planned.digest) return 0;
  return Refuse(
      "The %s note file %s (%lu records) is not the one the journal %s was written "
      "for (%s, %lu records), or it was changed since; nothing was changed.\n",
      role, name, static_cast<unsigned long>(found.records), journal_.c_str(), planned.name.c_str(),
      static_cast<unsigned long>(planned.records));
}

std::int32_t JournaledRun::Finish(std::int32_t result, const RunCounters& counters,
                                  JournalState done) {
  // An interrupt between the summary and the Close would lose what the
  // summary counts.
  const InterruptsHeld held;
  WriteSummary(result, counters, run_.out);
  // A failed Close is reported and returned in place of the pass's result.
  const std::int32_t close_status = run_.files.CloseAllFiles();
  run_.files.ResetAndStop();
  if (close_status != WBT_STATUS_SUCCESS) {
    ReportFailedClose(run_.names.memo, close_status, run_.out);
    return close_status;
  }
  // Only a pass that reached the end, with result 9, changes the journal's state; a stop or a
  // failure leaves the state as it was, so that the same command can go on.
  if (result != WBT_STATUS_END_OF_FILE) return result;
  // A failed mark still returns 9; the message says how a rerun will mark the journal.
  if (!WriteJournalState(journal_, done)) {
    std::fprintf(run_.out,
                 "The journal %s could not be marked as done (%s); running the same command "
                 "again will find nothing left to do and mark it.\n",
                 journal_.c_str(), std::strerror(errno));
  } else if (done == JournalState::kUndone) {
    std::fprintf(run_.out, "The repair recorded in %s is undone; the journal is marked so.\n",
                 journal_.c_str());
  }
  return result;
}

}  // namespace

// Returns 0 only when no journal exists or when the journal is sound and marked undone.
std::int32_t CheckNoLiveJournal(const char* memo_name, std::FILE* out) {
  const std::string journal = JournalName(memo_name);
  JournalReader reader;
  const JournalCheck check = reader.Open(journal);
  if (check == JournalCheck::kMissing) return 0;
  if (check == JournalCheck::kSound && reader.state() == JournalState::kUndone) return 0;
  if (check == JournalCheck::kUnreadable) {
    std::fprintf(out,
                 "Whether the memo file %s has a journal beside it cannot be told: %s cannot be "
                 "opened (%s). No file was opened.\n",
                 memo_name, journal.c_str(), reader.problem().c_str());
    return kRefused;
  }
  if (check == JournalCheck::kUntrusted) {
    std::fprintf(out,
                 "Beside the memo file %s lies %s, under the name of its journal, which is not "
                 "trusted, since %s; move it away if it is no journal of yours. No file was "
                 "opened.\n",
                 memo_name, journal.c_str(), reader.problem().c_str());
    return kRefused;
  }
  // Any other outcome refuses here: a damaged journal, or a sound one that is planned, complete or
  // in the middle of an undo.
  std::fprintf(out,
               "The memo file %s has a journal beside it, %s, of a repair that was not undone: "
               "its pointers may already be repaired, and a run without the journal would "
               "misread them. Run the same command with /J to finish or check that repair, or "
               "with /U to undo it. No file was opened.\n",
               memo_name, journal.c_str());
  return kRefused;
}

// A fresh JournaledRun for each call; it holds a reference to run, the journal's name and the
// header read from the journal.
std::int32_t RunJournaled(const JournaledRunContext& run) { return JournaledRun(run).Run(); }

}  // namespace repoint
