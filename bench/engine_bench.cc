// The record manager's cost per operation on a file of 1,000,000 records,
// through the call entry as a caller sees it.
//
// The file is built once (by Inserts) under $WBTRV32_BENCH_DIR, /tmp by
// default, and reused by later runs; Update and Insert change copies of it.
// A record: bytes 0-3 a pointer-like unsigned key (key 1: duplicates,
// modifiable, as a memo file's), bytes 4-7 a unique id (key 0), then text.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/wbtrv32.h"

namespace {

// The shared file's size, and the first id that BM_Insert adds beyond it.
constexpr std::uint32_t kRecords = 1'000'000;
constexpr std::uint32_t kBufferSize = WBT_MAX_RECORD_LENGTH;

// WBTRV32_BENCH_DIR, when set, chooses where the shared file and its copies go.
std::string BenchDir() {
  const char* dir = std::getenv("WBTRV32_BENCH_DIR");
  return dir != nullptr ? dir : "/tmp";
}

std::string FilePath(const char* name) { return BenchDir() + "/" + name; }

class OpenFile {
 public:
  // The path is copied into a 256-byte buffer for the call. Any failure to open ends the whole
  // benchmark process with exit code 1.
  explicit OpenFile(const std::string& path) {
    std::snprintf(name_, sizeof name_, "%s", path.c_str());
    std::uint32_t length = 0;
    const std::uint16_t status = BTRCALL(WBT_OP_OPEN, block_, nullptr, &length, name_, 255, 0);
    if (status != WBT_STATUS_SUCCESS) {
      std::fprintf(stderr, "cannot open %s: status %u\n", name_, status);
      std::exit(1);
    }
  }
  ~OpenFile() {
    std::uint32_t length = 0;
    BTRCALL(WBT_OP_CLOSE, block_, nullptr, &length, nullptr, 0, 0);
  }
  std::uint16_t Call(std::uint16_t operation, void* data, std::uint32_t* length,
                     std::int8_t key_number = 0) {
    // Every call passes the same key buffer, so a key written through key() before a call is what
    // GetEqual searches for.
    return BTRCALL(operation, block_, data, length, key_, 255, key_number);
  }
  std::uint8_t* key() { return key_; }

