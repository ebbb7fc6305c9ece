/*
 * Writes and reads the repair journal. JournalWriter builds it in a ".partial" file, feeding every
 * byte from the version on through a running digest. Only after the end record, the digest and a
 * disk sync does it rename that file to the journal's name. JournalReader opens the file through
 * OpenTrusted, checks the magic, the state word and each header field, and then Next walks the
 * entries, recomputing the same digest and comparing it with the stored one when the end record
 * comes. CheckJournal drives a reader through every entry to judge the whole file, and
 * WriteJournalState rewrites only the state word, which lies outside the digest; writer calls go
 * Begin, Add for each entry, then Finish, and Abandon or the destructor removes an unfinished
 * file.
 */
#include "repair/journal_file.h"

#include <cerrno>
#include <cstring>

#include "btrieve/file_table.h"
#include "platform/durable_file.h"
#include "platform/trusted_file.h"

namespace repoint {
namespace {

constexpr char kMagic[8] = {'R', 'P', 'J', 'O', 'U', 'R', 'N', 'L'};
// Version 2 added to each skip whether its pointer leads to a record of the
// new note file; a journal of version 1, written by an older Repoint, still
// reads, with none so marked.
constexpr std::uint32_t kVersion = 2;
constexpr std::uint32_t kFirstVersionRead = 1;
// The state word follows the 8 magic bytes, so it starts at byte 8; Begin writes it there and
// WriteJournalState seeks back to it.
constexpr long kStateOffset = 8;
// Entry kinds are 1 to 3, so this kind byte cannot be taken for an entry; it opens the end record
// of count and digest.
constexpr std::uint8_t kEndKind = 0xFF;
// A memo record's first 4 bytes hold its pointer, which an update rewrites; TailDigest covers only
// the bytes after them, so the digest stays valid across the update.
constexpr std::uint16_t kPointerSize = 4;

// Indexed by JournalState's value, kPlanned 0 through kUndone 3; Open turns a word back into that
// index, so the order must match the enum.
constexpr char kStateWords[4][8] = {{'P', 'L', 'A', 'N', 'N', 'E', 'D', '_'},
                                    {'C', 'O', 'M', 'P', 'L', 'E', 'T', 'E'},
                                    {'U', 'N', 'D', 'O', 'I', 'N', 'G', '_'},
                                    {'U', 'N', 'D', 'O', 'N', 'E', '_', '_'}};

// Writes sizeof(Integer) bytes, lowest first: a uint16_t of 0x1234 gives 0x34 then 0x12. A
// negative signed value widens with its sign, so an int32_t of -1 gives four 0xFF bytes.
template <typename Integer>
void PutLittleEndian(Integer value, unsigned char* out) {
  for (std::size_t i = 0; i < sizeof(Integer); ++i) {
    out[i] = static_cast<unsigned char>(static_cast<std::uint64_t>(value) >> (8 * i));
  }
}

// Gathers the bytes lowest first into 64 bits, and the narrowing cast keeps only the low
// sizeof(Integer) bytes, matching what PutLittleEndian wrote.
template <typename Integer>
Integer GetLittleEndian(const unsigned char* in) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < sizeof(Integer); ++i) value |= std::uint64_t{in[i]} << (8 * i);
  return static_cast<Integer>(value);
}

