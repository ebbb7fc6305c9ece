/*
 * Adds the "sample" subcommand, which writes a repeatable data set for the memo pointer repair
 * into one directory. RunSample fills the gap, drop and orphan counts left unset, checks the
 * sizes, makes the directory and refuses to go on if any target file exists, all before anything
 * is written. It then runs four steps in order and stops at the first failure: write notes.old and
 * delete some notes to leave gaps; rebuild it into notes.new in name order; drop notes from
 * notes.new; write memo.dat. The positions vector carries each note's place in notes.old from the
 * first step to the last, where it becomes the memo pointers.
 */
#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

#include "engine/wbtrv32.h"
#include "tools/command_support.h"
#include "tools/commands.h"
#include "tools/rebuild.h"
#include "tools/sample_plan.h"

namespace recmgr {
namespace {

// Filled by the command line parser and given by value to RunSample, which completes size from the
// optional counts.
struct SampleOptions {
  std::string directory;
  SampleSize size;
  // Unless given, these follow the note and memo counts.
  std::optional<uint32_t> gaps;
  std::optional<uint32_t> dropped;
  std::optional<uint32_t> orphans;
};

// The key the new note file is rebuilt on: the name, so that most notes
// land at positions other than their old ones.
constexpr int kNameKey = 1;

// Note files: key 0 the note id, unique; key 1 the name, duplicates allowed.
FileLayout NoteDefinition() {
  FileLayout definition;
  // The minimum length reaches the end of the name, so every note holds both key fields.
  definition.min_record_length = kNoteNameOffset + kNoteNameLength;
  definition.keys = {
      {0, {{0, 4, WBT_KEY_TYPE_UNSIGNED}}},
      {WBT_KEY_DUPLICATES, {{kNoteNameOffset, kNoteNameLength, WBT_KEY_TYPE_STRING}}}};
  return definition;
}

// The memo file: its one key is the pointer, modifiable, as the repair
// rewrites it, and shared by the memos of one note.
FileLayout MemoDefinition() {
  FileLayout definition;
  // Four bytes hold exactly the pointer that is the only key.
  definition.min_record_length = 4;
  definition.keys = {{WBT_KEY_DUPLICATES | WBT_KEY_MODIFIABLE, {{0, 4, WBT_KEY_TYPE_UNSIGNED}}}};
  return definition;
}

std::string IdKey(uint32_t id) {
  std::string key;
  // Low byte first, matching key 0: id 258 gives the bytes 02 01 00 00.
  for (int shift = 0; shift < 32; shift += 8) key.push_back(static_cast<char>(id >> shift));
  return key;
}

// Deletes the notes with `ids` (note ids, key 0) from the open `file`.
bool DeleteNotes(CallEntryFile* file, const std::string& name, const std::vector<uint32_t>& ids) {
  // Each note is found by id and deleted; the first failure stops the loop, and deletions already
  // made stay.
  for (uint32_t id : ids) {
    uint16_t status = file->GetEqual(0, IdKey(id));
    if (status == 0) status = file->Delete();
    if (status != 0) {
      FailWithStatus("delete note " + std::to_string(id) + " from", name, status,
                     "the sample is incomplete");
      return false;
    }
  }
  return true;
}

// Writes every planned note, then deletes the planned ones to leave gaps.
// Fills `*positions` (by id) with where each note was written.
bool WriteOldNotes(const std::string& name, const SampleOptions& options, const SamplePlan& plan,
                   std::vector<uint32_t>* positions) {
  // A nonzero status means the file was not created.
  if (const uint16_t status = CreateCallEntryFile(name, NoteDefinition())) {
    FailWithStatus("create", name, status, "nothing was written");
    return false;
  }
  CallEntryFile file;
  if (!OpenOrReport(&file, name, OpenMode::kReadWrite)) return false;
  // Indexed by note id with slot 0 unused: 5 written notes need 6 entries.
  positions->assign(plan.written_notes + 1, 0);
  for (uint32_t id = 1; id <= plan.written_notes; ++id) {
    // GetPosition right after Insert reads the place of the note just written.
    uint16_t status = file.Insert(NoteRecord(id, options.size.seed));
    if (status == 0) status = file.GetPosition(&(*positions)[id]);
    if (status != 0) {
      FailWithStatus("write note " + std::to_string(id) + " into", name, status,
                     "the sample is incomplete");
      return false;
    }
  }
  // Deleting only after all writes keeps the recorded positions of deleted notes, which the orphan
  // memos point at.
  return DeleteNotes(&file, name, plan.deleted_ids) && CloseOrReport(&file, name);
}

bool DropNotes(const std::string& name, const SamplePlan& plan) {
  CallEntryFile file;
  if (!OpenOrReport(&file, name, OpenMode::kReadWrite)) return false;
  // Drops come from the rebuilt notes.new, so these notes stay in notes.old.
  return DeleteNotes(&file, name, plan.dropped_ids) && CloseOrReport(&file, name);
}

bool WriteMemos(const std::string& name, const SampleOptions& options, const SamplePlan& plan,
                const std::vector<uint32_t>& positions) {
  if (const uint16_t status = CreateCallEntryFile(name, MemoDefinition())) {
    FailWithStatus("create", name, status, "nothing was written");
    return false;
  }
  CallEntryFile file;
  if (!OpenOrReport(&file, name, OpenMode::kReadWrite)) return false;
  for (uint32_t memo = 0; memo < plan.memo_owners.size(); ++memo) {
    const uint32_t owner = plan.memo_owners[memo];
    // The pointer is the owner's position in notes.old, never in notes.new; memo numbers start at
    // 1.
    const std::string record = MemoRecord(positions[owner], memo + 1, owner, options.size.seed);
    if (const uint16_t status = file.Insert(record)) {
      FailWithStatus("write memo " + std::to_string(memo + 1) + " into", name, status,
                     "the sample is incomplete");
      return false;
    }
  }
  return CloseOrReport(&file, name);
}

int RunSample(SampleOptions options) {
  SampleSize& size = options.size;
  // With 1000 notes the defaults are 100 gaps and 20 dropped notes.
  size.gaps = options.gaps.value_or(size.notes / 10);
  size.dropped = options.dropped.value_or(size.notes / 50);
  // Orphans point at deleted notes, so with no gaps there are none by default; otherwise 500 memos
  // give 5.
  size.orphans = options.orphans.value_or(size.gaps > 0 ? size.memos / 100 : 0);
  if (const std::string fault = CheckSampleSize(size); !fault.empty()) {
    return Fail(fault + "; nothing was written");
  }
  std::error_code error;
  // The error_code form reports failure without throwing, and an existing directory is no error.
  std::filesystem::create_directories(options.directory, error);
  if (error) {
    return Fail("cannot make the directory " + options.directory + ": " + error.message() +
                "; nothing was written");
  }
  const std::filesystem::path directory(options.directory);
  const std::string old_notes = (directory / "notes.old").string();
  const std::string new_notes = (directory / "notes.new").string();
  const std::string memos = (directory / "memo.dat").string();
  // Checked before any write, so an existing file is never replaced or partly overwritten.
  for (const std::string& name : {old_notes, new_notes, memos}) {
    if (std::filesystem::exists(name)) {
      return Fail(name + " exists already; the sample never replaces a file, nothing was written");
    }
  }
  const SamplePlan plan = PlanSample(size);
  std::vector<uint32_t> positions;
  // Evaluated left to right and stops at the first false; files made by earlier steps stay on
  // disk.
  if (!WriteOldNotes(old_notes, options, plan, &positions) ||
      !RebuildFile(old_notes, new_notes, kNameKey) || !DropNotes(new_notes, plan) ||
      !WriteMemos(memos, options, plan, positions)) {
    return kExitFailure;
  }
  std::printf("%s: %u notes (%u written, %zu deleted to leave gaps)\n", old_notes.c_str(),
              size.notes, plan.written_notes, plan.deleted_ids.size());
  std::printf("%s: %u notes (rebuilt in the order of key %d, the name; %zu notes dropped)\n",
              new_notes.c_str(), size.notes - size.dropped, kNameKey, plan.dropped_ids.size());
  // Memos of notes in both files are those left after removing orphans and memos of dropped notes.
  std::printf("%s: %u memos (%u orphans, %u of dropped notes, %u of notes in both files)\n",
              memos.c_str(), size.memos, size.orphans, plan.memos_of_dropped_notes,
              size.memos - size.orphans - plan.memos_of_dropped_notes);
  return 0;
}

}  // namespace

void AddSampleCommand(CLI::App* app, int* exit_status) {
  // Shared so the parsed values stay alive until the callback runs after parsing.
  auto options = std::make_shared<SampleOptions>();
  SampleSize& size = options->size;
  CLI::App* command = app->add_subcommand(
      "sample", "Write a sample data set for the memo pointer repair: two note files and memos.");
  command->footer(
      "Write a sample data set for the memo pointer repair into DIR:\n"
      "  notes.old  note file (key 0: note id, unique; key 1: name, duplicates allowed)\n"
      "             with gaps left by deleted notes;\n"
      "  notes.new  notes.old rebuilt in name order, some notes dropped, so most notes\n"
      "             stand at new positions;\n"
      "  memo.dat   memos (key 0: the pointer, bytes 0-3, duplicates, modifiable) whose\n"
      "             pointers lead to notes of notes.old; orphans lead to deleted notes.\n"
      "The same options and seed always give the same files.");
  command->add_option("DIR", options->directory, "the directory; made when missing")->required();
  // The default shown in help is the value SampleSize starts with.
  command->add_option("--notes", size.notes, "notes left in notes.old")->capture_default_str();
  command->add_option("--memos", size.memos, "memo records")->capture_default_str();
  // Left empty unless given, so RunSample can tell an absent count from an explicit 0.
  command->add_option("--gaps", options->gaps,
                      "notes deleted from notes.old after writing (default: notes / 10)");
  command->add_option("--dropped", options->dropped,
                      "notes of notes.old missing from notes.new (default: notes / 50)");
  command->add_option("--orphans", options->orphans,
                      "memos whose pointer leads to a deleted note (default: memos / 100)");
  command->add_option("--seed", size.seed, "seed of the choices")->capture_default_str();
  command->callback([options, exit_status] { *exit_status = RunSample(*options); });
}

}  // namespace recmgr
