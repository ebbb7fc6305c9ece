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
#include <cstring>
#include <functional>
#include <string>

#include "engine/byte_order.h"
#include "engine/record_file.h"
#include "engine/wbtrv32.h"

namespace wbtrv32 {

bool RecordFile::ReadAllRecords(
    const std::function<bool(std::uint32_t position, const std::uint8_t* data,
                             std::uint32_t length)>& keep) {
  if (written_ || Begin() != WBT_STATUS_SUCCESS) return false;
  Statement all;
  if (all.Prepare(db_, "SELECT pos, " + DataAndKeyColumns() + " FROM records ORDER BY pos") !=
      SQLITE_OK) {
    return false;
  }
  bool complete = true;
  int result;
  while ((result = sqlite3_step(all.get())) == SQLITE_ROW) {
    sqlite3_stmt* row = all.get();
    if (!RowIsSound(row, 1)) {
      complete = false;
      continue;
    }
    if (!keep(static_cast<std::uint32_t>(sqlite3_column_int64(row, 0)),
              static_cast<const std::uint8_t*>(sqlite3_column_blob(row, 1)),
              static_cast<std::uint32_t>(sqlite3_column_bytes(row, 1)))) {
      complete = false;
    }
  }
  return complete && result == SQLITE_DONE;
}

void RecordFile::PreloadByPosition() {
  positions_complete_ = ReadAllRecords(
      [this](std::uint32_t position, const std::uint8_t* data, std::uint32_t length) {
        std::uint32_t cached_length = 0;
        if (records_.Find(position, &cached_length) != nullptr) return true;  // read before
        return records_.PutIfRoom(position, data, length);
      });
}

void RecordFile::PreloadByKey(int key) {
  // A key that allows duplicates answers with the first record of a value,
  // which only a cache holding all of them could tell.
  if ((definition_.keys[key].flags & WBT_KEY_DUPLICATES) != 0) return;
  // Not cache_entry_: it holds the lookup that asked for the preload.
  std::vector<std::uint8_t> entry(cache_entry_.size());
  StoredKey value;
  keys_complete_[key] =
      ReadAllRecords([&](std::uint32_t position, const std::uint8_t* data, std::uint32_t length) {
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
      });
}

}  // namespace wbtrv32