// Serializes into a byte string.
class Bytes {
 public:
  template <typename Integer>
  void Put(Integer value) {
    unsigned char bytes[sizeof(Integer)];
    PutLittleEndian(value, bytes);
    text_.append(reinterpret_cast<const char*>(bytes), sizeof bytes);
  }
  void PutRaw(const void* bytes, std::size_t length) {
    text_.append(static_cast<const char*>(bytes), length);
  }
  // Same layout and order that Open reads back: a 2-byte name length, the name, an 8-byte size, a
  // 4-byte record count and an 8-byte digest.
  void PutIdentity(const FileIdentity& file) {
    Put(static_cast<std::uint16_t>(file.name.size()));
    PutRaw(file.name.data(), file.name.size());
    Put(file.size);
    Put(file.records);
    Put(file.digest);
  }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace

// For example "memo.dat" gives "memo.dat.repoint".
std::string JournalName(const char* memo_file_name) {
  return std::string(memo_file_name) + ".repoint";
}

// A record of 4 bytes or fewer has no tail, so it gets the digest of empty input; a 10-byte record
// digests its bytes 4 to 9, six bytes.
std::uint64_t TailDigest(const unsigned char* record, std::uint16_t length) {
  return length <= kPointerSize ? DigestOf(nullptr, 0)
                                : DigestOf(record + kPointerSize, length - kPointerSize);
}

// After a successful Finish, file_ is null and partial_name_ is empty, so this Abandon does
// nothing and the renamed journal stays.
JournalWriter::~JournalWriter() { Abandon(); }

bool JournalWriter::Begin(const std::string& journal_name, const JournalHeader& header) {
  journal_name_ = journal_name;
  const std::string partial_name = journal_name + ".partial";
  // What stands under the name, the leftover of a run killed while planning
  // or a link to some other file, is removed, never written through.
  if (std::remove(partial_name.c_str()) != 0 && errno != ENOENT) return false;
  file_ = CreateExclusive(partial_name.c_str());
  if (file_ == nullptr) return false;
  // Set only once the file exists, so Abandon never removes a file this writer did not make.
  partial_name_ = partial_name;
  // Entries are written in large pieces: the journal of a million memo
  // records is tens of megabytes.
  std::setvbuf(file_, nullptr, _IOFBF, 1 << 20);
  // Magic and state word go straight to the file, not through Write, so they stay out of digest_;
  // the reader likewise reads them with plain fread before its digest starts.
  if (std::fwrite(kMagic, 1, sizeof kMagic, file_) != sizeof kMagic ||
      std::fwrite(kStateWords[0], 1, 8, file_) != 8) {
    failed_ = true;
    return false;
  }
  // The digested bytes begin here: version (4), key number (4), purge flag (1), then the three
  // identities, in the order Open reads them.
  Bytes bytes;
  bytes.Put(kVersion);
  bytes.Put(header.key_number);
  bytes.Put(static_cast<std::uint8_t>(header.purge));
  bytes.PutIdentity(header.old_note);
  bytes.PutIdentity(header.new_note);
  bytes.PutIdentity(header.memo);
  return Write(bytes.text().data(), bytes.text().size());
}

// Once failed_ is set, every later call returns false without writing, so a failure in Begin or
// any Add makes Finish fail too, instead of yielding a short journal under the final name.
bool JournalWriter::Write(const void* bytes, std::size_t length) {
  if (failed_ || file_ == nullptr) return false;
  digest_.Add(bytes, length);
  if (std::fwrite(bytes, 1, length, file_) != length) failed_ = true;
  return !failed_;
}

// Fixed part: kind 1, position 4, length 2, tail digest 8, 15 bytes. An update adds two pointers
// (23 bytes in all) and a skip adds cause and mark (17). A purge adds nothing here, and its whole
// record follows in a second Write. Positions are not checked here, but Next rejects any that do
// not rise, so entries must be added in rising position order.
bool JournalWriter::Add(const JournalEntry& entry) {
  unsigned char bytes[1 + 4 + 2 + 8 + 8];
  std::size_t length = 0;
  bytes[length++] = static_cast<unsigned char>(entry.kind);
  PutLittleEndian(entry.position, bytes + length);
  length += 4;
  PutLittleEndian(entry.length, bytes + length);
  length += 2;
  PutLittleEndian(entry.tail_digest, bytes + length);
  length += 8;
  switch (entry.kind) {
    case EntryKind::kUpdate:
      std::memcpy(bytes + length, entry.old_pointer, 4);
      std::memcpy(bytes + length + 4, entry.new_pointer, 4);
      length += 8;
      break;
    case EntryKind::kSkip:
      bytes[length++] = static_cast<unsigned char>(entry.cause);
      bytes[length++] = entry.leads_to_new_note ? 1 : 0;
      break;
    case EntryKind::kPurge:
      break;
  }
  // Counted even when the write fails, but failed_ then keeps Finish from recording that count.
  ++entries_;
  if (!Write(bytes, length)) return false;
  return entry.kind != EntryKind::kPurge || Write(entry.record.data(), entry.record.size());
}

// The end kind and the count go through Write and so into the digest. The digest itself is written
// with raw fwrite, since it cannot cover itself, and it is synced before the close and rename so
// the journal appears under its name only complete and on disk.
bool JournalWriter::Finish() {
  Bytes end;
  end.Put(kEndKind);
  end.Put(entries_);
  if (!Write(end.text().data(), end.text().size())) return false;
  Bytes digest;
  digest.Put(digest_.value());
  if (std::fwrite(digest.text().data(), 1, 8, file_) != 8 || !SyncToDisk(file_)) {
    failed_ = true;
    return false;
  }
  const int closed = std::fclose(file_);
  // Cleared before the rename, so a later Abandon cannot close the same stream a second time.
  file_ = nullptr;
  if (closed != 0 || !RenameDurably(partial_name_.c_str(), journal_name_.c_str())) {
    failed_ = true;
    return false;
  }
  // The partial name no longer exists after the rename; clearing it keeps Abandon from removing
  // anything.
  partial_name_.clear();
  return true;
}

void JournalWriter::Abandon() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (!partial_name_.empty()) {
    // Saved so the caller still sees the errno of the failure that led here, not one from remove.
    const int saved = errno;
    std::remove(partial_name_.c_str());
    errno = saved;
    partial_name_.clear();
  }
}