 private:
  std::uint8_t block_[WBT_POSITION_BLOCK_SIZE] = {};
  std::uint8_t key_[256] = {};
  char name_[256];
};

std::uint32_t MakeRecord(std::uint32_t id, std::mt19937& random, std::uint8_t* out) {
  // The pointer is a multiple of 8 from 4096 up to 4096 + 8 × 4,999,999 = 40,000,088, so
  // duplicates are possible, which key 1 allows.
  const std::uint32_t pointer = 4096 + 8 * static_cast<std::uint32_t>(random() % 5'000'000);
  std::memcpy(out, &pointer, 4);
  std::memcpy(out + 4, &id, 4);
  // The record is 40 to 159 bytes. The bytes from 8 up are letters chosen by offset, so byte 8 is
  // 'i' and byte 34 is 'i' again.
  const std::uint32_t length = 40 + random() % 120;
  for (std::uint32_t i = 8; i < length; ++i) out[i] = static_cast<std::uint8_t>('a' + i % 26);
  return length;
}

void CreateFile(const std::string& path) {
  std::uint8_t definition[8 + 16] = {};
  definition[0] = 8;      // minimum record length
  definition[4] = 2;      // keys
  definition[8 + 0] = 4;  // key 0: id, unsigned 4 bytes at 4
  definition[8 + 2] = 4;
  definition[8 + 4] = WBT_KEY_TYPE_UNSIGNED;
  definition[16 + 2] = 4;  // key 1: pointer, unsigned 4 bytes at 0
  definition[16 + 4] = WBT_KEY_TYPE_UNSIGNED;
  definition[16 + 5] = WBT_KEY_DUPLICATES | WBT_KEY_MODIFIABLE;
  char name[256];
  std::snprintf(name, sizeof name, "%s", path.c_str());
  std::uint8_t block[WBT_POSITION_BLOCK_SIZE] = {};
  std::uint32_t length = sizeof definition;
  const std::uint16_t status = BTRCALL(WBT_OP_CREATE, block, definition, &length, name, 255, 0);
  if (status != WBT_STATUS_SUCCESS) {
    std::fprintf(stderr, "cannot create %s: status %u\n", name, status);
    std::exit(1);
  }
}

// The shared file of kRecords records, built on first use.
const std::string& SharedFile() {
  static const std::string path = [] {
    const std::string file = FilePath("wbtrv32_bench_1m.dat");
    struct stat info;
    // The final name exists only after a complete build, so any file found there is reused as is.
    if (stat(file.c_str(), &info) == 0) return file;
    const std::string building = file + ".building";
    // A .building file left by an interrupted run is removed before the Create.
    unlink(building.c_str());
    CreateFile(building);
    {
      // The inner scope closes the file through OpenFile's destructor before the rename moves it
      // to the final name.
      OpenFile open(building);
      // A fixed seed makes every build insert the same records.
      std::mt19937 random(1);
      std::vector<std::uint8_t> record(kBufferSize);
      for (std::uint32_t id = 0; id < kRecords; ++id) {
        std::uint32_t length = MakeRecord(id, random, record.data());
        if (open.Call(WBT_OP_INSERT, record.data(), &length) != WBT_STATUS_SUCCESS) std::exit(1);
      }
    }
    rename(building.c_str(), file.c_str());
    return file;
  }();
  return path;
}

// A private copy of the shared file, for benchmarks that write.
std::string CopyOfSharedFile(const char* name) {
  const std::string copy = FilePath(name);
  // The copy is made by the shell's cp, and any nonzero exit ends the process.
  const std::string command = "cp '" + SharedFile() + "' '" + copy + "'";
  if (std::system(command.c_str()) != 0) std::exit(1);
  return copy;
}

std::vector<std::uint32_t> AllPositions(OpenFile& file) {
  std::vector<std::uint32_t> positions;
  std::vector<std::uint8_t> record(kBufferSize);
  std::uint32_t length = kBufferSize;
  for (std::uint16_t status = file.Call(WBT_OP_STEP_FIRST, record.data(), &length);
       status == WBT_STATUS_SUCCESS; status = file.Call(WBT_OP_STEP_NEXT, record.data(), &length)) {
    std::uint32_t position = 0;
    std::uint32_t position_length = 4;
    file.Call(WBT_OP_GET_POSITION, &position, &position_length);
    positions.push_back(position);
    // Each Step writes the record's length into length, so it is reset to the buffer size before
    // the next Step.
    length = kBufferSize;
  }
  return positions;
}

// Any status but success marks the benchmark as failed, with that status in its message.
void Check(benchmark::State& state, std::uint16_t status) {
  if (status != WBT_STATUS_SUCCESS)
    state.SkipWithError(("status " + std::to_string(status)).c_str());
}

void BM_StepNext(benchmark::State& state) {
  OpenFile file(SharedFile());
  std::vector<std::uint8_t> record(kBufferSize);
  std::uint32_t length = kBufferSize;
  file.Call(WBT_OP_STEP_FIRST, record.data(), &length);
  for (auto _ : state) {
    length = kBufferSize;
    std::uint16_t status = file.Call(WBT_OP_STEP_NEXT, record.data(), &length);
    // At end of file the walk starts again at the first record, so iterations beyond a million
    // still time steps.
    if (status == WBT_STATUS_END_OF_FILE) {
      length = kBufferSize;
      status = file.Call(WBT_OP_STEP_FIRST, record.data(), &length);
    }
    Check(state, status);
  }
}
BENCHMARK(BM_StepNext);

void BM_GetDirect(benchmark::State& state) {
  OpenFile file(SharedFile());
  // Positions are gathered before the timed loop, so only Get Direct calls are measured.
  const std::vector<std::uint32_t> positions = AllPositions(file);
  std::vector<std::uint8_t> record(kBufferSize);
  std::mt19937 random(2);
  for (auto _ : state) {
    // Get Direct takes the position in the first four bytes of the data buffer.
    std::memcpy(record.data(), &positions[random() % positions.size()], 4);
    std::uint32_t length = kBufferSize;
    Check(state, file.Call(WBT_OP_GET_DIRECT, record.data(), &length, 0));
  }
}
BENCHMARK(BM_GetDirect);

void BM_GetEqual(benchmark::State& state) {
  OpenFile file(SharedFile());
  std::vector<std::uint8_t> record(kBufferSize);
  std::mt19937 random(3);
  for (auto _ : state) {
    // Ids 0 to kRecords−1 all exist in the shared file, so every lookup on unique key 0 should
    // find its record.
    const std::uint32_t id = random() % kRecords;
    std::memcpy(file.key(), &id, 4);
    std::uint32_t length = kBufferSize;
    Check(state, file.Call(WBT_OP_GET_EQUAL, record.data(), &length, 0));
  }
}
BENCHMARK(BM_GetEqual);

void BM_GetPosition(benchmark::State& state) {
  OpenFile file(SharedFile());
  std::vector<std::uint8_t> record(kBufferSize);
  std::uint32_t length = kBufferSize;
  // One Step First sets a current record, and every iteration then asks for the position of that
  // same record.
  file.Call(WBT_OP_STEP_FIRST, record.data(), &length);
  for (auto _ : state) {
    std::uint32_t position = 0;
    length = 4;
    Check(state, file.Call(WBT_OP_GET_POSITION, &position, &length));
  }
}
BENCHMARK(BM_GetPosition);

// Step Next and an Update of the record's pointer key: the memo walk of a
// repair. The Update's own cost is this less BM_StepNext.
void BM_StepNextAndUpdate(benchmark::State& state) {
  const std::string copy = CopyOfSharedFile("wbtrv32_bench_update.dat");
  {
    OpenFile file(copy);
    std::vector<std::uint8_t> record(kBufferSize);
    std::uint32_t length = kBufferSize;
    file.Call(WBT_OP_STEP_FIRST, record.data(), &length);
    std::mt19937 random(4);
    for (auto _ : state) {
      const std::uint32_t pointer = 4096 + 8 * static_cast<std::uint32_t>(random() % 5'000'000);
      std::memcpy(record.data(), &pointer, 4);
      // The Update reuses the length that the previous Step returned, so the record keeps its size
      // and only its pointer key changes.
      Check(state, file.Call(WBT_OP_UPDATE, record.data(), &length));
      length = kBufferSize;
      std::uint16_t status = file.Call(WBT_OP_STEP_NEXT, record.data(), &length);
      if (status == WBT_STATUS_END_OF_FILE) {
        length = kBufferSize;
        status = file.Call(WBT_OP_STEP_FIRST, record.data(), &length);
      }
      Check(state, status);
    }
  }
  // The copy is unlinked after the inner scope has closed it.
  unlink(copy.c_str());
}
BENCHMARK(BM_StepNextAndUpdate);

void BM_Insert(benchmark::State& state) {
  const std::string copy = CopyOfSharedFile("wbtrv32_bench_insert.dat");
  {
    OpenFile file(copy);
    std::vector<std::uint8_t> record(kBufferSize);
    std::mt19937 random(5);
    // Ids continue from kRecords so each insert stays unique on key 0.
    std::uint32_t id = kRecords;
    for (auto _ : state) {
      std::uint32_t length = MakeRecord(id++, random, record.data());
      Check(state, file.Call(WBT_OP_INSERT, record.data(), &length));
    }
  }
  unlink(copy.c_str());
}
BENCHMARK(BM_Insert);

}  // namespace

BENCHMARK_MAIN();
