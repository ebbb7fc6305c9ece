// A power loss at any moment of a memo repair: whatever the disk held when
// the power went, every file opens sound and every pointer is old or new.
//
// A power loss keeps of each file what was last synced, and drops every
// write after it. This test runs the writer over an SQLite VFS of its own,
// registered as the default for this process (the record manager's SQLite is
// this process's), which passes every call on to the real one and, at every
// sync of any file, copies the synced file's bytes as its durable image, then
// writes the durable images of all files to a directory of their own: the
// disk as a power loss at that instant would leave it. Each is then opened
// with the real VFS and checked.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "engine/test_records.h"
#include "engine/test_support.h"
#include "engine/wbtrv32.h"

namespace wbtrv32_test {
namespace {

namespace fs = std::filesystem;

// The disk as synced: each file's bytes at its last sync, by path.
struct DurableDisk {
  sqlite3_vfs* real = nullptr;
  std::map<std::string, std::string> images;
  std::string snapshot_root;  // where each power loss's disk is written
  int snapshots = 0;
};
DurableDisk disk;

struct TrackedFile {
  sqlite3_file base;
  std::string* path;  // owned; nullptr for a file of SQLite's own (a sort's)
  sqlite3_file* real;
};

sqlite3_file* Real(sqlite3_file* file) { return reinterpret_cast<TrackedFile*>(file)->real; }

std::string ReadWhole(sqlite3_file* real) {
  sqlite3_int64 size = 0;
  real->pMethods->xFileSize(real, &size);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  if (size > 0) real->pMethods->xRead(real, bytes.data(), static_cast<int>(size), 0);
  return bytes;
}

void WriteSnapshot() {
  const fs::path directory = fs::path(disk.snapshot_root) / std::to_string(disk.snapshots++);
  fs::create_directories(directory);
  for (const auto& [path, bytes] : disk.images) {
    std::ofstream out(directory / fs::path(path).filename(), std::ios::binary);
    out << bytes;
  }
}

int Close(sqlite3_file* file) {
  auto* tracked = reinterpret_cast<TrackedFile*>(file);
  const int result = tracked->real->pMethods->xClose(tracked->real);
  sqlite3_free(tracked->real);
  delete tracked->path;
  return result;
}
int Read(sqlite3_file* file, void* out, int amount, sqlite3_int64 offset) {
  return Real(file)->pMethods->xRead(Real(file), out, amount, offset);
}
int Write(sqlite3_file* file, const void* in, int amount, sqlite3_int64 offset) {
  return Real(file)->pMethods->xWrite(Real(file), in, amount, offset);
}
int Truncate(sqlite3_file* file, sqlite3_int64 size) {
  return Real(file)->pMethods->xTruncate(Real(file), size);
}
int Sync(sqlite3_file* file, int flags) {
  auto* tracked = reinterpret_cast<TrackedFile*>(file);
  const int result = tracked->real->pMethods->xSync(tracked->real, flags);
  if (result == SQLITE_OK && tracked->path != nullptr) {
    disk.images[*tracked->path] = ReadWhole(tracked->real);
    if (!disk.snapshot_root.empty()) WriteSnapshot();
  }
  return result;
}
int FileSize(sqlite3_file* file, sqlite3_int64* size) {
  return Real(file)->pMethods->xFileSize(Real(file), size);
}
int Lock(sqlite3_file* file, int level) { return Real(file)->pMethods->xLock(Real(file), level); }
int Unlock(sqlite3_file* file, int level) {
  return Real(file)->pMethods->xUnlock(Real(file), level);
}
int CheckReservedLock(sqlite3_file* file, int* out) {
  return Real(file)->pMethods->xCheckReservedLock(Real(file), out);
}
int FileControl(sqlite3_file* file, int op, void* argument) {
  return Real(file)->pMethods->xFileControl(Real(file), op, argument);
}
int SectorSize(sqlite3_file* file) { return Real(file)->pMethods->xSectorSize(Real(file)); }
int DeviceCharacteristics(sqlite3_file* file) {
  return Real(file)->pMethods->xDeviceCharacteristics(Real(file));
}

sqlite3_io_methods Methods() {
  sqlite3_io_methods methods{};
  methods.iVersion = 1;
  methods.xClose = Close;
  methods.xRead = Read;
  methods.xWrite = Write;
  methods.xTruncate = Truncate;
  methods.xSync = Sync;
  methods.xFileSize = FileSize;
  methods.xLock = Lock;
  methods.xUnlock = Unlock;
  methods.xCheckReservedLock = CheckReservedLock;
  methods.xFileControl = FileControl;
  methods.xSectorSize = SectorSize;
  methods.xDeviceCharacteristics = DeviceCharacteristics;
  return methods;
}
const sqlite3_io_methods kMethods = Methods();

int Open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* out_flags) {
  auto* tracked = reinterpret_cast<TrackedFile*>(file);
  tracked->base.pMethods = nullptr;
  tracked->real = static_cast<sqlite3_file*>(sqlite3_malloc(disk.real->szOsFile));
  if (tracked->real == nullptr) return SQLITE_NOMEM;
  std::memset(tracked->real, 0, disk.real->szOsFile);
  const int result = disk.real->xOpen(disk.real, name, tracked->real, flags, out_flags);
  if (result != SQLITE_OK) {
    if (tracked->real->pMethods != nullptr) tracked->real->pMethods->xClose(tracked->real);
    sqlite3_free(tracked->real);
    return result;
  }
  tracked->path = nullptr;
  if (name != nullptr && (flags & (SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_MAIN_JOURNAL)) != 0) {
    tracked->path = new std::string(name);
    // Before the power losses begin, what stands on the disk counts as
    // synced.
    if (disk.snapshot_root.empty() || !disk.images.count(*tracked->path)) {
      disk.images[*tracked->path] = ReadWhole(tracked->real);
    }
  }
  tracked->base.pMethods = &kMethods;
  return SQLITE_OK;
}
int Delete(sqlite3_vfs*, const char* name, int sync_directory) {
  if (name != nullptr) disk.images.erase(name);
  return disk.real->xDelete(disk.real, name, sync_directory);
}
int Access(sqlite3_vfs*, const char* name, int flags, int* out) {
  return disk.real->xAccess(disk.real, name, flags, out);
}
int FullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
  return disk.real->xFullPathname(disk.real, name, size, out);
}
int Randomness(sqlite3_vfs*, int size, char* out) {
  return disk.real->xRandomness(disk.real, size, out);
}
int Sleep(sqlite3_vfs*, int microseconds) { return disk.real->xSleep(disk.real, microseconds); }
int CurrentTime(sqlite3_vfs*, double* out) { return disk.real->xCurrentTime(disk.real, out); }
int GetLastError(sqlite3_vfs*, int size, char* out) {
  return disk.real->xGetLastError(disk.real, size, out);
}