JournalReader::~JournalReader() { Close(); }

void JournalReader::Close() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
}

// Every byte after the state word passes through here into digest_. After the first short read,
// damaged_ makes each later read fail at once.
bool JournalReader::Read(void* bytes, std::size_t length) {
  if (damaged_) return false;
  if (std::fread(bytes, 1, length, file_) != length) {
    Damaged("it ends too early");
    return false;
  }
  digest_.Add(bytes, length);
  return true;
}

// Only the first problem is kept, so problem() names the earliest damage found.
JournalCheck JournalReader::Damaged(const char* problem) {
  if (!damaged_) problem_ = problem;
  damaged_ = true;
  return JournalCheck::kDamaged;
}

JournalCheck JournalReader::Open(const std::string& journal_name) {
  switch (OpenTrusted(journal_name.c_str(), false, &file_)) {
    case TrustedOpen::kOpened:
      break;
    case TrustedOpen::kMissing:
      return JournalCheck::kMissing;
    case TrustedOpen::kFailed:
      problem_ = std::strerror(errno);
      return JournalCheck::kUnreadable;
    case TrustedOpen::kLink:
      problem_ = "it is a symbolic link";
      return JournalCheck::kUntrusted;
    case TrustedOpen::kNotRegular:
      problem_ = "it is no regular file but a directory, a pipe or a device";
      return JournalCheck::kUntrusted;
    case TrustedOpen::kOtherOwner:
      problem_ = "it belongs to another user";
      return JournalCheck::kUntrusted;
    case TrustedOpen::kWritableByOthers:
      problem_ = "users other than its owner may write it";
      return JournalCheck::kUntrusted;
  }
  // setvbuf must come before any read on the stream.
  std::setvbuf(file_, nullptr, _IOFBF, 1 << 20);
  char magic[8];
  char state[8];
  if (std::fread(magic, 1, 8, file_) != 8 || std::memcmp(magic, kMagic, 8) != 0) {
    return Damaged("it does not begin as the journals of Repoint do");
  }
  // Read with plain fread, not Read, so the state word stays out of the digest.
  if (std::fread(state, 1, 8, file_) != 8) return Damaged("it ends too early");
  int known = -1;
  for (int i = 0; i < 4; ++i) {
    if (std::memcmp(state, kStateWords[i], 8) == 0) known = i;
  }
  if (known < 0) return Damaged("its state is none that Repoint writes");
  state_ = static_cast<JournalState>(known);
  unsigned char fixed[4 + 4 + 1];
  // Version (4), key number (4) and purge flag (1), the first digested bytes.
  if (!Read(fixed, sizeof fixed)) return JournalCheck::kDamaged;
  version_ = GetLittleEndian<std::uint32_t>(fixed);
  // Versions 1 and 2 are read; version_ later decides whether a skip carries its mark byte.
  if (version_ < kFirstVersionRead || version_ > kVersion) {
    return Damaged("it is of a version that this Repoint does not read");
  }
  header_.key_number = GetLittleEndian<std::int32_t>(fixed + 4);
  // The range of a signed byte; anything outside it is refused.
  if (header_.key_number < -128 || header_.key_number > 127) {
    return Damaged("its key number lies outside -128 to 127");
  }
  if (fixed[8] > 1) return Damaged("its purge flag is neither on nor off");
  header_.purge = fixed[8] != 0;
  for (FileIdentity* file : {&header_.old_note, &header_.new_note, &header_.memo}) {
    unsigned char length[2];
    if (!Read(length, 2)) return JournalCheck::kDamaged;
    const std::uint16_t name_length = GetLittleEndian<std::uint16_t>(length);
    // The length is bounded before the resize, so a damaged length cannot ask for a large string.
    if (name_length > kMaxFileNameLength) {
      return Damaged("a file name in it is longer than 255 characters");
    }
    file->name.resize(name_length);
    unsigned char numbers[8 + 4 + 8];
    if (!Read(file->name.data(), file->name.size()) || !Read(numbers, sizeof numbers)) {
      return JournalCheck::kDamaged;
    }
    file->size = GetLittleEndian<std::int64_t>(numbers);
    file->records = GetLittleEndian<std::uint32_t>(numbers + 8);
    file->digest = GetLittleEndian<std::uint64_t>(numbers + 12);
  }
  return JournalCheck::kSound;
}

