#include "engine/read_cache.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/byte_order.h"

namespace wbtrv32 {

ReadCache::ReadCache(const FileDefinition& definition, ReadAllRecords read_all,
                     CountRecords count_records)
    : definition_(definition),
      read_all_(std::move(read_all)),
      count_records_(std::move(count_records)) {}

void ReadCache::Prepare() {
  key_misses_.resize(definition_.keys.size());
  keys_complete_.resize(definition_.keys.size());
}

std::uint16_t ReadCache::FindAt(std::uint32_t position, RecordOut* out, bool* found) {
  *found = false;
  std::uint32_t length = 0;
  const std::uint8_t* cached = records_.Find(position, &length);
  if (cached == nullptr && ++position_misses_ == kPreloadAfterMisses) {
    if (const std::uint16_t status = PreloadByPosition(); status != WBT_STATUS_SUCCESS) {
      return status;
    }
    cached = records_.Find(position, &length);
  }
  if (cached == nullptr) return WBT_STATUS_SUCCESS;
  *found = true;
  if (length > out->capacity) return WBT_STATUS_DATA_BUFFER_TOO_SHORT;
  std::memcpy(out->buffer, cached, length);
  out->length = length;
  return WBT_STATUS_SUCCESS;
}

void ReadCache::KeepAt(std::uint32_t position, const RecordOut& record) {
  const auto* data = static_cast<const std::uint8_t*>(record.buffer);
  if (position_misses_ < kPreloadAfterMisses) {
    records_.Put(position, data, record.length);
  } else {
    records_.PutIfRoom(position, data, record.length);
  }
}

std::uint32_t ReadCache::KeyEntry(int key, const StoredKey& value, std::uint8_t* entry,
                                  std::uint64_t* hash) {
  entry[0] = static_cast<std::uint8_t>(key);
  entry[1] = value.is_integer ? 1 : 0;
  std::uint32_t size = 2;
  if (value.is_integer) {
    std::memcpy(entry + size, &value.integer, 8);
    size += 8;
  } else {
    entry[size++] = static_cast<std::uint8_t>(value.size);
    std::memcpy(entry + size, value.bytes, value.size);
    size += value.size;
  }
  // FNV-1a, 64 bits wide: two values share a hash so rarely (one chance in
  // some 10^8 in a file of 400,000) that a read-ahead, which must find room
  // for every value to answer "not found" itself, is not spoilt by it.
  *hash = 0xcbf29ce484222325ULL;
  for (std::uint32_t i = 0; i < size; ++i) *hash = (*hash ^ entry[i]) * 0x100000001b3ULL;
  return size;
}

std::uint16_t ReadCache::FindByKey(int key, const StoredKey& value, RecordOut* out, bool* found) {
  *found = false;
  // The cache's entry: the key number and the value, then the position (4
  // bytes, as every position fits) and the record.
  const std::uint8_t* entry = entry_.data();
  std::uint64_t hash = 0;
  const std::uint32_t size = KeyEntry(key, value, entry_.data(), &hash);
  const auto cached_entry = [&](std::uint32_t* cached_size) -> const std::uint8_t* {
    const std::uint8_t* cached = records_by_key_.Find(hash, cached_size);
    if (cached == nullptr || *cached_size < size + 4 || std::memcmp(cached, entry, size) != 0) {
      return nullptr;
    }
    return cached;
  };
  std::uint32_t cached_size = 0;
  const std::uint8_t* cached = cached_entry(&cached_size);
  if (cached == nullptr && ++key_misses_[key] == kPreloadAfterMisses) {
    if (const std::uint16_t status = PreloadByKey(key); status != WBT_STATUS_SUCCESS) {
      return status;
    }
    cached = cached_entry(&cached_size);
  }
  if (cached == nullptr) return WBT_STATUS_SUCCESS;
  *found = true;
  const std::uint32_t length = cached_size - size - 4;
  if (length > out->capacity) return WBT_STATUS_DATA_BUFFER_TOO_SHORT;
  out->position = LoadLe32(cached + size);
  std::memcpy(out->buffer, cached + size + 4, length);
  out->length = length;
  return WBT_STATUS_SUCCESS;
}

void ReadCache::KeepByKey(int key, const StoredKey& value, const RecordOut& record) {
  std::uint8_t* entry = entry_.data();
  std::uint64_t hash = 0;
  const std::uint32_t size = KeyEntry(key, value, entry, &hash);
  StoreLe32(entry + size, static_cast<std::uint32_t>(record.position));
  std::memcpy(entry + size + 4, record.buffer, record.length);
  if (key_misses_[key] < kPreloadAfterMisses) {
    records_by_key_.Put(hash, entry, size + 4 + record.length);
  } else {
    records_by_key_.PutIfRoom(hash, entry, size + 4 + record.length);
  }
}

std::uint16_t ReadCache::WalkAfterNotFound(int key, std::uint64_t file_bytes) {
  // A key that allows duplicates is never read ahead (see PreloadByKey).
  const bool duplicates = key >= 0 && (definition_.keys[key].flags & WBT_KEY_DUPLICATES) != 0;
  std::uint32_t& misses = key < 0 ? position_misses_ : key_misses_[key];
  // Past the count, the read-ahead has walked (or walks no more: the misses
  // that come after it never reach the count again).
  if (misses >= kPreloadAfterMisses && !duplicates) return WBT_STATUS_SUCCESS;
  if (!duplicates && file_bytes <= kCacheBytes && file_bytes <= CacheBudget::Process().left()) {
    misses = kPreloadAfterMisses;
    return key < 0 ? PreloadByPosition() : PreloadByKey(key);
  }
  bool complete = false;
  return read_all_(
      key, [](std::uint32_t, const std::uint8_t*, std::uint32_t) { return false; }, &complete);
}

void ReadCache::Clear() {
  records_.Clear();
  records_by_key_.Clear();
  positions_complete_ = false;
  std::fill(keys_complete_.begin(), keys_complete_.end(), 0);
}

std::uint16_t ReadCache::PreloadByPosition() {
  std::uint32_t count = 0;
  if (count_records_(&count) == WBT_STATUS_SUCCESS) records_.Reserve(count);
  bool complete = false;
  const std::uint16_t status = read_all_(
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

std::uint16_t ReadCache::PreloadByKey(int key) {
  // A key that allows duplicates answers with the first record of a value,
  // which only a cache holding all of them could tell.
  if ((definition_.keys[key].flags & WBT_KEY_DUPLICATES) != 0) return WBT_STATUS_SUCCESS;
  // Not entry_: it holds the lookup that asked for the preload.
  std::vector<std::uint8_t> entry(entry_.size());
  std::uint32_t count = 0;
  if (count_records_(&count) == WBT_STATUS_SUCCESS) records_by_key_.Reserve(count);
  StoredKey value;
  bool complete = false;
  const std::uint16_t status = read_all_(
      key,
      [&](std::uint32_t position, const std::uint8_t* data, std::uint32_t length) {
        StoredKeyFromRecord(definition_, definition_.keys[key], data, &value);
        std::uint64_t hash = 0;
        const std::uint32_t size = KeyEntry(key, value, entry.data(), &hash);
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
