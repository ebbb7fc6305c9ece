/*
 * Runs a journaled repair of the memo file, and the journal's state decides which course it takes:
 * plan a new repair into a journal and apply it, resume a planned or complete one, or undo one.
 * Each course that changes the memo file first checks the note files against the journal's header
 * and the memo file against its entries. It then walks the memo file beside the journal with a
 * handler that makes or reverts the changes. Every way out closes all files through Refuse or
 * Finish, and only a walk that reached the end moves the journal to its next state.
 */
#include "repair/journaled_repair.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <tuple>

#include "btrieve/status_words.h"
#include "engine/wbtrv32.h"
#include "platform/console_message.h"
#include "platform/durable_file.h"
#include "repair/file_identity.h"
#include "repair/journal_apply.h"
#include "repair/journal_plan.h"
#include "repair/owner_map.h"
#include "repair/plan_check.h"

namespace repoint {
namespace {

using End = JournaledOutcome::End;

// Counts the planned changes that the memo file holds: pointers that are
// the new ones, purged records gone.
class HeldChanges final : public JournalMergeHandler {
 public:
  // Counts an update only when the record's first bytes are now the entry's new pointer, so an
  // update not yet made is not counted; skips, and purges whose record is still present, count
  // nothing.
  std::int32_t Matched(const JournalEntry& entry, const RecordWalk& memo) override {
    if (entry.kind == EntryKind::kUpdate &&
        std::memcmp(memo.record(), entry.new_pointer, sizeof entry.new_pointer) == 0) {
      ++repaired_;
    }
    return 0;
  }
  // A purge entry whose record is no longer in the memo file was carried out.
  std::int32_t EntryGone(const JournalEntry& entry) override {
    if (entry.kind == EntryKind::kPurge) ++purged_;
    return 0;
  }
  std::int32_t UnknownRecord(const RecordWalk&) override { return 0; }

  std::uint32_t repaired() const { return repaired_; }
  std::uint32_t purged() const { return purged_; }

