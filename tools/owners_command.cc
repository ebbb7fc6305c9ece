/*
 * Registers the owners subcommand. It walks a memo file in physical order and reads each memo's
 * first four bytes as a little-endian record position in a note file. It fetches that note
 * directly and prints the memo's position with the note's chosen key value, or a reason when there
 * is no owner. With --skipped, a SkippedByJournal reader advances through the repair journal
 * alongside the walk, so only memos whose journal entry is a skip get a line. Lines are buffered
 * and flushed as the walk goes, and the counts go to standard error after the listing.
 */
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <optional>

#include "btrieve/status_words.h"
#include "engine/byte_order.h"
#include "repair/journal_file.h"
#include "tools/command_support.h"
#include "tools/commands.h"
#include "tools/key_text.h"

namespace recmgr {
namespace {

struct OwnersOptions {
  std::string memo_file;
  std::string note_file;
  // This key number of the note file is the one whose value is printed. The option limits it to
  // 0-127, and RunOwners checks at run time that the note file defines it.
  int key = 0;
  std::string skipped_journal;  // empty: every memo record
};

// The memo records that a repair's journal records as left as they were,
// met in the memo file's physical order, which is the journal's.
class SkippedByJournal {
 public:
  // False, with the failure reported, when the journal cannot be read.
  bool Open(const std::string& journal) {
    // Kept only to name the journal in the messages from Sound.
    journal_ = journal;
    const repoint::JournalCheck check = reader_.Open(journal);
    if (check == repoint::JournalCheck::kSound) {
      // Reads the first entry ahead, so entry_ holds the next unconsumed entry whenever more_ is
      // true.
      more_ = reader_.Next(&entry_);
      return true;
    }
    Fail(check == repoint::JournalCheck::kMissing
             ? "there is no journal " + journal
             : "cannot read the journal " + journal + ": " + reader_.problem());
    return false;
  }
  // Whether the memo record at `position` is one the repair skipped.
  bool Skipped(uint32_t position) {
    while (more_ && entry_.position < position) more_ = reader_.Next(&entry_);
    // Entries below position are consumed and never revisited, so the code assumes both the
    // journal and the calls rise in position. A position with no entry, or with an entry of
    // another kind, is not skipped. For example, with entries at 10 (skip) and 30 (update), asking
    // for 10 gives true, 20 gives false after moving past 10, and 30 gives false.
    return more_ && entry_.position == position && entry_.kind == repoint::EntryKind::kSkip;
  }
  // After the walk: false, with the failure reported, when the journal was
  // found damaged on the way.
  bool Sound() const {
    // Damage met by the reader during Skipped calls shows only here, so this must be called after
    // the last Skipped.
    if (!reader_.damaged()) return true;
    Fail("the journal " + journal_ + " is damaged (" + reader_.problem() +
         "); the lines above may miss some skipped memo records");
    return false;
  }