bool JournalReader::Next(JournalEntry* entry) {
  if (ended_ || damaged_) return false;
  unsigned char kind;
  if (!Read(&kind, 1)) return false;
  // Count must equal the entries read, then the stored digest (read raw, since it is not part of
  // itself) must equal digest_, which now covers every byte from the version through the count.
  // Any byte after it is damage. Each path returns false, and damaged() tells success from damage.
  if (kind == kEndKind) {
    ended_ = true;
    unsigned char count[8];
    unsigned char stored_digest[8];
    if (!Read(count, 8)) return false;
    if (GetLittleEndian<std::uint64_t>(count) != entries_) {
      Damaged("its count of entries is not the number of its entries");
    } else if (std::fread(stored_digest, 1, 8, file_) != 8) {
      Damaged("it ends too early");
    } else if (GetLittleEndian<std::uint64_t>(stored_digest) != digest_.value()) {
      Damaged("its contents do not match its digest");
    } else if (std::fgetc(file_) != EOF) {
      Damaged("bytes follow its end");
    }
    return false;
  }
  unsigned char fixed[4 + 2 + 8];
  // The kind is checked before anything more is read, so an unknown kind never decides how many
  // bytes follow.
  if (kind < 1 || kind > 3) {
    Damaged("an entry in it is of no kind that Repoint writes");
    return false;
  }
  if (!Read(fixed, sizeof fixed)) return false;
  entry->kind = static_cast<EntryKind>(kind);
  entry->position = GetLittleEndian<std::uint32_t>(fixed);
  entry->length = GetLittleEndian<std::uint16_t>(fixed + 4);
  entry->tail_digest = GetLittleEndian<std::uint64_t>(fixed + 6);
  // Every field is bounded before anything uses it: a record goes into
  // buffers of the record limit, and the walk beside the memo file needs
  // rising positions.
  if (entry->length > kRecordBufferSize) {
    Damaged("a memo record in it is longer than the record limit of 63000 bytes");
    return false;
  }
  // The first entry is exempt; after it, positions must strictly rise, so 100, 200, 300 pass but
  // 100, 100 is damage.
  if (entries_ != 0 && entry->position <= last_position_) {
    Damaged("the positions of its entries do not rise");
    return false;
  }
  last_position_ = entry->position;
  switch (entry->kind) {
    case EntryKind::kUpdate:
      if (!Read(entry->old_pointer, 4) || !Read(entry->new_pointer, 4)) return false;
      break;
    case EntryKind::kSkip: {
      unsigned char cause;
      if (!Read(&cause, 1)) return false;
      if (cause > static_cast<unsigned char>(SkipCause::kOtherStatus)) {
        Damaged("a skip in it has no cause that Repoint writes");
        return false;
      }
      entry->cause = static_cast<SkipCause>(cause);
      entry->leads_to_new_note = false;
      // A version 1 skip has no mark byte, so leads_to_new_note stays false for it.
      if (version_ >= 2) {
        unsigned char leads;
        if (!Read(&leads, 1)) return false;
        if (leads > 1) {
          Damaged("a skip in it says neither yes nor no on where its pointer leads");
          return false;
        }
        entry->leads_to_new_note = leads != 0;
      }
      break;
    }
    case EntryKind::kPurge:
      if (!header_.purge) {
        Damaged("it purges a memo record although its run was not to purge");
        return false;
      }
      // length was already bounded by kRecordBufferSize, so this resize is bounded too.
      entry->record.resize(entry->length);
      if (!Read(entry->record.data(), entry->length)) return false;
      // The recomputed digest of bytes 4 onward must match the stored one; the record's first 4
      // bytes are not covered by it.
      if (TailDigest(reinterpret_cast<const unsigned char*>(entry->record.data()), entry->length) !=
          entry->tail_digest) {
        Damaged("a purged memo record in it does not match its own digest");
        return false;
      }
      break;
  }
  // Counted only for a complete, in-bounds entry; the end record compares its count with this.
  ++entries_;
  return true;
}

