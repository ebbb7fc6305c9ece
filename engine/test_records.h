// The records that engine_test_process writes and the kill loop checks.
#ifndef REPOINT_ENGINE_TEST_RECORDS_H_
#define REPOINT_ENGINE_TEST_RECORDS_H_

#include <cstdint>
#include <string>

#include "engine/test_support.h"
#include "engine/wbtrv32.h"

namespace wbtrv32_test {

// Key 0: the record's number, bytes 0-3, unique.
inline std::vector<std::uint8_t> WrittenDefinition() {
  return Definition(5, {{{0, 4, WBT_KEY_TYPE_UNSIGNED}}});
}

// Record `id` as inserted (rewritten = false) and as rewritten: its length
// and every byte follow from the two, so a torn record cannot pass.
inline std::string WrittenRecord(std::uint32_t id, bool rewritten) {
  const std::size_t length = 5 + (id * 7919u) % 400 + (rewritten ? 3 : 0);
  std::string record = Le32(id) + (rewritten ? "B" : "A");
  for (std::size_t i = record.size(); i < length; ++i) {
    record.push_back(static_cast<char>((id + i * (rewritten ? 5 : 3)) & 0xFF));
  }
  return record;
}

// A memo-like file: key 0 a pointer on bytes 0-3, duplicates allowed and
// modifiable, then the record's number (bytes 4-7) and a pattern, 200 bytes
// in all.
inline std::vector<std::uint8_t> RepairedDefinition() {
  return Definition(8, {{{0, 4, WBT_KEY_TYPE_UNSIGNED, WBT_KEY_DUPLICATES | WBT_KEY_MODIFIABLE}}});
}

// Record `id`'s pointer after the repair of `generation` (0: as inserted):
// from one generation to the next the pointers move at random in the key's
// order, as a memo repair moves them.
inline std::uint32_t RepairedPointer(std::uint32_t id, std::uint32_t generation) {
  return (id * 2654435761u) ^ (generation * 0x9E3779B9u);
}

inline std::string RepairedRecord(std::uint32_t id, std::uint32_t pointer) {
  std::string record = Le32(pointer) + Le32(id);
  for (std::size_t i = record.size(); i < 200; ++i) {
    record.push_back(static_cast<char>((id + i) & 0xFF));
  }
  return record;
}

}  // namespace wbtrv32_test

#endif  // REPOINT_ENGINE_TEST_RECORDS_H_
