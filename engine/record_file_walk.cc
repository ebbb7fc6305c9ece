// RecordFile's walk of every record in physical order, behind the read-ahead
// (read_cache.h).
//
// A record cached ahead is answered later without SQLite, so the walk checks
// what a lookup would: each record as any read does (RowIsSound: one that
// fails is left out, to be read, and answered, when it is asked for),
// positions rise in physical order and lie within the file's, and the pairs
// of position and key value it read from the table are the pairs the key's
// index holds (a rowid damaged in the table, still in order, would otherwise
// put a record at a position where the file has none, and every lookup of
// that position would find it). A file that fails either check answers 2
// from then on, with what was found as the cause.
//
// Only while the file has not been written since it was opened: a write
// empties the caches, and a file being written would be read in vain.
#include <string>

#include "engine/file_format.h"
#include "engine/record_file.h"
#include "engine/wbtrv32.h"

namespace wbtrv32 {

namespace {

// A hash of one pair of a record's position and its stored value on a key
// (`column` of `row`), to be summed over a whole table or index: equal sums
// mean equal sets of pairs, whatever the order they were read in.
std::uint64_t PairHash(std::int64_t position, sqlite3_stmt* row, int column) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  const auto mix = [&hash](const void* bytes, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
      hash = (hash ^ static_cast<const std::uint8_t*>(bytes)[i]) * 0x100000001b3ULL;
    }
  };
  mix(&position, sizeof position);
  const int type = sqlite3_column_type(row, column);
  mix(&type, sizeof type);
  if (type == SQLITE_INTEGER) {
    const std::int64_t value = sqlite3_column_int64(row, column);
    mix(&value, sizeof value);
  } else {
    mix(sqlite3_column_blob(row, column),
        static_cast<std::size_t>(sqlite3_column_bytes(row, column)));
  }
  // Finalized, so that the sum of many hashes carries every bit of each.
  hash ^= hash >> 33;
  hash *= 0xff51afd7ed558ccdULL;
  return hash ^ (hash >> 33);
}

}  // namespace

int RecordFile::IndexToCheck(int key) const {
  if (key >= 0) return key;
  for (std::size_t k = 0; k < definition_.keys.size(); ++k) {
    // A key that allows duplicates may have its index set aside.
    if (!indexes_.aside() || (definition_.keys[k].flags & WBT_KEY_DUPLICATES) == 0) {
      return static_cast<int>(k);
    }
  }
  return -1;
}

std::uint16_t RecordFile::ReadAllRecords(int key, const KeepRecord& keep, bool* complete) {
  *complete = false;
  if (written_ || transaction_.Begin() != WBT_STATUS_SUCCESS) return WBT_STATUS_SUCCESS;
  Statement all;
  if (all.Prepare(db_, "SELECT pos, " + DataAndKeyColumns() + " FROM records ORDER BY pos") !=
      SQLITE_OK) {
    return WBT_STATUS_SUCCESS;
  }
  const int checked_key = IndexToCheck(key);
  bool kept_all = true;
  bool all_sound = true;
  std::int64_t previous = -1, count = 0;
  std::uint64_t pairs = 0;
  int result;
  while ((result = sqlite3_step(all.get())) == SQLITE_ROW) {
    sqlite3_stmt* row = all.get();
    const std::int64_t position = sqlite3_column_int64(row, 0);
    if (position <= previous || !InPositionRange(position)) {
      return FoundInconsistent(OutOfOrder(position, previous));
    }
    previous = position;
    ++count;
    if (checked_key >= 0) pairs += PairHash(position, row, 2 + checked_key);
    if (!RowIsSound(row, 1)) {
      all_sound = false;
      kept_all = false;
      continue;
    }
    if (!keep(static_cast<std::uint32_t>(position),
              static_cast<const std::uint8_t*>(sqlite3_column_blob(row, 1)),
              static_cast<std::uint32_t>(sqlite3_column_bytes(row, 1)))) {
      kept_all = false;
    }
  }
  if (result != SQLITE_DONE) return WBT_STATUS_SUCCESS;  // the cache holds what it read
  if (checked_key >= 0) {
    Statement index;
    if (index.Prepare(db_, "SELECT pos, " + KeyColumn(checked_key) + " FROM records INDEXED BY " +
                               KeyIndex(checked_key)) != SQLITE_OK) {
      return WBT_STATUS_SUCCESS;
    }
    while ((result = sqlite3_step(index.get())) == SQLITE_ROW) {
      pairs -= PairHash(sqlite3_column_int64(index.get(), 0), index.get(), 1);
      --count;
    }
    if (result != SQLITE_DONE) return WBT_STATUS_SUCCESS;
    if (pairs != 0 || count != 0) {
      return FoundInconsistent("the records in physical order do not agree with the index of key " +
                               std::to_string(checked_key) +
                               ": a position or a key entry is damaged");
    }
    if (all_sound) {
      walked_sound_.resize(definition_.keys.size() + 1);
      walked_sound_[0] = 1;  // by position
      walked_sound_[static_cast<std::size_t>(checked_key) + 1] = 1;
    }
  }
  *complete = kept_all;
  return WBT_STATUS_SUCCESS;
}

}  // namespace wbtrv32
