// The mark that tells which file, and which of its transactions, a journal
// was written for.
//
// Every file holds one row in a table of its own,
//
//   CREATE TABLE mark(id INTEGER PRIMARY KEY CHECK (id = 0),
//                     stamp BLOB NOT NULL);
//
// whose stamp is kMarkBytes bytes: kMarkMagic, the file's identity (16
// random bytes given at Create, kept by every copy), and the count of the
// transactions that wrote it (8 bytes, little-endian). A writer's first
// write in each transaction advances the count, so that the transaction's
// journal holds the mark's page as it was before: its first page record.
// The table holds that one row alone, and its page is never shared, so that
// the mark can be read from the page's bytes, in the journal and in the
// file, before SQLite opens the file (and would roll the journal back).
#ifndef REPOINT_ENGINE_TRANSACTION_MARK_H_
#define REPOINT_ENGINE_TRANSACTION_MARK_H_

#include <sqlite3.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace wbtrv32 {

inline constexpr std::size_t kMarkIdentityBytes = 16;
inline constexpr std::size_t kMarkBytes = 8 + kMarkIdentityBytes + 8;
inline constexpr char kMarkMagic[9] = "WBTRMARK";

struct TransactionMark {
  std::array<std::uint8_t, kMarkIdentityBytes> identity{};
  std::uint64_t count = 0;
  bool operator==(const TransactionMark&) const = default;

  // A new file's: a random identity, no transaction yet.
  static TransactionMark ForNewFile();
  std::array<std::uint8_t, kMarkBytes> Encode() const;
  static std::optional<TransactionMark> Decode(const void* bytes, std::size_t size);
  // The identity in hexadecimal and the count, for a person to read.
  std::string Describe() const;
};

// The schema of the mark's table, and the statement that writes its row
// (?1: the encoded stamp).
// (without a semicolon: the text SQLite keeps, which the check of a file's
// objects compares).
inline constexpr char kMarkTableSql[] =
    "CREATE TABLE mark(id INTEGER PRIMARY KEY CHECK (id = 0), stamp BLOB NOT NULL)";
inline constexpr char kMarkWriteSql[] = "INSERT OR REPLACE INTO mark VALUES (0, ?1)";

// The mark on one database page of `page_size` bytes (`page_number` 1 holds
// the file's header first), if the page is the mark table's: a table leaf
// holding the mark row alone.
std::optional<TransactionMark> MarkOnPage(const std::uint8_t* page, std::size_t page_size,
                                          std::uint32_t page_number);

// Reads the mark of the open database `db`: nothing when it has none (a file
// made before marks, or by another program). Returns an SQLite result code.
int ReadMark(sqlite3* db, std::optional<TransactionMark>* mark);
// Writes `mark` as the row of the mark table. Returns an SQLite result code.
int WriteMark(sqlite3* db, const TransactionMark& mark);

}  // namespace wbtrv32

#endif  // REPOINT_ENGINE_TRANSACTION_MARK_H_
