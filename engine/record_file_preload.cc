// Read-ahead of a file that is only read.
//
// A memo repair asks its note files for one record per memo, by position
// and by key, in an order that has nothing to do with theirs: each note is
// asked for many times, and the first time costs a search of SQLite's
// b-tree and a read of its page from the system (16 KiB copied for one
// record), as does every record the cache had to let go. Once a cache has
// failed kPreloadAfterMisses lookups, the whole file is read into it
// instead, in physical order, page after page, as far as it has room: a
// note file of 400,000 notes takes some 30 MiB. Every record is checked as
// any read is (RowIsSound); one that fails is left to be read, and answered,
// when it is asked for. When every record found room, a lookup the cache
// fails is an answer: no such record (once the whole file was checked, as
// for any such answer).
//
// Only while the file has not been written since it was opened: a write
// empties the caches, and a file being written would be read in vain.
//
// A record cached ahead is answered later without SQLite, so the walk checks
// what a lookup would: positions rise in physical order and lie within the
// file's, and the pairs of position and key value it read from the table are
// the pairs the key's index holds (a rowid damaged in the table, still in
// order, would otherwise put a record at a position where the file has none,
// and every lookup of that position would find it). A file that fails either
// check answers 2 from then on, with what was found as the cause.
#include <cstring>
#include <functional>
#include <string>

#include "engine/byte_order.h"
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
    if (!indexes_aside_ || (definition_.keys[k].flags & WBT_KEY_DUPLICATES) == 0) {
      return static_cast<int>(k);
    }
  }
  return -1;
}

std::uint16_t RecordFile::ReadAllRecords(
    int key,
    const std::function<bool(std::uint32_t position, const std::uint8_t* data,
                             std::uint32_t length)>& keep,
    bool* complete) {
  *complete = false;
  if (written_ || Begin() != WBT_STATUS_SUCCESS) return WBT_STATUS_SUCCESS;
  Statement all;
  if (all.Prepare(db_, "SELECT pos, " + DataAndKeyColumns() + " FROM records ORDER BY pos") !=
      SQLITE_OK) {
    return WBT_STATUS_SUCCESS;
  }
  const int checked_key = IndexToCheck(key);
  bool kept_all = true;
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
  }
  *complete = kept_all;
  return WBT_STATUS_SUCCESS;
}

std::uint16_t RecordFile::PreloadByPosition() {
  bool complete = false;
  const std::uint16_t status = ReadAllRecords(
      -1,
      [this](std::uint32_t position, const std::uint8_t* data, std::uint32_t length) {
        std::uint32_t cached_length = 0;
        if (records_.Find(position, &cached_length) != nullptr) return true;  // read before
        return records_.PutIfRoom(position, data, length);
      },
      &complete);
  positions_complete_ = complete;
  return status;
}

std::uint16_t RecordFile::PreloadByKey(int key) {
  // A key that allows duplicates answers with the first record of a value,
  // which only a cache holding all of them could tell.
  if ((definition_.keys[key].flags & WBT_KEY_DUPLICATES) != 0) return WBT_STATUS_SUCCESS;
  // Not cache_entry_: it holds the lookup that asked for the preload.
  std::vector<std::uint8_t> entry(cache_entry_.size());
  StoredKey value;
  bool complete = false;
  const std::uint16_t status = ReadAllRecords(
      key,
      [&](std::uint32_t position, const std::uint8_t* data, std::uint32_t length) {
        StoredKeyFromRecord(definition_, definition_.keys[key], data, &value);
        std::uint64_t hash = 0;
        const std::uint32_t size = KeyCacheEntry(key, value, entry.data(), &hash);
        std::uint32_t cached_size = 0;
        const std::uint8_t* cached = records_by_key_.Find(hash, &cached_size);
        if (cached != nullptr) {
          // Read before; or another value with the same hash, which the cache
          // cannot hold beside it.
          return cached_size >= size && std::memcmp(cached, entry.data(), size) == 0;
        }
        StoreLe32(entry.data() + size, position);
        std::memcpy(entry.data() + size + 4, data, length);
        return records_by_key_.PutIfRoom(hash, entry.data(), size + 4 + length);
      },
      &complete);
  keys_complete_[key] = complete;
  return status;
}

}  // namespace wbtrv32
