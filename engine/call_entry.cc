// The library's exported entry points.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

#include "engine/engine.h"
#include "engine/failure_cause.h"
#include "engine/wbtrv32.h"

namespace {

wbtrv32::Engine& TheEngine() {
  // Never destroyed: the exit handler below may still need it.
  static wbtrv32::Engine* engine = [] {
    auto* created = new wbtrv32::Engine;
    std::atexit([] {
      try {
        TheEngine().ReleaseAll();
      } catch (const std::exception&) {
        // At exit nobody is left to tell; SQLite's journal undoes what was
        // not committed.
      }
    });
    return created;
  }();
  return *engine;
}

}  // namespace

// A request that ran out of memory, or met any other failure the library
// raises as an exception, fails as a whole with a status: a caller written
// in C, or a program that knows nothing of the library's language, must
// never see an exception, nor be ended by one.
extern "C" uint16_t WBTRV32_CALL BTRCALL(uint16_t operation, void* position_block,
                                         void* data_buffer, uint32_t* data_length, void* key_buffer,
                                         uint8_t key_length, int8_t key_number) {
  wbtrv32::ClearFailureCause();
  try {
    return TheEngine().Call(
        {operation, position_block, data_buffer, data_length, key_buffer, key_length, key_number});
  } catch (const std::bad_alloc&) {
    wbtrv32::NoteFailureCauseIfRoom("the system gave the record manager no more memory");
    return WBT_STATUS_OUT_OF_MEMORY;
  } catch (const std::exception& failure) {
    wbtrv32::NoteFailureCauseIfRoom(failure.what());
    return WBT_STATUS_IO_ERROR;
  }
}

extern "C" uint32_t WBTRV32_CALL wbtrv32_failure_cause(char* text, uint32_t text_size) {
  const std::string& cause = wbtrv32::FailureCause();
  if (text != nullptr && text_size > 0) {
    const std::size_t size = std::min<std::size_t>(cause.size(), text_size - 1);
    std::memcpy(text, cause.data(), size);
    text[size] = '\0';
  }
  return static_cast<uint32_t>(cause.size());
}