JournalCheck CheckJournal(const std::string& journal_name, JournalHeader* header,
                          JournalState* state, std::string* problem) {
  JournalReader reader;
  JournalCheck check = reader.Open(journal_name);
  // The header and state are copied as soon as the header reads, even if a later entry turns out
  // damaged.
  if (check == JournalCheck::kSound) {
    *header = reader.header();
    *state = reader.state();
    JournalEntry entry;
    while (reader.Next(&entry)) {
    }
    if (reader.damaged()) check = JournalCheck::kDamaged;
  }
  // Set in every case; it stays empty when the journal is sound.
  if (problem != nullptr) *problem = reader.problem();
  return check;
}

bool WriteJournalState(const std::string& journal_name, JournalState state) {
  std::FILE* file = nullptr;
  const TrustedOpen opened = OpenTrusted(journal_name.c_str(), true, &file);
  // Missing becomes ENOENT and every refusal EPERM; a failed open keeps the errno it set.
  if (opened != TrustedOpen::kOpened) {
    // The journal was found trusted when the run began; it was replaced.
    if (opened != TrustedOpen::kFailed) errno = opened == TrustedOpen::kMissing ? ENOENT : EPERM;
    return false;
  }
  // Only the 8 bytes at the state offset are rewritten. The digest does not cover them, so
  // CheckJournal still finds the journal sound afterwards.
  const bool written = std::fseek(file, kStateOffset, SEEK_SET) == 0 &&
                       std::fwrite(kStateWords[static_cast<int>(state)], 1, 8, file) == 8 &&
                       SyncToDisk(file);
  // Saved across fclose so the caller sees the errno from the seek, write or sync.
  const int saved = errno;
  const bool closed = std::fclose(file) == 0;
  errno = saved;
  return written && closed;
}

}  // namespace repoint
