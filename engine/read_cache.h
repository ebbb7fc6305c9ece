// The records a file only read has answered, by position (Get Direct) and by
// key value (Get Equal), and the read-ahead that fills them.
//
// A memo repair asks its note files for one record per memo, by position
// and by key, in an order that has nothing to do with theirs: each note is
// asked for many times, and the first time costs a search of SQLite's
// b-tree and a read of its page from the system (16 KiB copied for one
// record), as does every record the cache had to let go. Once a cache has
// failed kPreloadAfterMisses lookups (a reader that asks for that many
// records at random will likely ask for most), the whole file is read into
// it instead, in physical order, page after page, as far as it has room: a
// note file of 1,000,000 notes takes some 80 MiB. When every record found
// room, the cache is complete: a lookup it fails is an answer, no such
// record (which the file confirms, as for any such answer).
//
// The walk that reads the file is the file's (ReadAllRecords): it checks
// each record as any read does, and what it hands over is kept as it is.
// The owner clears the caches before any write to its file: what was read
// may no longer hold.
#ifndef REPOINT_ENGINE_READ_CACHE_H_
#define REPOINT_ENGINE_READ_CACHE_H_

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/file_definition.h"
#include "engine/key_value.h"
#include "engine/record_cache.h"
#include "engine/record_out.h"
#include "engine/wbtrv32.h"

namespace wbtrv32 {

// Takes a record of the walk below; false when it was not kept.
using KeepRecord =
    std::function<bool(std::uint32_t position, const std::uint8_t* data, std::uint32_t length)>;
// Reads every record of the file in physical order and offers each sound
// one to `keep`; `*complete` when every record was sound and kept. `key` is
// the key the records are kept by (-1: by position). Returns 0, or 2 when
// the file failed the walk's checks.
using ReadAllRecords =
    std::function<std::uint16_t(int key, const KeepRecord& keep, bool* complete)>;

// Counts the file's records. Returns a status.
using CountRecords = std::function<std::uint16_t(std::uint32_t* count)>;

class ReadCache {
 public:
  // The caches of a file defined by `definition` (which outlives them),
  // filled ahead by `read_all`, sized for the records that `count_records`
  // counts.
  ReadCache(const FileDefinition& definition, ReadAllRecords read_all, CountRecords count_records);
  ReadCache(const ReadCache&) = delete;
  ReadCache& operator=(const ReadCache&) = delete;

  // Makes room for the counts of each key of the definition, once it is
  // known.
  void Prepare();

  // Copies the record cached at `position` into `out` (its length, not its
  // position), setting `*found`. A lookup the cache fails counts towards
  // reading the file ahead. Returns 0, 22 when `out` is too short for the
  // record found, or the read-ahead's failure.
  std::uint16_t FindAt(std::uint32_t position, RecordOut* out, bool* found);
  // Whether the cache by position holds every record of the file.
  bool positions_complete() const { return positions_complete_; }
  // Keeps the record that a read at `position` found.
  void KeepAt(std::uint32_t position, const RecordOut& record);

  // Copies the record cached for `value` on `key` into `out`, its position
  // too, setting `*found`. Otherwise as FindAt.
  std::uint16_t FindByKey(int key, const StoredKey& value, RecordOut* out, bool* found);
  // Whether the cache by key holds every record of the file on `key`.
  bool key_complete(int key) const { return keys_complete_[key] != 0; }
  // Keeps the record that a lookup of `value` on `key` found.
  void KeepByKey(int key, const StoredKey& value, const RecordOut& record);

  // Walks the file in physical order, as the read-ahead does, for a lookup
  // on `key` (-1: by position) that found nothing: the walk checks the
  // table against the index that the lookup searched. Where the cache and
  // the process's budget have room for `file_bytes` (the file's size, which
  // its records do not exceed) the walk is the read-ahead and fills the
  // cache; otherwise it keeps nothing, so that the caches fill in the order
  // that the lookups which miss them ask. Nothing is walked where the
  // read-ahead walked before. Returns the walk's status.
  std::uint16_t WalkAfterNotFound(int key, std::uint64_t file_bytes);

  // Forgets every record: the file is about to change.
  void Clear();

 private:
  // Each cache within kCacheBytes, and with every other file's within the
  // process's budget (cache_budget.h): room for the note files of a repair
  // of 10,000,000 memos (1,000,000 notes). A file only written never fills
  // them.
  // A 32-bit process, whose address space each cache's arena is reserved
  // in whole, takes a quarter of that.
  static constexpr std::size_t kCacheBytes = std::size_t{sizeof(void*) == 4 ? 32 : 128} << 20;
  // Once read ahead, a cache keeps a record read only where there is room:
  // it holds what the read-ahead put there.
  static constexpr std::uint32_t kPreloadAfterMisses = 1024;
  // The largest entry of the cache by key: the key number, the value, the
  // position and the record.
  static constexpr std::size_t kMaxKeyEntry = 4 + WBT_MAX_KEY_LENGTH + 8 + WBT_MAX_RECORD_LENGTH;

  // The entry of the cache by key for `value` on `key` (the key number and
  // the value) in `entry`, and its hash in `hash`. Returns its size.
  static std::uint32_t KeyEntry(int key, const StoredKey& value, std::uint8_t* entry,
                                std::uint64_t* hash);
  // The read-ahead. Returns the walk's status.
  std::uint16_t PreloadByPosition();
  std::uint16_t PreloadByKey(int key);

  const FileDefinition& definition_;
  ReadAllRecords read_all_;
  CountRecords count_records_;
  RecordCache records_{kCacheBytes};
  RecordCache records_by_key_{kCacheBytes};
  // Lookups the caches failed, and whether a cache holds every record.
  std::uint32_t position_misses_ = 0;
  bool positions_complete_ = false;
  std::vector<std::uint32_t> key_misses_;
  std::vector<char> keys_complete_;
  std::vector<std::uint8_t> entry_ = std::vector<std::uint8_t>(kMaxKeyEntry);
};

}  // namespace wbtrv32

#endif  // REPOINT_ENGINE_READ_CACHE_H_
