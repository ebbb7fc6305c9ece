// Fuzz target: the journal reader, over journals as hostile as a file in a
// shared directory can be. Whatever the bytes, reading ends without a fault,
// and every entry handed out is within its bounds: no record longer than the
// record limit, a purged record's bytes as long as the entry says, rising
// positions. Each input is read as it stands and again with its digest made
// to match (bytes 16 to 8 before the end, the last 8 holding it), so that
// the fields behind the digest are reached too.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "btrieve/file_table.h"
#include "repair/digest.h"
#include "repair/journal_apply.h"
#include "repair/journal_file.h"

namespace {

// A file of this process's own, 0600, as the reader trusts.
const std::string& JournalPath() {
  static const std::string path = [] {
    const char* directory = std::getenv("TMPDIR");
    std::string pattern =
        std::string(directory != nullptr ? directory : "/tmp") + "/journal-reader-fuzz-XXXXXX";
    const int descriptor = mkstemp(pattern.data());
    if (descriptor < 0) std::abort();
    close(descriptor);
    std::atexit([] { unlink(JournalPath().c_str()); });
    return pattern;
  }();
  return path;
}

void Write(const std::string& bytes) {
  std::FILE* file = std::fopen(JournalPath().c_str(), "wb");
  if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
    std::abort();
  }
  std::fclose(file);
}

void Read() {
  repoint::JournalReader reader;
  if (reader.Open(JournalPath()) != repoint::JournalCheck::kSound) return;
  bool any = false;
  std::uint32_t last = 0;
  for (repoint::JournalEntry entry; reader.Next(&entry);) {
    if (entry.length > repoint::kRecordBufferSize) std::abort();
    if (entry.kind == repoint::EntryKind::kPurge && entry.record.size() != entry.length) {
      std::abort();
    }
    if (any && entry.position <= last) std::abort();
    any = true;
    last = entry.position;
  }
  repoint::PurgedRecords purged;
  repoint::ReadPurgedRecords(JournalPath(), &purged);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  std::string journal(reinterpret_cast<const char*>(bytes), size);
  Write(journal);
  Read();
  constexpr std::size_t kDigested = 16;
  if (journal.size() >= kDigested + 8) {
    std::uint64_t digest =
        repoint::DigestOf(journal.data() + kDigested, journal.size() - kDigested - 8);
    for (std::size_t i = 0; i < 8; ++i, digest >>= 8) {
      journal[journal.size() - 8 + i] = static_cast<char>(digest & 0xFF);
    }
    Write(journal);
    Read();
  }
  return 0;
}
