// The journal of a repair: the file beside the memo file, named after it
// with ".repoint" added, that holds what a journaled run (/J) will do to
// every memo record before it changes any, so that the repair can be
// finished after any interruption, and undone (/U).
//
// Layout, integers little-endian:
//   "RPJOURNL"  8 bytes
//   state       8 bytes, a word per state (below); rewritten in place
//   version     4 bytes
//   header      key number (4), purge flag (1); for the old note file, the
//               new note file and the memo file: name (2-byte length, then
//               the bytes), size in bytes (8), record count (4), digest (8)
//   entries     one per memo record, in physical order: kind (1),
//               position (4), length (2), digest of bytes 4 to the end (8),
//               then for an update the old and new pointer (4 + 4), for a
//               skip its cause (1) and, from version 2 on, whether its
//               pointer leads to a record of the new note file (1), for a
//               purge the whole record
//   end         kind 0xFF, entry count (8), and the digest (8) of every
//               byte from the version on, up to and with the entry count
// The state stands outside the digest, so that it can change in place;
// each state is a word that damage cannot turn into another.
#ifndef REPOINT_REPAIR_JOURNAL_FILE_H_
#define REPOINT_REPAIR_JOURNAL_FILE_H_

#include <cstdint>
#include <cstdio>
#include <string>

#include "repair/digest.h"
#include "repair/memo_changes.h"

namespace repoint {

enum class JournalState {
  kPlanned,   // written and synced; the memo file may be partly changed
  kComplete,  // every change made and the memo file closed
  kUndoing,   // an undo began: only /U may go on
  kUndone,    // the memo file is back as it was before the repair
};

// What identifies one of the three files.
struct FileIdentity {
  std::string name;
  std::int64_t size = -1;
  std::uint32_t records = 0;
  // Note files: of every record's position and bytes, in physical order.
  // Memo file: 0 (its records are identified entry by entry).
  std::uint64_t digest = 0;
};

struct JournalHeader {
  std::int32_t key_number = 0;
  bool purge = false;
  FileIdentity old_note;
  FileIdentity new_note;
  FileIdentity memo;
};

enum class EntryKind : std::uint8_t { kUpdate = 1, kSkip = 2, kPurge = 3 };

struct JournalEntry {
  EntryKind kind = EntryKind::kSkip;
  std::uint32_t position = 0;
  std::uint16_t length = 0;
  std::uint64_t tail_digest = 0;              // of bytes 4 to the end
  unsigned char old_pointer[4] = {};          // update
  unsigned char new_pointer[4] = {};          // update
  SkipCause cause = SkipCause::kOtherStatus;  // skip
  bool leads_to_new_note = false;             // skip: MemoChanges::Skip
  std::string record;                         // purge: the whole record
};

// The journal's name for a memo file.
std::string JournalName(const char* memo_file_name);

// The digest of a memo record's bytes from 4 to `length`.
std::uint64_t TailDigest(const unsigned char* record, std::uint16_t length);

// Writes a journal to a file of its own (the journal's name with
// ".partial"), and puts it under the journal's name only when it is
// complete and on the disk.
class JournalWriter {
 public:
  ~JournalWriter();
  // False, with errno, when the file cannot be made.
  bool Begin(const std::string& journal_name, const JournalHeader& header);
  bool Add(const JournalEntry& entry);
  // The end, sync, and the rename; false, with errno, when any fails.
  bool Finish();
  // Removes an unfinished journal.
  void Abandon();

 private:
  bool Write(const void* bytes, std::size_t length);
  std::string journal_name_;
  std::string partial_name_;
  std::FILE* file_ = nullptr;
  Digest digest_;
  std::uint64_t entries_ = 0;
  bool failed_ = false;
};

enum class JournalCheck {
  kMissing,
  kUnreadable,  // it cannot be opened (problem() says why)
  kUntrusted,   // a link, no regular file, another user's or writable by others
  kDamaged,     // not as Repoint writes a journal (problem() says how)
  kSound,
};

// Reads a journal's entries in order.
class JournalReader {
 public:
  ~JournalReader();
  // Opens the journal (platform/trusted_file.h) and reads its header, each
  // field within its bounds. kSound says only that the header reads; damage
  // further on shows in Next().
  JournalCheck Open(const std::string& journal_name);
  // Closes the journal once it has been read. Windows shares the open
  // journal for reading alone, so its state cannot be written
  // (WriteJournalState) while a reader still holds it.
  void Close();
  const JournalHeader& header() const { return header_; }
  JournalState state() const { return state_; }
  // The next entry, each field within its bounds (a record no longer than
  // the record limit, rising positions, a known kind and cause, a purge's
  // bytes matching its digest); false at the end of the entries or on
  // damage (damaged() tells). At the end the digest of the whole is
  // checked.
  bool Next(JournalEntry* entry);
  bool damaged() const { return damaged_; }
  std::uint64_t entries_read() const { return entries_; }
  // Why the journal is unreadable, untrusted or damaged, in words.
  const std::string& problem() const { return problem_; }

 private:
  bool Read(void* bytes, std::size_t length);
  JournalCheck Damaged(const char* problem);
  std::FILE* file_ = nullptr;
  JournalHeader header_;
  JournalState state_ = JournalState::kPlanned;
  std::uint32_t version_ = 0;
  Digest digest_;
  std::uint64_t entries_ = 0;
  std::uint32_t last_position_ = 0;
  bool damaged_ = false;
  bool ended_ = false;
  std::string problem_;
};

// Reads the whole journal and checks its digest: kSound only when every
// byte is as written. Fills `header` and `state` when the header reads,
// and `problem`, when given, with why it is not sound.
JournalCheck CheckJournal(const std::string& journal_name, JournalHeader* header,
                          JournalState* state, std::string* problem = nullptr);

// Rewrites the journal's state in place and syncs it, the journal opened
// as Open() does. False, with errno, when that fails.
bool WriteJournalState(const std::string& journal_name, JournalState state);

}  // namespace repoint

#endif  // REPOINT_REPAIR_JOURNAL_FILE_H_
