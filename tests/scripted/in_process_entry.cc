/*
 * Routes the engine's BTRCALL entry to the ScriptedRecordManager a test installs; until one is
 * installed, every call answers status 20.
 */
#include "tests/scripted/in_process_entry.h"

#include "engine/wbtrv32.h"

namespace repoint::scripted {
namespace {

// Not owned here; the test keeps the manager alive while it is installed.
ScriptedRecordManager* installed = nullptr;

}  // namespace

// Replaces any earlier manager; passing nullptr makes calls answer 20 again.
void InstallRecordManager(ScriptedRecordManager* manager) { installed = manager; }

}  // namespace repoint::scripted

extern "C" std::uint16_t WBTRV32_CALL BTRCALL(std::uint16_t operation, void* position_block,
                                              void* data_buffer, std::uint32_t* data_length,
                                              void* key_buffer, std::uint8_t key_length,
                                              std::int8_t key_number) {
  constexpr std::uint16_t kManagerNotLoaded = 20;
  // Status 20 is returned before any buffer is touched.
  if (repoint::scripted::installed == nullptr) return kManagerNotLoaded;
  return repoint::scripted::installed->Call(operation, position_block, data_buffer, data_length,
                                            key_buffer, key_length, key_number);
}