 private:
  // Both counts include changes made before this run; HeldByTheFile subtracts those.
  std::uint32_t repaired_ = 0;
  std::uint32_t purged_ = 0;
};

// One sentence, formatted. A message without arguments is taken as it
// stands: a format that is no literal and has nothing to format is what
// -Wformat-security warns of.
template <typename... Arguments>
std::string Sentence(const char* format, Arguments... arguments) {
  // With no arguments the format is returned without passing through printf, so a percent sign in
  // it stands as it is.
  if constexpr (sizeof...(arguments) == 0) {
    return format;
  } else {
    // A first call with no buffer only measures; a negative result, which means a format error,
    // leaves the text empty.
    const int length = std::snprintf(nullptr, 0, format, arguments...);
    std::string text(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    // The size passed counts the terminating null that snprintf writes after the last character.
    std::snprintf(text.data(), text.size() + 1, format, arguments...);
    return text;
  }
}

// One object serves one run. It keeps the journal's name, the header read from it, and the counts
// of changes found made already, which Finish and HeldByTheFile need after the walk.
class JournaledRepair {
 public:
  explicit JournaledRepair(const JournaledRepairContext& run)
      : run_(run), journal_(JournalName(run.names.memo)) {}

  JournaledOutcome Run();

 private:
  JournaledOutcome PlanAndApply();
  JournaledOutcome Resume(JournalState state);
  JournaledOutcome Undo();
  // `written_now`: the journal was written by this run, and its changes
  // need no check against the note files.
  JournaledOutcome Apply(bool was_complete, bool written_now);

  // A complete journal whose options or files are not today's: the memo
  // file was repaired already, and a new repair must not take the journal
  // for its own.
  JournaledOutcome RefuseNewRepair();
  // Refuses with `format` and its arguments, after which nothing is
  // changed, and closes the files.
  template <typename... Arguments>
  JournaledOutcome Refuse(const char* format, Arguments... arguments);
  JournaledOutcome RefuseUntrusted(const std::string& problem);
  // The check of the journal's entries against the note files, on the
  // journal's key.
  PointerCheck CheckOfEntries() const;
  // The note files and the memo file are the ones of the journal; a
  // refusal otherwise. With `purged`, an undo, records put back by an
  // earlier undo are expected.
  std::optional<JournaledOutcome> CheckFiles(const PurgedRecords* purged);
  std::optional<JournaledOutcome> CheckNoteFile(int slot, const char* role, const char* name,
                                                const FileIdentity& planned);
  // Closes the files, checking the memo file's Close, and only then, on a
  // walk to the end, makes `done` (when given) the journal's state: the
  // journal never says more than the disk holds.
  JournaledOutcome Finish(std::int32_t result, const RunCounters& counters,
                          std::optional<JournalState> done);
  // After a failed Close: `counters` with the updates and purges of this
  // run that the memo file holds, read back through the journal; nothing
  // when it cannot be read.
  std::optional<RunCounters> HeldByTheFile(const RunCounters& counters);
  // Each walk gets a fresh turn built from the run's keyboard, error stream and progress settings.
  RecordTurn Turn() const {
    return RecordTurn(run_.keyboard, run_.err, run_.progress_interval, run_.indicated_record_count);
  }

  // A reference: the context must outlive this object, as it does in RunJournaledRepair.
  const JournaledRepairContext& run_;
  const std::string journal_;
  // Filled by CheckJournal in Run; Resume, CheckFiles, CheckOfEntries and RefuseNewRepair go by
  // it.
  JournalHeader header_;
  // Of a run that makes the journal's changes: those it found made already.
  bool applying_ = false;
  std::uint32_t repaired_before_ = 0;
  std::uint32_t purged_before_ = 0;
};

// The journal's check and state choose the course. Without /U, a missing or undone journal starts
// a new plan, an undo half done is refused, and a planned or complete one is resumed. With /U, a
// missing journal is refused and an undone one only closes the files.
JournaledOutcome JournaledRepair::Run() {
  JournalState state = JournalState::kPlanned;
  std::string problem;
  const JournalCheck check = CheckJournal(journal_, &header_, &state, &problem);
  if (check == JournalCheck::kUnreadable) {
    // errno is saved before Refuse, whose Close calls may change it.
    const int error = errno;
    JournaledOutcome refused = Refuse(
        "The journal %s cannot be opened (%s); nothing was changed. Mend the cause and run "
        "the same command again.\n",
        journal_.c_str(), problem.c_str());
    // The process's own limits end the run with the record manager's status
    // for them, as they would had a data file met them first.
    if (error == EMFILE || error == ENFILE) refused.status = WBT_STATUS_FILE_TABLE_FULL;
    if (error == ENOMEM) refused.status = WBT_STATUS_OUT_OF_MEMORY;
    return refused;
  }
  if (check == JournalCheck::kUntrusted) return RefuseUntrusted(problem);
  if (check == JournalCheck::kDamaged) {
    return Refuse(
        "The journal %s is damaged (%s), so it cannot say what was changed; nothing was "
        "changed. Restore the memo file from its copy.\n",
        journal_.c_str(), problem.c_str());
  }
  if (run_.undo) {
    if (check == JournalCheck::kMissing) {
      return Refuse(
          "There is no journal %s beside the memo file, so there is nothing to undo; "
          "nothing was changed.\n",
          journal_.c_str());
    }
    if (state == JournalState::kUndone) {
      // Finish with no state to write only closes the files; a failed Close keeps its own outcome.
      JournaledOutcome done = Finish(WBT_STATUS_END_OF_FILE, {}, std::nullopt);
      if (done.end != End::kWalked) return done;
      done.end = End::kNothingToDo;
      done.message = Sentence(
          "The repair recorded in %s was undone already; nothing was changed.\n", journal_.c_str());
      return done;
    }
    // Every other state goes to Undo, so an undo that stopped half way is taken up again.
    return Undo();
  }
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
JournaledOutcome JournaledRepair::Refuse(const char* format, Arguments... arguments) {
  // Every refusal closes all files and sets no status; the close status is not kept, and callers
  // that need a status set it on the result.
  JournaledOutcome refused;
  refused.end = End::kRefused;
  refused.message = Sentence(format, arguments...);
  std::fputc('\n', run_.out);
  run_.files.CloseAllFiles();
  return refused;
}

JournaledOutcome JournaledRepair::RefuseUntrusted(const std::string& problem) {
  return Refuse(
      "The journal %s is not trusted, since %s: only a regular file of the user who runs "
      "Repoint that no other user may write can say what to change. Nothing was changed; if it "
      "is yours, make it so (chown, chmod go-w), else move it away.\n",
      journal_.c_str(), problem.c_str());
}

JournaledOutcome JournaledRepair::RefuseNewRepair() {
  return Refuse(
      "The journal %s records a repair of this memo file that is complete, made with /K%d%s from "
      "the note file %s to %s: its pointers lead into %s now, and this run, with other options "
      "or other files, would misread them. Nothing was changed. To start a new repair, move the "
      "journal away first (rename it), and give as the old note file the one the pointers lead "
      "into now.\n",
      journal_.c_str(), header_.key_number, header_.purge ? " /P" : "",
      header_.old_note.name.c_str(), header_.new_note.name.c_str(), header_.new_note.name.c_str());
}

// The header records the run's key and purge option, an identity of each note file, and the memo
// file's name, size and indicated record count, all of which a later run checks before it goes on.
JournaledOutcome JournaledRepair::PlanAndApply() {
  JournalHeader header;
  header.key_number = run_.pass_settings.key_number;
  header.purge = run_.pass_settings.purge;
  // IdentifyNoteFile fills header.old_note and header.new_note through the pointers in the tuples;
  // a nonzero status refuses before any journal is begun.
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
  if (!writer.Begin(journal_, header)) {
    return Refuse(
        "The journal %s cannot be written beside the memo file (%s); nothing was changed. "
        "Repoint keeps a journal so that a stopped repair can be finished; where none can be "
        "written, give /I to repair in place without one (keep a copy of the memo file: a run "
        "stopped half way then cannot be resumed).\n",
        journal_.c_str(), std::strerror(errno));
  }
  // The pass is given the tally, built on the plan; the tally's counts are judged by LooksWrong
  // below.
  JournalPlan plan(run_.table, run_.call, run_.buffers.memo_record, writer);
  PlanTally tally(plan);
  RecordTurn turn = Turn();
  RunCounters planned;
  // Nothing changes while the plan is made, so its lookups may come in
  // the note files' order, or be read from both note files at once.
  RepairPassSettings plan_settings = run_.pass_settings;
  plan_settings.batch_lookups = true;
  // The owner map may take its largest size.
  plan_settings.owner_map_bytes = OwnerMap::kMaxBytes;
  const std::int32_t result =
      RepairPass(run_.table, run_.call, run_.buffers, plan_settings, run_.err, &tally)
          .Run(turn, planned);
  // Esc while planning: the half-written journal is dropped, and Finish, seeing -1, writes no
  // journal state.
  if (result == -1) {
    writer.Abandon();
    PrintMessage(run_.err,
                 "Stopped while planning: nothing was changed, and no journal was "
                 "kept.\n");
    return Finish(result, RunCounters{}, JournalState::kPlanned);
  }
  // errno is saved before Abandon so that a write error's cause can be reported. A plan failure
  // takes precedence over the pass's result: a failed Get Position is reported even when the pass
  // reached its end.
  if (result != WBT_STATUS_END_OF_FILE || plan.failure() != 0) {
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
    const std::int32_t status = plan.failure() != 0 ? plan.failure() : result;
    JournaledOutcome refused = Refuse(
        "Planning the repair ended with %s; nothing was changed, and no journal was kept. "
        "Mend the cause and run the same command again.\n",
        DescribeStatus(status).c_str());
    refused.status = status;
    return refused;
  }
  // Unless forced, a plan whose counts look wrong against the records scanned is dropped with the
  // tally's own explanation, passed as an argument so that a percent sign in it is not read as a
  // format.
  if (!run_.force && tally.LooksWrong(planned.records_scanned)) {
    writer.Abandon();
    return Refuse("%s", tally.Refusal(planned.records_scanned, run_.names.memo, false).c_str());
  }
  // Only a finished journal is applied; a failure to finish drops it, and nothing is changed.
  if (!writer.Finish()) {
    const int error = errno;
    writer.Abandon();
    return Refuse("Writing the journal %s failed (%s); nothing was changed.\n", journal_.c_str(),
                  std::strerror(error));
  }
  PrintMessage(run_.err, "\nJournal %s written with %lu memo records; changing the memo file.\n",
               journal_.c_str(), static_cast<unsigned long>(plan.entries()));
  // Not complete before, so this run can never end as nothing to do.
  return Apply(false, true);
}

// The journal's options must be the run's. A complete journal with other options or other files
// means its repair was made already, and RefuseNewRepair says so; an incomplete one is refused
// with the options or files it needs.
JournaledOutcome JournaledRepair::Resume(JournalState state) {
  const bool complete = state == JournalState::kComplete;
  if (header_.key_number != run_.pass_settings.key_number ||
      header_.purge != run_.pass_settings.purge) {
    if (complete) return RefuseNewRepair();
    return Refuse(
        "The journal %s was written for a run with /K%d%s; give the same options to "
        "finish it. Nothing was changed.\n",
        journal_.c_str(), header_.key_number, header_.purge ? " /P" : " without /P");
  }
  if (auto refused = CheckFiles(nullptr)) {
    if (complete) return RefuseNewRepair();
    return std::move(*refused);
  }
  PrintMessage(run_.err, "\nGoing on with the repair recorded in %s.\n", journal_.c_str());
  return Apply(state == JournalState::kComplete, false);
}

PointerCheck JournaledRepair::CheckOfEntries() const {
  // Whether the journal's key allows duplicates is known only when it is
  // the run's own; else each value is checked to be one note's.
  const bool known = header_.key_number == run_.pass_settings.key_number;
  return PointerCheck(run_.table, run_.call, run_.buffers.data_record, header_.key_number,
                      !known || run_.pass_settings.old_key_allows_duplicates,
                      !known || run_.pass_settings.new_key_allows_duplicates);
}

// Makes the journal's changes by walking the memo file beside it; the handler counts the changes
// it finds made already, which are printed below.
JournaledOutcome JournaledRepair::Apply(bool was_complete, bool written_now) {
  JournalReader reader;
  if (reader.Open(journal_) != JournalCheck::kSound) {
    return Refuse("The journal %s cannot be read again; nothing more was changed.\n",
                  journal_.c_str());
  }
  RunCounters counters;
  PointerCheck check = CheckOfEntries();
  JournalApplyHandler handler(run_.table, run_.call, run_.err, counters,
                              written_now ? nullptr : &check);
  RecordWalk memo(run_.table, run_.call, kMemoSlot, run_.buffers.memo_record);
  RecordTurn turn = Turn();
  const std::int32_t result = MergeWithJournal(memo, reader, handler, &turn, counters);
  reader.Close();
  // Whether this run changed anything; after a walk to the end of a journal that was complete
  // already, no change means the run found nothing to do.
  const bool changed = counters.records_updated != 0 || counters.orphans_purged != 0;
  if (handler.already_repaired() != 0 || handler.already_purged() != 0) {
    PrintMessage(run_.err,
                 "\nAs planned already before this run: %lu memo records holding their new "
                 "pointer, %lu orphans gone.\n",
                 static_cast<unsigned long>(handler.already_repaired()),
                 static_cast<unsigned long>(handler.already_purged()));
  }
  // Set before Finish so that a failed Close can count, through HeldByTheFile, only what this run
  // added beyond the changes found made already.
  applying_ = true;
  repaired_before_ = handler.already_repaired();
  purged_before_ = handler.already_purged();
  JournaledOutcome outcome = Finish(result, counters, JournalState::kComplete);
  // Example: resuming a complete journal whose every update and purge is found made ends as
  // kNothingToDo; a journal written just now never does, since was_complete is false.
  if (outcome.end == End::kWalked && result == WBT_STATUS_END_OF_FILE && was_complete && !changed) {
    outcome.end = End::kNothingToDo;
    outcome.message = Sentence(
        "The repair recorded in %s was complete already; nothing was "
        "changed.\n",
        journal_.c_str());
  }
  return outcome;
}

// The purged records are read first, so that CheckFiles can expect records an earlier undo put
// back. The journal is marked as undoing before the first change, so a later run without /U
// refuses instead of repairing again.
JournaledOutcome JournaledRepair::Undo() {
  PurgedRecords purged;
  if (!ReadPurgedRecords(journal_, &purged)) {
    return Refuse("The journal %s cannot be read; nothing was changed.\n", journal_.c_str());
  }
  if (auto refused = CheckFiles(&purged)) return std::move(*refused);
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
  PointerCheck check = CheckOfEntries();
  JournalUndoHandler handler(run_.table, run_.call, run_.err, counters, purged, check);
  RecordWalk memo(run_.table, run_.call, kMemoSlot, run_.buffers.memo_record);
  RecordTurn turn = Turn();
  std::int32_t result = MergeWithJournal(memo, reader, handler, &turn, counters);
  reader.Close();
  std::uint32_t reinserted = 0;
  // Purged records are inserted again only after the walk reached the end, and a failure there
  // becomes the run's result, so the journal is then not marked undone.
  if (result == WBT_STATUS_END_OF_FILE) {
    const std::int32_t status =
        handler.InsertPurgedRecords(journal_, run_.buffers.memo_record, &reinserted);
    if (status != 0) result = status;
  }
  PrintMessage(run_.err,
               "\nUndo: %lu pointers put back, %lu purged memo records inserted again (each at "
               "a new position).\n",
               static_cast<unsigned long>(counters.records_updated),
               static_cast<unsigned long>(reinserted));
  return Finish(result, counters, JournalState::kUndone);
}

// Both note files must match the journal's header, and the memo file must match its entries,
// before anything is changed. The check walk is given no turn, so it does not look for Esc, and
// its counts are discarded.
std::optional<JournaledOutcome> JournaledRepair::CheckFiles(const PurgedRecords* purged) {
  if (auto refused = CheckNoteFile(kOldNoteSlot, "old", run_.names.old_note, header_.old_note)) {
    return refused;
  }
  if (auto refused = CheckNoteFile(kNewNoteSlot, "new", run_.names.new_note, header_.new_note)) {
    return refused;
  }
  JournalReader reader;
  if (reader.Open(journal_) != JournalCheck::kSound) {
    return Refuse("The journal %s cannot be read again; nothing was changed.\n", journal_.c_str());
  }
  JournalCheckHandler check(purged);
  RecordWalk memo(run_.table, run_.call, kMemoSlot, run_.buffers.memo_record);
  RunCounters walked;
  const std::int32_t result = MergeWithJournal(memo, reader, check, nullptr, walked);
  // Any end other than both files ending, a handler's result or a damaged journal included,
  // refuses.
  if (result != WBT_STATUS_END_OF_FILE) {
    return Refuse(
        "Reading the memo file %s beside its journal ended with status %d; nothing "
        "was changed.\n",
        run_.names.memo, result);
  }
  if (check.mismatches() != 0) {
    return Refuse(
        "The memo file %s is not the one the journal %s was written for: %lu memo "
        "records or journal entries do not match, the first at position %lu. Nothing "
        "was changed. Put back the memo file that journal was written for and run the "
        "same command; to start a new repair of this memo file instead, move the journal "
        "away first (rename it).\n",
        run_.names.memo, journal_.c_str(), static_cast<unsigned long>(check.mismatches()),
        static_cast<unsigned long>(check.first_mismatch()));
  }
  return std::nullopt;
}

std::optional<JournaledOutcome> JournaledRepair::CheckNoteFile(int slot, const char* role,
                                                               const char* name,
                                                               const FileIdentity& planned) {
  FileIdentity found;
  if (const std::int32_t status =
          IdentifyNoteFile(run_.table, run_.call, slot, name, run_.buffers.data_record, &found)) {
    return Refuse(
        "Reading the %s note file %s to identify it failed with status %d; nothing "
        "was changed.\n",
        role, name, status);
  }
  // Only the record count and the digest are compared, so a note file of another name with the
  // same content is accepted.
  if (found.records == planned.records && found.digest == planned.digest) return std::nullopt;
  return Refuse(
      "The %s note file %s (%lu records) is not the one the journal %s was written "
      "for (%s, %lu records), or it was changed since; nothing was changed. Give the "
      "note files that journal was written for; to start a new repair with these "
      "instead, move the journal away first (rename it).\n",
      role, name, static_cast<unsigned long>(found.records), journal_.c_str(), planned.name.c_str(),
      static_cast<unsigned long>(planned.records));
}

// A failed Close wins over any walk result; after it, -1 gives kStopped and every other result
// gives kWalked with the walk's status.
JournaledOutcome JournaledRepair::Finish(std::int32_t result, const RunCounters& counters,
                                         std::optional<JournalState> done) {
  JournaledOutcome outcome;
  outcome.counters = counters;
  outcome.walk_status = result;
  if (result != -1) std::fputc('\n', run_.out);
  std::int32_t close_status = 0;
  {
    // A process ended in the middle of the Close loses what it was to keep.
    const InterruptsHeld held;
    close_status = run_.files.CloseAllFiles();
  }
  if (close_status != WBT_STATUS_SUCCESS) {
    outcome.end = End::kCloseFailed;
    outcome.status = close_status;
    // Only a run that applied changes reads back what the file holds; a plan or an undo reports
    // none.
    if (applying_) outcome.held = HeldByTheFile(counters);
    return outcome;
  }
  outcome.status = result;
  if (result == -1) {
    outcome.end = End::kStopped;
    return outcome;
  }
  outcome.end = End::kWalked;
  if (result != WBT_STATUS_END_OF_FILE || !done) return outcome;
  // A failed write of the state does not change the outcome, since the changes are on disk; only
  // the message tells of it.
  if (!WriteJournalState(journal_, *done)) {
    PrintMessage(run_.err,
                 "The journal %s could not be marked as done (%s); running the same command "
                 "again will find nothing left to do and mark it.\n",
                 journal_.c_str(), std::strerror(errno));
  } else if (*done == JournalState::kUndone) {
    PrintMessage(run_.err, "The repair recorded in %s is undone; the journal is marked so.\n",
                 journal_.c_str());
  }
  return outcome;
}

// Opens the memo file again read only, walks it beside the journal with HeldChanges, and closes it
// without reading the close status; a failure to open or to walk gives nothing. The counts found
// made before this run are subtracted, floored at zero: 5 repaired before and 12 held now gives 7
// for this run.
std::optional<RunCounters> JournaledRepair::HeldByTheFile(const RunCounters& counters) {
  if (run_.files.OpenOneFile(kMemoSlot, run_.names.memo, WBT_OPEN_READ_ONLY) != 0) {
    return std::nullopt;
  }
  JournalReader reader;
  HeldChanges held;
  RecordWalk memo(run_.table, run_.call, kMemoSlot, run_.buffers.memo_record);
  RunCounters walked;
  const bool read = reader.Open(journal_) == JournalCheck::kSound &&
                    MergeWithJournal(memo, reader, held, nullptr, walked) == WBT_STATUS_END_OF_FILE;
  run_.table[kMemoSlot].operation = WBT_OP_CLOSE;
  run_.call(run_.table[kMemoSlot]);
  if (!read) return std::nullopt;
  RunCounters on_disk = counters;
  on_disk.records_updated =
      held.repaired() > repaired_before_ ? held.repaired() - repaired_before_ : 0;
  on_disk.orphans_purged = held.purged() > purged_before_ ? held.purged() - purged_before_ : 0;
  return on_disk;
}

}  // namespace

// Returns an empty string when a run without the journal may go on: no file under the journal's
// name, or a sound journal whose repair was undone. Any other journal, damaged or sound in another
// state, gets the last message.
std::string LiveJournalRefusal(const char* memo_name) {
  const std::string journal = JournalName(memo_name);
  JournalReader reader;
  const JournalCheck check = reader.Open(journal);
  if (check == JournalCheck::kMissing) return {};
  if (check == JournalCheck::kSound && reader.state() == JournalState::kUndone) return {};
  if (check == JournalCheck::kUnreadable) {
    return Sentence(
        "Whether the memo file %s has a journal beside it cannot be told: %s cannot be "
        "opened (%s). No file was opened.\n",
        memo_name, journal.c_str(), reader.problem().c_str());
  }
  if (check == JournalCheck::kUntrusted) {
    return Sentence(
        "Beside the memo file %s lies %s, under the name of its journal, which is not "
        "trusted, since %s; move it away if it is no journal of yours. No file was "
        "opened.\n",
        memo_name, journal.c_str(), reader.problem().c_str());
  }
  return Sentence(
      "The memo file %s has a journal beside it, %s, of a repair that was not undone: "
      "its pointers may already be repaired, and a run without the journal would "
      "misread them. Run the same command without /I and /N to finish or check that repair, "
      "or with /U to undo it. No file was opened.\n",
      memo_name, journal.c_str());
}

// The repair object lives only for this call and holds a reference to run.
JournaledOutcome RunJournaledRepair(const JournaledRepairContext& run) {
  return JournaledRepair(run).Run();
}

}  // namespace repoint
