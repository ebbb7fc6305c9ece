// What identifies a note file in a journal: its record count and a digest
// of every record's position and bytes, in physical order. A note file
// changed in any record, or another file, gives another digest.
#ifndef REPOINT_REPAIR_FILE_IDENTITY_H_
#define REPOINT_REPAIR_FILE_IDENTITY_H_

#include <cstdint>

#include "btrieve/file_table.h"
#include "btrieve/guarded_call.h"
#include "repair/journal_file.h"

namespace repoint {

// Walks the note file open in `slot`, reading into `buffer`
// (kRecordBufferSize bytes), and fills `identity`'s name, size, record
// count and digest. Returns 0, or the status of the step that failed.
std::int32_t IdentifyNoteFile(FileTable& table, const GuardedCall& call, int slot, const char* name,
                              unsigned char* buffer, FileIdentity* identity);

}  // namespace repoint

#endif  // REPOINT_REPAIR_FILE_IDENTITY_H_
