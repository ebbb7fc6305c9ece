/*
 * Finds the owners of a batch of memo records read ahead, in two sorted sweeps. The first runs by
 * old pointer, read as a little-endian position, and makes a Get Direct on the old note file. Each
 * owner's key value is copied out of the key buffer that request leaves. The second runs by that
 * value made byte-comparable, with Get Equal and Get Position on the new note file. Reserve sizes
 * every vector once before any Add, and Clear empties the batch for the next fill while keeping
 * its capacity.
 */
#include "repair/lookup_batch.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <numeric>

#include "engine/byte_order.h"
#include "engine/wbtrv32.h"
#include "repair/journal_file.h"

namespace repoint {
namespace {

bool IsInteger(const KeySegment& segment) {
  // Only integer keys of 1, 2, 4 or 8 bytes are byte-reversed for sorting; any other segment is
  // compared as stored.
  return (segment.type == WBT_KEY_TYPE_SIGNED || segment.type == WBT_KEY_TYPE_UNSIGNED) &&
         (segment.length == 1 || segment.length == 2 || segment.length == 4 || segment.length == 8);
}

}  // namespace

std::size_t LookupBatch::KeyLength(const std::vector<KeySegment>& segments) {
  std::size_t length = 0;
  for (const KeySegment& segment : segments) length += segment.length;
  return length;
}

bool LookupBatch::Fits(const std::vector<KeySegment>& segments) {
  const std::size_t length = KeyLength(segments);
  // A key of no segments, or one longer than the key buffer, cannot carry values from one note
  // file to the other.
  return length > 0 && length <= kKeyBufferSize;
}

// When no limit is given, each record is charged one Memo, two key copies (raw and sortable) and
// one order_ entry against kMaxBytes.
LookupBatch::LookupBatch(const std::vector<KeySegment>& segments, bool keep_records,
                         std::size_t max_records)
    : segments_(segments),
      key_length_(KeyLength(segments)),
      keep_records_(keep_records),
      max_records_(max_records != 0
                       ? max_records
                       : kMaxBytes / (sizeof(Memo) + 2 * key_length_ + sizeof(std::uint32_t))) {}

bool LookupBatch::Reserve() {
  try {
    memos_.reserve(max_records_);
    // These are resized, not reserved, because LookUpOwners writes each record's key at its own
    // index rather than appending.
    keys_.resize(max_records_ * key_length_);
    sortable_keys_.resize(max_records_ * key_length_);
    order_.reserve(max_records_);
    // The record that passes the limit goes in whole.
    if (keep_records_) records_.reserve(kMaxRecordBytes + kRecordBufferSize);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void LookupBatch::Clear() {
  memos_.clear();
  records_.clear();
}

void LookupBatch::Add(const unsigned char* record, std::uint16_t length, std::uint32_t position) {
  Memo memo;
  memo.ahead = {position, length, TailDigest(record, length)};
  std::memcpy(memo.old_pointer, record, sizeof memo.old_pointer);
  if (keep_records_) {
    memo.record_offset = records_.size();
    records_.insert(records_.end(), record, record + length);
  }
  memos_.push_back(memo);
}

bool LookupBatch::full() const {
  // Kept bytes may pass kMaxRecordBytes by one whole record, which is why Reserve adds a record
  // buffer's worth.
  return memos_.size() >= max_records_ || records_.size() >= kMaxRecordBytes;
}

void LookupBatch::Restore(std::size_t index, unsigned char* record_buffer) const {
  const Memo& memo = memos_[index];
  if (keep_records_) {
    std::memcpy(record_buffer, records_.data() + memo.record_offset, memo.ahead.length);
  } else {
    std::memcpy(record_buffer, memo.old_pointer, sizeof memo.old_pointer);
  }
}

void LookupBatch::SortableKey(const unsigned char* key, unsigned char* sortable) const {
  for (const KeySegment& segment : segments_) {
    if (IsInteger(segment)) {
      // Example: an unsigned 2-byte 0x0102 is stored 02 01 and sorts as 01 02. A signed 1-byte -1
      // (FF) becomes 7F and 0 becomes 80, so -1 sorts first.
      std::reverse_copy(key, key + segment.length, sortable);
      if (segment.type == WBT_KEY_TYPE_SIGNED) sortable[0] ^= 0x80;
    } else {
      std::memcpy(sortable, key, segment.length);
    }
    key += segment.length;
    sortable += segment.length;
  }
}

void LookupBatch::LookUpOwners(NoteLookups& lookups, FileTable& table, RecordTurn& turn) {
  order_.resize(memos_.size());
  std::iota(order_.begin(), order_.end(), 0);
  // Positions read little-endian compare in the file's order.
  std::sort(order_.begin(), order_.end(), [this](std::uint32_t a, std::uint32_t b) {
    return wbtrv32::LoadLe32(memos_[a].old_pointer) < wbtrv32::LoadLe32(memos_[b].old_pointer);
  });
  const auto key_waits = [&turn](std::size_t done) {
    // This polls on every kKeyPollRecords-th step (done 255, 511, …), not on each record.
    return done % kKeyPollRecords == kKeyPollRecords - 1 && turn.KeyWaiting();
  };
  std::size_t owners = 0;
  for (std::size_t done = 0; done < order_.size(); ++done) {
    // Returning early leaves every later record with found false, so new_pointer gives null and
    // the pass decides it alone.
    if (key_waits(done)) return;
    const std::uint32_t index = order_[done];
    // When the Get Direct fails, the record keeps found false and drops out of the second sweep.
    if (!lookups.RecordAt(kOldNoteSlot, memos_[index].old_pointer)) continue;
    unsigned char* const key = keys_.data() + index * key_length_;
    std::memcpy(key, table.key_buffer, key_length_);
    SortableKey(key, sortable_keys_.data() + index * key_length_);
    // Only records with an owner go on; order_ is overwritten behind the
    // loop's reading.
    order_[owners++] = index;
  }
  order_.resize(owners);
  std::sort(order_.begin(), order_.end(), [this](std::uint32_t a, std::uint32_t b) {
    return std::memcmp(sortable_keys_.data() + a * key_length_,
                       sortable_keys_.data() + b * key_length_, key_length_) < 0;
  });
  for (std::size_t done = 0; done < order_.size(); ++done) {
    if (key_waits(done)) return;
    const std::uint32_t index = order_[done];
    Memo& memo = memos_[index];
    std::memcpy(table.key_buffer, keys_.data() + index * key_length_, key_length_);
    // A record is found only when Get Equal and then Get Position both succeed.
    memo.found = lookups.LookUp(kNewNoteSlot, WBT_OP_GET_EQUAL) == WBT_STATUS_SUCCESS &&
                 lookups.Position(kNewNoteSlot, memo.new_pointer) == WBT_STATUS_SUCCESS;
  }
}

}  // namespace repoint
