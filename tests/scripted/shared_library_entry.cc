// libwbtrv32.so in the engine's place: the model is built at the first
// request from the script file named by REPOINT_SCRIPT.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include "engine/wbtrv32.h"
#include "tests/scripted/scripted_record_manager.h"

namespace {

// Builds the model once, at the first request, from the whole text of the file named by
// REPOINT_SCRIPT. Later calls reuse it, and the language runs the initialization of a
// function-local static only once, even when several threads call at once.
repoint::scripted::ScriptedRecordManager& Manager() {
  static const std::unique_ptr<repoint::scripted::ScriptedRecordManager> manager = [] {
    const char* path = std::getenv("REPOINT_SCRIPT");
    // An unset variable becomes an empty path, which cannot be opened, so both cases end in the
    // same abort.
    std::ifstream file(path == nullptr ? "" : path);
    if (!file) {
      std::fprintf(stderr, "scripted record manager: cannot read REPOINT_SCRIPT\n");
      std::abort();
    }
    std::ostringstream script;
    script << file.rdbuf();
    std::string error;
    auto model = std::make_unique<repoint::scripted::ScriptedRecordManager>(script.str(), &error);
    // Any text left in error after construction counts as a failed script, and the process stops
    // instead of answering requests.
    if (!error.empty()) {
      std::fprintf(stderr, "scripted record manager: %s\n", error.c_str());
      std::abort();
    }
    return model;
  }();
  return *manager;
}

}  // namespace

// Each request goes, with its arguments unchanged, to the scripted model instead of an engine.
extern "C" WBTRV32_API std::uint16_t WBTRV32_CALL BTRCALL(std::uint16_t operation,
                                                          void* position_block, void* data_buffer,
                                                          std::uint32_t* data_length,
                                                          void* key_buffer, std::uint8_t key_length,
                                                          std::int8_t key_number) {
  return Manager().Call(operation, position_block, data_buffer, data_length, key_buffer, key_length,
                        key_number);
}