sqlite3_vfs TrackingVfs() {
  sqlite3_vfs vfs{};
  vfs.iVersion = 1;
  vfs.szOsFile = static_cast<int>(sizeof(TrackedFile));
  vfs.mxPathname = 1024;
  vfs.zName = "durable-images";
  vfs.xOpen = Open;
  vfs.xDelete = Delete;
  vfs.xAccess = Access;
  vfs.xFullPathname = FullPathname;
  vfs.xRandomness = Randomness;
  vfs.xSleep = Sleep;
  vfs.xCurrentTime = CurrentTime;
  vfs.xGetLastError = GetLastError;
  return vfs;
}
sqlite3_vfs tracking_vfs = TrackingVfs();

class PowerLossTest : public ::testing::Test {
 protected:
  void SetUp() override {
    disk.real = sqlite3_vfs_find(nullptr);
    tracking_vfs.mxPathname = disk.real->mxPathname;
    ASSERT_EQ(sqlite3_vfs_register(&tracking_vfs, 1), SQLITE_OK);
  }
  void TearDown() override {
    sqlite3_vfs_register(disk.real, 1);
    sqlite3_vfs_unregister(&tracking_vfs);
    disk = DurableDisk();
  }
};

// A repair of 6,000 memos (past the 4,096 writes that set its index aside)
// committed every 200 ms, in runs paused 10 ms after every 500 records: a
// power loss at every sync of the file or its journal, before, among and
// after its commits.
TEST_F(PowerLossTest, AtEverySyncOfARepairEveryFileOpensSoundWithEveryPointerOldOrNew) {
  ScratchDir dir;
  const std::string path = dir.File("repaired.dat");
  constexpr std::uint32_t kRecords = 6000;
  ASSERT_EQ(CreateFile(path, RepairedDefinition()), WBT_STATUS_SUCCESS);
  {
    Block block;
    ASSERT_EQ(block.Open(path), WBT_STATUS_SUCCESS);
    for (std::uint32_t id = 0; id < kRecords; ++id) {
      ASSERT_EQ(block.Insert(RepairedRecord(id, RepairedPointer(id, 0))), WBT_STATUS_SUCCESS);
    }
  }
  SetEnvironment("WBTRV32_COMMIT_SECONDS", "0.2");
  disk.snapshot_root = dir.File("power-lost");
  {
    Block block;
    ASSERT_EQ(block.Open(path), WBT_STATUS_SUCCESS);
    std::uint32_t id = 0;
    for (std::uint16_t status = block.Get(WBT_OP_STEP_FIRST); status == WBT_STATUS_SUCCESS;
         status = block.Get(WBT_OP_STEP_NEXT), ++id) {
      ASSERT_EQ(block.Update(RepairedRecord(id, RepairedPointer(id, 1))), WBT_STATUS_SUCCESS);
      if (id % 500 == 499) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(id, kRecords);
  }
  disk.snapshot_root.clear();
  SetEnvironment("WBTRV32_COMMIT_SECONDS", nullptr);
  sqlite3_vfs_register(disk.real, 1);
  ASSERT_GT(disk.snapshots, 4) << "too few syncs to stand for a run";

  int with_journal = 0, with_new_pointers = 0;
  for (int snapshot = 0; snapshot < disk.snapshots; ++snapshot) {
    SCOPED_TRACE("power lost at sync " + std::to_string(snapshot + 1));
    const std::string lost = dir.File("power-lost/" + std::to_string(snapshot) + "/repaired.dat");
    std::ifstream journal(lost + "-journal", std::ios::binary);
    with_journal += journal && journal.get() > 0 ? 1 : 0;
    {
      Block writer;  // rolls back what the journal undoes, builds what was set aside
      ASSERT_EQ(writer.Open(lost), WBT_STATUS_SUCCESS);
      ASSERT_EQ(writer.Close(), WBT_STATUS_SUCCESS);
    }
    char report[512] = {};
    ASSERT_EQ(wbtrv32_check_file(lost.c_str(), report, sizeof report), WBT_STATUS_SUCCESS)
        << report;
    Block reader;
    ASSERT_EQ(reader.Open(lost, WBT_OPEN_READ_ONLY), WBT_STATUS_SUCCESS);
    std::uint32_t id = 0, fresh = 0;
    for (std::uint16_t status = reader.Get(WBT_OP_STEP_FIRST); status != WBT_STATUS_END_OF_FILE;
         status = reader.Get(WBT_OP_STEP_NEXT), ++id) {
      ASSERT_EQ(status, WBT_STATUS_SUCCESS);
      ASSERT_LT(id, kRecords);
      const bool is_new = reader.Record() == RepairedRecord(id, RepairedPointer(id, 1));
      ASSERT_TRUE(is_new || reader.Record() == RepairedRecord(id, RepairedPointer(id, 0)))
          << "record " << id << " is neither old nor new";
      fresh += is_new ? 1 : 0;
    }
    ASSERT_EQ(id, kRecords);
    with_new_pointers += fresh > 0 ? 1 : 0;
  }
  EXPECT_GT(with_journal, 0) << "no power loss fell inside a transaction";
  EXPECT_GT(with_new_pointers, 0) << "no power loss fell after a commit";
}

}  // namespace
}  // namespace wbtrv32_test
