/*
 * Walks the old note file and then the new one in physical order. It builds each note's key value
 * from its record and adds it, with its position, to the owner map, then seals the map. The new
 * file is walked only when the old one was read to its end, and Seal runs only after both. Any
 * result other than kRead clears the map.
 */
#include "repair/owner_map_read.h"

#include <cstring>

#include "engine/wbtrv32.h"
#include "repair/record_walk.h"

namespace repoint {
namespace {

// How many notes are read between two polls of the abort key.
constexpr std::uint32_t kNotesPerPoll = 4096;

// The key value of `segments` in the record of `length` bytes at `record`,
// into `key`. False when the record is too short to hold it.
bool KeyOfRecord(const std::vector<KeySegment>& segments, const unsigned char* record,
                 std::size_t length, unsigned char* key) {
  for (const KeySegment& segment : segments) {
    // Summed in size_t, so a segment's position plus length cannot wrap; segments are copied back
    // to back in the order given.
    if (std::size_t{segment.position} + segment.length > length) return false;
    std::memcpy(key, record + segment.position, segment.length);
    key += segment.length;
  }
  return true;
}

OwnerMapRead ReadNotes(FileTable& table, const GuardedCall& call, unsigned char* buffer,
                       const std::vector<KeySegment>& segments, RecordTurn& turn, int slot,
                       OwnerMap* map) {
  RecordWalk walk(table, call, slot, buffer);
  unsigned char key[kKeyBufferSize];
  std::uint32_t read = 0;
  std::int32_t status = walk.First();
  for (; status == WBT_STATUS_SUCCESS; status = walk.Next()) {
    // read is counted before the test, so the first poll comes at the 4096th note; a stop leaves a
    // partly filled map for ReadOwnerMap to clear.
    if (++read % kNotesPerPoll == 0 && turn.AbortRequested()) return OwnerMapRead::kStopped;
    // One record too short for the key gives up the whole map, and every memo record is then
    // repaired by the requests.
    if (!KeyOfRecord(segments, walk.record(), walk.length(), key)) return OwnerMapRead::kNotRead;
    const bool added = slot == kOldNoteSlot ? map->AddOld(walk.position(), key)
                                            : map->AddNew(walk.position(), key);
    if (!added) return OwnerMapRead::kNotRead;
  }
  // Only the end of the file counts as read; any other status ends the walk as not read.
  return status == WBT_STATUS_END_OF_FILE ? OwnerMapRead::kRead : OwnerMapRead::kNotRead;
}

}  // namespace

OwnerMapRead ReadOwnerMap(FileTable& table, const GuardedCall& call, unsigned char* buffer,
                          const std::vector<KeySegment>& segments, RecordTurn& turn,
                          OwnerMap* map) {
  OwnerMapRead read = ReadNotes(table, call, buffer, segments, turn, kOldNoteSlot, map);
  if (read == OwnerMapRead::kRead) {
    read = ReadNotes(table, call, buffer, segments, turn, kNewNoteSlot, map);
  }
  if (read == OwnerMapRead::kRead && !map->Seal()) read = OwnerMapRead::kNotRead;
  // kStopped and kNotRead both leave the map empty, whichever file was being walked.
  if (read != OwnerMapRead::kRead) map->Clear();
  return read;
}

}  // namespace repoint
