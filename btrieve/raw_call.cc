/*
 * Passes one request straight to BTRCALL and keeps that request's failure cause.
 */
#include "btrieve/raw_call.h"

#include "btrieve/failure_cause.h"
#include "btrieve/file_table.h"
#include "engine/wbtrv32.h"

namespace repoint {

std::uint16_t RawCall(std::uint16_t operation, void* position_block, void* data_buffer,
                      std::uint16_t* data_length, void* key_buffer, std::int8_t key_number) {
  // Copied into a 32-bit local because the entry takes a uint32_t length; a length above 65535
  // left by the entry loses its high bits on the way back.
  std::uint32_t wide_length = *data_length;
  const std::uint16_t status = BTRCALL(operation, position_block, data_buffer, &wide_length,
                                       key_buffer, kKeyLength, key_number);
  // Kept right after the call, because the next BTRCALL clears the cause before it runs.
  KeepFailureCause(status);
  *data_length = static_cast<std::uint16_t>(wide_length);
  return status;
}

}  // namespace repoint
