/*
 * Identifies a note file by walking its records in physical order and feeding each one's position,
 * length and bytes into a single FNV-1a digest, kept with the name, size and record count.
 */
#include "repair/file_identity.h"

#include "engine/byte_order.h"
#include "engine/wbtrv32.h"
#include "platform/durable_file.h"
#include "repair/record_walk.h"

namespace repoint {

std::int32_t IdentifyNoteFile(FileTable& table, const GuardedCall& call, int slot, const char* name,
                              unsigned char* buffer, FileIdentity* identity) {
  RecordWalk walk(table, call, slot, buffer);
  Digest digest;
  std::uint32_t records = 0;
  std::int32_t status = walk.First();
  for (; status == WBT_STATUS_SUCCESS; status = walk.Next()) {
    const std::uint32_t position = walk.position();
    const std::uint16_t length = walk.length();
    // Position and length go in ahead of the bytes, so the same bytes at another position, or cut
    // at another length, give another digest.
    unsigned char head[6];
    wbtrv32::StoreLe32(head, position);
    wbtrv32::StoreLe16(head + 4, length);
    digest.Add(head, sizeof head);
    digest.Add(buffer, length);
    ++records;
  }
  // The identity is filled only after a walk that reached the end of the file; any other status
  // leaves it untouched.
  if (status != WBT_STATUS_END_OF_FILE) return status;
  identity->name = name;
  identity->size = FileSize(name);
  identity->records = records;
  identity->digest = digest.value();
  return WBT_STATUS_SUCCESS;
}

}  // namespace repoint
