// Reads both note files into an owner map (repair/owner_map.h), each walked
// once in physical order.
#ifndef REPOINT_REPAIR_OWNER_MAP_READ_H_
#define REPOINT_REPAIR_OWNER_MAP_READ_H_

#include <vector>

#include "btrieve/file_table.h"
#include "btrieve/guarded_call.h"
#include "btrieve/key_definition.h"
#include "repair/owner_map.h"
#include "repair/record_turn.h"

namespace repoint {

enum class OwnerMapRead { kRead, kNotRead, kStopped };

// Walks the old and then the new note file (slots 1 and 2 of `table`) with
// `call`, which should be unreported, into `map`, taking each note's value
// on the key of `segments` from its record, read into `buffer`. Polls `turn`
// for the abort key as it goes: kStopped when the user pressed it (the
// message is written). kNotRead when a walk failed, a record cannot hold the
// key or the map is full: the map is cleared, and nothing was reported.
OwnerMapRead ReadOwnerMap(FileTable& table, const GuardedCall& call, unsigned char* buffer,
                          const std::vector<KeySegment>& segments, RecordTurn& turn, OwnerMap* map);

}  // namespace repoint

#endif  // REPOINT_REPAIR_OWNER_MAP_READ_H_
