/*
 * Converts the file's transaction mark between its struct and its 32-byte stamp, and moves it in
 * and out of the database. Encode and Decode handle the stamp's bytes. ReadMark and WriteMark go
 * through the mark table on an open connection. MarkOnPage finds the stamp in a raw page's bytes
 * without SQLite, and relies on the single row that WriteMark keeps, whose cell starts with
 * kCellPrefix.
 */
#include "engine/transaction_mark.h"

#include <cstdio>
#include <cstring>

#include "engine/byte_order.h"
#include "engine/statement.h"

namespace wbtrv32 {
namespace {

// The bytes of the mark row's cell on its table leaf: the payload's size
// (35), the rowid (0), the record's header (3 bytes: its size, NULL for the
// id, which is the rowid, and a blob of kMarkBytes: 12 + 2 * 32 = 76), then
// the stamp.
constexpr std::uint8_t kCellPrefix[] = {3 + kMarkBytes, 0, 3, 0, 12 + 2 * kMarkBytes};
constexpr std::uint8_t kTableLeaf = 0x0D;
// The database file's own header, before page 1's page header.
constexpr std::size_t kFileHeaderSize = 100;

// SQLite's page-header fields are big-endian, unlike the stamp's little-endian count.
std::uint32_t LoadBe16(const std::uint8_t* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) << 8 | bytes[1];
}

}  // namespace

// The count starts at 0; the identity is 16 bytes from SQLite's random generator.
TransactionMark TransactionMark::ForNewFile() {
  TransactionMark mark;
  sqlite3_randomness(static_cast<int>(mark.identity.size()), mark.identity.data());
  return mark;
}

std::array<std::uint8_t, kMarkBytes> TransactionMark::Encode() const {
  std::array<std::uint8_t, kMarkBytes> bytes{};
  // Only the 8 magic characters are copied, not the terminating NUL, so the stamp is 8 + 16 + 8 =
  // 32 bytes.
  std::memcpy(bytes.data(), kMarkMagic, 8);
  std::memcpy(bytes.data() + 8, identity.data(), identity.size());
  // The 64-bit count is stored as two little-endian halves: count 0x100000002 stores 2, then 1.
  StoreLe32(bytes.data() + 8 + kMarkIdentityBytes, static_cast<std::uint32_t>(count));
  StoreLe32(bytes.data() + 12 + kMarkIdentityBytes, static_cast<std::uint32_t>(count >> 32));
  return bytes;
}

std::optional<TransactionMark> TransactionMark::Decode(const void* bytes, std::size_t size) {
  const auto* in = static_cast<const std::uint8_t*>(bytes);
  // A null pointer, a length other than 32 or wrong magic gives nothing; this is how a page or row
  // that is not a mark is refused.
  if (in == nullptr || size != kMarkBytes || std::memcmp(in, kMarkMagic, 8) != 0) {
    return std::nullopt;
  }
  TransactionMark mark;
  std::memcpy(mark.identity.data(), in + 8, mark.identity.size());
  mark.count = LoadLe32(in + 8 + kMarkIdentityBytes) |
               std::uint64_t{LoadLe32(in + 12 + kMarkIdentityBytes)} << 32;
  return mark;
}

std::string TransactionMark::Describe() const {
  std::string text;
  char hex[3];
  for (const std::uint8_t byte : identity) {
    // hex holds two digits and the NUL, so the 16 bytes give 32 characters.
    std::snprintf(hex, sizeof hex, "%02x", byte);
    text += hex;
  }
  return text + " at transaction " + std::to_string(count);
}

std::optional<TransactionMark> MarkOnPage(const std::uint8_t* page, std::size_t page_size,
                                          std::uint32_t page_number) {
  const std::size_t header = page_number == 1 ? kFileHeaderSize : 0;
  // The leaf's cell count, at offset 3 of its header, must be 1: only the page holding the mark
  // row alone matches.
  if (page_size < header + 12 || page[header] != kTableLeaf || LoadBe16(page + header + 3) != 1) {
    return std::nullopt;
  }
  // The first cell pointer follows the 8-byte leaf header; it counts from the page's start, so on
  // page 1 it includes the 100-byte file header.
  const std::size_t cell = LoadBe16(page + header + 8);
  if (cell < header + 10 || cell + sizeof kCellPrefix + kMarkBytes > page_size ||
      std::memcmp(page + cell, kCellPrefix, sizeof kCellPrefix) != 0) {
    return std::nullopt;
  }
  return TransactionMark::Decode(page + cell + sizeof kCellPrefix, kMarkBytes);
}

int ReadMark(sqlite3* db, std::optional<TransactionMark>* mark) {
  // Cleared first, so every early return, success or error, leaves no stale mark.
  mark->reset();
  Statement table;
  int result =
      table.Prepare(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'mark'");
  if (result != SQLITE_OK) return result;
  result = sqlite3_step(table.get());
  // No mark table is not an error: the file simply has no mark.
  if (result == SQLITE_DONE) return SQLITE_OK;
  if (result != SQLITE_ROW) return result;
  Statement row;
  result = row.Prepare(db, "SELECT stamp FROM mark WHERE id = 0");
  if (result != SQLITE_OK) return result;
  result = sqlite3_step(row.get());
  if (result == SQLITE_DONE) return SQLITE_OK;
  if (result != SQLITE_ROW) return result;
  *mark = TransactionMark::Decode(sqlite3_column_blob(row.get(), 0),
                                  static_cast<std::size_t>(sqlite3_column_bytes(row.get(), 0)));
  return SQLITE_OK;
}

int WriteMark(sqlite3* db, const TransactionMark& mark) {
  Statement write;
  int result = write.Prepare(db, kMarkWriteSql);
  if (result != SQLITE_OK) return result;
  const std::array<std::uint8_t, kMarkBytes> stamp = mark.Encode();
  // SQLITE_TRANSIENT makes SQLite copy the stamp, which lives only in this function.
  sqlite3_bind_blob(write.get(), 1, stamp.data(), static_cast<int>(stamp.size()), SQLITE_TRANSIENT);
  result = sqlite3_step(write.get());
  return result == SQLITE_DONE ? SQLITE_OK : result;
}

}  // namespace wbtrv32
