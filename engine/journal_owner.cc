#include "engine/journal_owner.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

namespace wbtrv32 {
namespace {

// SQLite's rollback journal: a header of one sector, starting
//   bytes 0-7   the magic below
//   bytes 8-11  the count of page records that follow (0 until synced)
//   bytes 12-15 the checksum's seed
//   bytes 16-19 the database's size in pages when the transaction began
//   bytes 20-23 the sector size (the header's size)
//   bytes 24-27 the page size
// then records of the page number (4 bytes), the page's original, and a
// checksum (4 bytes). All big-endian.
constexpr std::uint8_t kJournalMagic[8] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};
constexpr std::size_t kJournalHeaderBytes = 28;
// The mark's page is a transaction's first record; a few more are looked at
// in case SQLite journals a page of its own first.
constexpr int kRecordsSearched = 8;

std::uint32_t LoadBe32(const std::uint8_t* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
         static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
}

bool PowerOfTwoIn(std::uint32_t value, std::uint32_t low, std::uint32_t high) {
  return value >= low && value <= high && (value & (value - 1)) == 0;
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// `size` bytes at `offset`; false when the file holds fewer.
bool ReadAt(std::FILE* file, std::int64_t offset, void* out, std::size_t size) {
  // fseek takes a long, 32 bits on Windows: journals pass 2 GiB there.
  if (offset > 0x7fffffff) {
    std::rewind(file);
    for (std::int64_t left = offset; left > 0;) {
      const long step = static_cast<long>(left > 0x40000000 ? 0x40000000 : left);
      if (std::fseek(file, step, SEEK_CUR) != 0) return false;
      left -= step;
    }
  } else if (std::fseek(file, static_cast<long>(offset), SEEK_SET) != 0) {
    return false;
  }
  return std::fread(out, 1, size, file) == size;
}

}  // namespace

std::string JournalPath(const char* path) { return std::string(path) + "-journal"; }

JournalInspection InspectJournal(const char* path) {
  JournalInspection inspection;
  const File journal(std::fopen(JournalPath(path).c_str(), "rb"));
  if (journal == nullptr) return inspection;
  std::uint8_t header[kJournalHeaderBytes] = {};
  const std::size_t header_read = std::fread(header, 1, sizeof header, journal.get());
  // SQLite rolls back a journal whose first byte is not 0; a commit empties
  // it or clears its header.
  if (header_read == 0 || header[0] == 0) return inspection;

  inspection.verdict = JournalInspection::kForeign;
  const File file(std::fopen(path, "rb"));
  std::uint8_t file_header[100] = {};
  if (file == nullptr || std::fread(file_header, 1, sizeof file_header, file.get()) != 100) {
    // SQLite would delete the journal, or roll it onto whatever the file is.
    inspection.cause = "the file is too short to be the one it was written for";
    return inspection;
  }
  std::uint32_t file_page_size = static_cast<std::uint32_t>(file_header[16]) << 8 | file_header[17];
  if (file_page_size == 1) file_page_size = 65536;

  if (header_read < kJournalHeaderBytes || std::memcmp(header, kJournalMagic, 8) != 0) {
    // SQLite finds no transaction in it, and deletes it without touching
    // the file.
    inspection.verdict = JournalInspection::kRollBack;
    inspection.cause = "a journal whose header was never written whole, which changes nothing";
    return inspection;
  }
  const std::uint32_t record_count = LoadBe32(header + 8);
  const std::uint32_t original_pages = LoadBe32(header + 16);
  const std::uint32_t sector_size = LoadBe32(header + 20);
  const std::uint32_t page_size = LoadBe32(header + 24);
  if (!PowerOfTwoIn(page_size, 512, 65536) || !PowerOfTwoIn(sector_size, 32, 65536)) {
    inspection.cause = "its header is damaged";
    return inspection;
  }
  if (page_size != file_page_size) {
    inspection.cause = "it was written for a file of pages of " + std::to_string(page_size) +
                       " bytes, and this file's pages hold " + std::to_string(file_page_size);
    return inspection;
  }

  std::vector<std::uint8_t> page(page_size);
  for (int record = 0; record < kRecordsSearched; ++record) {
    const std::int64_t offset = sector_size + std::int64_t{record} * (page_size + 8);
    std::uint8_t number[4];
    if (!ReadAt(journal.get(), offset, number, 4) ||
        !ReadAt(journal.get(), offset + 4, page.data(), page_size)) {
      break;
    }
    const std::uint32_t page_number = LoadBe32(number);
    inspection.journal_mark = MarkOnPage(page.data(), page_size, page_number);
    if (!inspection.journal_mark) continue;
    if (ReadAt(file.get(), std::int64_t{page_number - 1} * page_size, page.data(), page_size)) {
      inspection.file_mark = MarkOnPage(page.data(), page_size, page_number);
    }
    break;
  }

  const TransactionMark* const before =
      inspection.journal_mark ? &*inspection.journal_mark : nullptr;
  const TransactionMark* const now = inspection.file_mark ? &*inspection.file_mark : nullptr;
  if (before == nullptr) {
    // No transaction of this library's wrote it, or none had written a page
    // yet: SQLite would then only bring the file back to the size it had,
    // which it has if it is the file.
    std::error_code error;
    const std::uintmax_t file_size = std::filesystem::file_size(path, error);
    if (record_count == 0 && !error && file_size == std::uintmax_t{original_pages} * page_size) {
      inspection.verdict = JournalInspection::kRollBack;
      inspection.cause = "a journal of a transaction that had not yet written the file";
      return inspection;
    }
    inspection.cause =
        "it holds no mark of the transaction it belongs to (it was written by an earlier "
        "version of this record manager or by another program), so nothing tells that it "
        "belongs to this file";
    return inspection;
  }
  const std::string written_for = "it was written for transaction " +
                                  std::to_string(before->count + 1) + " of the file " +
                                  before->Describe().substr(0, 2 * kMarkIdentityBytes);
  if (now == nullptr) {
    inspection.cause = written_for + ", and this file holds no such mark";
  } else if (now->identity != before->identity) {
    inspection.cause = written_for + ", and this is another file, " +
                       now->Describe().substr(0, 2 * kMarkIdentityBytes);
  } else if (now->count != before->count && now->count != before->count + 1) {
    inspection.cause = written_for + ", and this copy of that file stands at transaction " +
                       std::to_string(now->count) + " (a copy put back from " +
                       (now->count < before->count ? "before" : "after") + " it)";
  } else {
    inspection.verdict = JournalInspection::kRollBack;
    inspection.cause = "a journal of transaction " + std::to_string(before->count + 1) +
                       " of this file, which its writer did not finish";
  }
  return inspection;
}

}  // namespace wbtrv32
