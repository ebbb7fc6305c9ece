// Fuzz target: the record manager over a mutated file. The input is the
// whole file; it is opened, walked in physical order and on every key, read
// by key value and by position, written, Stat'ed, checked and closed. Any
// status is an answer; a crash, a hang or a sanitizer report is a finding.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/wbtrv32.h"

namespace {

// In memory where the system offers it: every input is written, synced and
// read back, and the disk would set the pace. Removed at exit.
class ScratchFile {
 public:
  ScratchFile() {
    directory_ = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    directory_ += "/engine-fuzz-XXXXXX";
    if (mkdtemp(directory_.data()) == nullptr) std::abort();
    path_ = directory_ + "/fuzzed.dat";
  }
  ~ScratchFile() {
    unlink(path_.c_str());
    unlink((path_ + "-journal").c_str());
    rmdir(directory_.c_str());
  }
  const std::string& path() const { return path_; }

 private:
  std::string directory_, path_;
};

const std::string& FilePath() {
  static const ScratchFile file;
  return file.path();
}

struct Request {
  std::uint8_t position_block[WBT_POSITION_BLOCK_SIZE] = {};
  std::vector<std::uint8_t> data = std::vector<std::uint8_t>(WBT_MAX_RECORD_LENGTH);
  std::uint8_t key[256] = {};
  std::uint32_t length = 0;

  std::uint16_t operator()(std::uint16_t operation, std::int8_t key_number,
                           std::uint32_t data_length = WBT_MAX_RECORD_LENGTH) {
    length = data_length;
    return BTRCALL(operation, position_block, data.data(), &length, key, 255, key_number);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::string& path = FilePath();
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return 0;
  std::fwrite(bytes, 1, size, file);
  std::fclose(file);

  Request block;
  std::snprintf(reinterpret_cast<char*>(block.key), sizeof block.key, "%s", path.c_str());
  if (block(WBT_OP_OPEN, WBT_OPEN_NORMAL, 0) == WBT_STATUS_SUCCESS) {
    int keys = 0;
    if (block(WBT_OP_STAT, -1, WBT_STAT_BUFFER_SIZE) == WBT_STATUS_SUCCESS) keys = block.data[4];
    std::vector<std::uint32_t> positions;
    for (std::uint16_t status = block(WBT_OP_STEP_FIRST, 0);
         status == WBT_STATUS_SUCCESS && positions.size() < 300;
         status = block(WBT_OP_STEP_NEXT, 0)) {
      if (block(WBT_OP_GET_POSITION, 0, 4) == WBT_STATUS_SUCCESS) {
        positions.push_back(block.data[0] | block.data[1] << 8 | block.data[2] << 16 |
                            static_cast<std::uint32_t>(block.data[3]) << 24);
      }
    }
    for (int key = 0; key < keys && key < 4; ++key) {
      std::uint16_t status = block(WBT_OP_GET_FIRST, static_cast<std::int8_t>(key));
      for (int i = 0; status == WBT_STATUS_SUCCESS && i < 100; ++i) {
        status = block(WBT_OP_GET_NEXT, static_cast<std::int8_t>(key));
      }
      // The key buffer holds the last value read: look it up again.
      block(WBT_OP_GET_EQUAL, static_cast<std::int8_t>(key));
    }
    positions.push_back(4096);
    positions.push_back(0xFFFFFFFF);
    for (const std::uint32_t position : positions) {
      std::memcpy(block.data.data(), &position, 4);
      if (block(WBT_OP_GET_DIRECT, 0) == WBT_STATUS_SUCCESS) {
        block(WBT_OP_UPDATE, 0, block.length);
        block(WBT_OP_DELETE, 0);
      }
    }
    std::memset(block.data.data(), 'x', 64);
    block(WBT_OP_INSERT, 0, 64);
    block(WBT_OP_CLOSE, 0);
  }
  block(WBT_OP_RESET, 0, 0);
  char report[256];
  wbtrv32_check_file(path.c_str(), report, sizeof report);
  unlink(path.c_str());
  return 0;
}