 private:
  std::string journal_;
  repoint::JournalReader reader_;
  repoint::JournalEntry entry_;
  bool more_ = false;
};

uint32_t PointerOf(std::string_view memo) {
  // Reads bytes 0-3 as a little-endian 32-bit value. The caller must ensure the memo has at least
  // four bytes, as RunOwners checks first.
  return wbtrv32::LoadLe32(reinterpret_cast<const uint8_t*>(memo.data()));
}

int RunOwners(const OwnersOptions& options) {
  CallEntryFile memos;
  CallEntryFile notes;
  FileLayout definition;
  uint32_t note_count = 0;
  // Both files are opened read-only. The note file's definition supplies the layout and value
  // length of the printed key.
  if (!OpenOrReport(&memos, options.memo_file, OpenMode::kReadOnly) ||
      !OpenOrReport(&notes, options.note_file, OpenMode::kReadOnly) ||
      !StatOrReport(&notes, options.note_file, &definition, &note_count)) {
    return kExitFailure;
  }
  if (!KeyExistsOrReport(definition, options.note_file, options.key)) return kExitFailure;
  std::optional<SkippedByJournal> skipped;
  // An empty --skipped leaves skipped unset, and every memo gets a line. Otherwise emplace builds
  // the reader in place, and a journal that cannot be opened ends the command before any output.
  if (!options.skipped_journal.empty() && !skipped.emplace().Open(options.skipped_journal)) {
    return kExitFailure;
  }
  const KeyLayout& key = definition.keys[options.key];
  const size_t key_length = key.ValueLength();
  std::string out;
  uint64_t with_owner = 0;
  uint64_t without_owner = 0;
  uint16_t status = memos.StepFirst();
  while (status == WBT_STATUS_SUCCESS) {
    uint32_t memo_position = 0;
    // A failed GetPosition breaks out with its status, which the end-of-file check below reports
    // as a read failure.
    if ((status = memos.GetPosition(&memo_position)) != WBT_STATUS_SUCCESS) break;
    // Memos the repair did not skip are passed over with no line and no lookup in the note file.
    if (skipped && !skipped->Skipped(memo_position)) {
      status = memos.StepNext();
      continue;
    }
    out += std::to_string(memo_position);
    out += '\t';
    // A no-owner line leaves the key field empty: position, tab, tab, reason.
    if (memos.record().size() < 4) {
      out += "\tno owner: the record is shorter than its 4-byte pointer\n";
      ++without_owner;
    } else if (const uint16_t lookup = notes.GetDirect(PointerOf(memos.record()), options.key)) {
      out += "\tno owner: " + repoint::DescribeStatus(lookup) + "\n";
      ++without_owner;
    } else {
      // Reads the key value of the note that GetDirect just made current, for the key's value
      // length.
      AppendKeyText(key, notes.key_value(key_length), &out);
      out += '\n';
      ++with_owner;
    }
    FlushWhenLarge(&out);
    status = memos.StepNext();
  }
  // Writing is settled first, so a write failure is reported before journal damage or a read
  // status.
  if (!FlushAll(&out)) return Fail("writing the owners failed");
  // Journal damage is known only after the walk has read through the journal.
  if (skipped && !skipped->Sound()) return kExitFailure;
  // The walk ends normally only with end of file. Any other status, from a step or from
  // GetPosition, is a read failure reported after the complete lines.
  if (status != WBT_STATUS_END_OF_FILE) {
    return FailWithStatus("read", options.memo_file, status,
                          "the lines above are complete; no file was changed");
  }
  // For example, 3000 memos with 25 orphans print "3000 memo records: 2975 with an owner in NOTE,
  // 25 without".
  std::fprintf(stderr, "%llu memo records: %llu with an owner in %s, %llu without\n",
               static_cast<unsigned long long>(with_owner + without_owner),
               static_cast<unsigned long long>(with_owner), options.note_file.c_str(),
               static_cast<unsigned long long>(without_owner));
  return 0;
}

}  // namespace

void AddOwnersCommand(CLI::App* app, int* exit_status) {
  auto options = std::make_shared<OwnersOptions>();
  CLI::App* command =
      app->add_subcommand("owners", "Show the owner in a note file of every memo record.");
  command->footer(
      "For each memo record, in physical order, write its position, a tab and the\n"
      "key value of its owner: the record of NOTE at the position held in the memo's\n"
      "bytes 0-3. An integer shows as its number, any other value escaped; segments\n"
      "are joined by '+'. A memo without an owner gets an empty key value, a tab and\n"
      "\"no owner: \" with the reason. Lines of a memo that a repair updated read the\n"
      "same with the old note file before the repair and the new one after it.\n"
      "A count goes to standard error. Both files are opened read-only.\n"
      "With --skipped, only the memo records that the repair recorded in JOURNAL left\n"
      "as they were: given the new note file as NOTE, those with an owner there keep\n"
      "a pointer that now leads to a note they never belonged to.");
  command->add_option("MEMO", options->memo_file, "the memo file")->required();
  command->add_option("NOTE", options->note_file, "the note file the pointers lead into")
      ->required();
  // CLI::Range bounds only the number. Whether the note file has this key is checked in RunOwners.
  command->add_option("--key", options->key, "the owner's key shown (default 0)")
      ->check(CLI::Range(0, 127));
  command->add_option("--skipped", options->skipped_journal,
                      "only the memo records skipped by the repair of this journal "
                      "(MEMO.repoint)");
  command->callback([options, exit_status] { *exit_status = RunOwners(*options); });
}

}  // namespace recmgr
