// A second process for the record manager's tests (engine_test_process):
//   write FILE        inserts records 0, 1, 2, ... and rewrites each at once,
//                     until it is killed (see WrittenRecord); prints
//                     "writing" once its first record is written, and
//                     "committed" once it has written for longer than the
//                     commit window, so that a commit was made
//   repair FILE GEN [MS]
//                     walks FILE (see RepairedRecord) in physical order and
//                     gives every record its pointer of generation GEN,
//                     pausing MS milliseconds after every 1,000 records;
//                     exits when done
//   stop-repaired FILE GEN
//                     repairs as repair does, without closing FILE: waits
//                     until its transaction is committed at the commit
//                     window's longest age (WBTRV32_COMMIT_SECONDS, 0.2 here),
//                     with the index it set aside, prints "committed" and
//                     waits to be killed
//   hold FILE MODE    opens FILE with MODE (0 or -2), prints "open STATUS",
//                     and holds it until its standard input ends
//   read FILE         opens FILE, reads every record, tries an Insert, and
//                     prints "records COUNT read STATUS insert STATUS"
//   interrupt FILE    inserts records of the longest length into FILE (a
//                     file of WrittenDefinition) until a transaction of the record
//                     manager has written pages of the file, prints
//                     "interrupted" and waits to be killed: the file is left
//                     with its journal to roll back
//   interrupt-sql FILE the same through SQLite itself, as an SQL program
//                     would, with a one-page cache so that its writes reach
//                     the file: a journal that carries no mark
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "engine/test_records.h"
#include "engine/test_support.h"
#include "engine/wbtrv32.h"

namespace wbtrv32_test {
namespace {

// Prints `line` at once, for the test that waits on it.
void Tell(const char* line) {
  std::printf("%s\n", line);
  std::fflush(stdout);
}

int Write(const std::string& path) {
  Block block;
  if (block.Open(path) != WBT_STATUS_SUCCESS) return 1;
  block.length = WBT_STAT_BUFFER_SIZE;
  if (block.Call(WBT_OP_STAT, -1) != WBT_STATUS_SUCCESS) return 1;
  std::uint32_t next = 0;
  std::memcpy(&next, block.data.data() + 6, 4);
  // Records 0 to next - 1 are there; finish the last one's rewrite if a kill
  // came between its Insert and its Update.
  if (next > 0 && block.GetEqual(Le32(next - 1), 0) == WBT_STATUS_SUCCESS &&
      block.Record() == WrittenRecord(next - 1, false) &&
      block.Update(WrittenRecord(next - 1, true)) != WBT_STATUS_SUCCESS) {
    return 1;
  }
  // Every call weighs the commit first: the first call after the window's
  // 200 ms commits. Twice that, by this process's own clock, however slowly
  // the machine runs it.
  const auto committed_by = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
  bool told_committed = false;
  for (std::uint32_t id = next;; ++id) {
    if (block.Insert(WrittenRecord(id, false)) != WBT_STATUS_SUCCESS) return 1;
    if (block.Update(WrittenRecord(id, true)) != WBT_STATUS_SUCCESS) return 1;
    if (id == next) Tell("writing");
    if (!told_committed && std::chrono::steady_clock::now() > committed_by) {
      told_committed = true;
      Tell("committed");
    }
  }
}

// Gives every record of `block`'s file its pointer of `generation`.
bool RepairAll(Block& block, std::uint32_t generation, int pause_ms = 0) {
  std::uint32_t walked = 0;
  for (std::uint16_t status = block.Get(WBT_OP_STEP_FIRST); status != WBT_STATUS_END_OF_FILE;
       status = block.Get(WBT_OP_STEP_NEXT)) {
    if (++walked % 1000 == 0 && pause_ms > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
    }
    if (status != WBT_STATUS_SUCCESS || block.length < 8) return false;
    std::uint32_t id = 0;
    std::memcpy(&id, block.data.data() + 4, 4);
    if (block.Update(RepairedRecord(id, RepairedPointer(id, generation))) != WBT_STATUS_SUCCESS) {
      return false;
    }
  }
  return true;
}

int Repair(const std::string& path, std::uint32_t generation, int pause_ms) {
  Block block;
  if (block.Open(path) != WBT_STATUS_SUCCESS || !RepairAll(block, generation, pause_ms)) return 1;
  return block.Close() == WBT_STATUS_SUCCESS ? 0 : 1;
}

int StopRepaired(const std::string& path, std::uint32_t generation) {
  Block block;
  if (block.Open(path) != WBT_STATUS_SUCCESS || !RepairAll(block, generation)) return 1;
  // Every call weighs the commit first: this one finds the transaction due.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  if (block.Get(WBT_OP_STEP_FIRST) != WBT_STATUS_SUCCESS) return 1;
  std::printf("committed\n");
  std::fflush(stdout);
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

int Hold(const std::string& path, std::int8_t mode) {
  Block block;
  std::printf("open %u\n", block.Open(path, mode));
  std::fflush(stdout);
  while (std::getchar() != EOF) {
  }
  return 0;
}

int Read(const std::string& path) {
  Block block;
  const std::uint16_t open = block.Open(path);
  std::uint32_t count = 0;
  std::uint16_t status = block.Get(WBT_OP_STEP_FIRST);
  while (status == WBT_STATUS_SUCCESS) {
    ++count;
    status = block.Get(WBT_OP_STEP_NEXT);
  }
  const std::uint16_t insert = block.Insert(WrittenRecord(1000000, false));
  std::printf("open %u records %u read %u insert %u\n", open, count, status, insert);
  return 0;
}

// Whether SQLite would roll back the journal beside `path`: it has synced
// it, which it does before it writes any page of the file, and marked it so
// in its first byte.
bool JournalIsHot(const std::string& path) {
  std::FILE* journal = std::fopen((path + "-journal").c_str(), "rb");
  if (journal == nullptr) return false;
  const int first = std::fgetc(journal);
  std::fclose(journal);
  return first != EOF && first != 0;
}

// Record `id` of WrittenDefinition at its longest: a few of them fill the
// page cache.
std::string LongRecord(std::uint32_t id) {
  std::string record = Le32(id) + "A";
  record.resize(WBT_MAX_RECORD_LENGTH, static_cast<char>(id & 0xFF));
  return record;
}

int Interrupt(const std::string& path) {
  // A page cache of 1 MiB: a transaction's pages go to the file, behind its
  // journal, once they pass it, unless its commit comes first. Appended
  // pages are not journaled, so the journal stays small and the transaction
  // comes due at 200 ms: the cache must fill before that. Records of
  // ordinary length need thousands of requests for it, which a loaded
  // machine under the sanitizers does not make in time, transaction after
  // transaction; about 17 records at the longest length fill it.
  SetEnvironment("WBTRV32_WRITE_CACHE_MIB", "1");
  Block block;
  if (block.Open(path) != WBT_STATUS_SUCCESS) return 1;
  // 64 MiB written without a journal on disk: something else is wrong.
  for (std::uint32_t id = 1000000; !JournalIsHot(path); ++id) {
    if (id == 1001000 || block.Insert(LongRecord(id)) != WBT_STATUS_SUCCESS) return 1;
  }
  // No further call: the transaction is weighed for its commit only then.
  std::printf("interrupted\n");
  std::fflush(stdout);
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

int InterruptSql(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return 1;
  if (sqlite3_exec(db,
                   "PRAGMA cache_size = 1; BEGIN; "
                   "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
                   "INSERT INTO records(pos, data) SELECT 1000000 + i, zeroblob(1000) FROM n",
                   nullptr, nullptr, nullptr) != SQLITE_OK) {
    return 1;
  }
  std::printf("interrupted\n");
  std::fflush(stdout);
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

}  // namespace
}  // namespace wbtrv32_test

int main(int argc, char** argv) {
  using namespace wbtrv32_test;
  if (argc == 3 && std::strcmp(argv[1], "write") == 0) return Write(argv[2]);
  if (argc == 4 && std::strcmp(argv[1], "hold") == 0) {
    return Hold(argv[2], static_cast<std::int8_t>(std::atoi(argv[3])));
  }
  if (argc == 3 && std::strcmp(argv[1], "read") == 0) return Read(argv[2]);
  if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "repair") == 0) {
    return Repair(argv[2], static_cast<std::uint32_t>(std::atoi(argv[3])),
                  argc == 5 ? std::atoi(argv[4]) : 0);
  }
  if (argc == 4 && std::strcmp(argv[1], "stop-repaired") == 0) {
    return StopRepaired(argv[2], static_cast<std::uint32_t>(std::atoi(argv[3])));
  }
  if (argc == 3 && std::strcmp(argv[1], "interrupt") == 0) return Interrupt(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "interrupt-sql") == 0) return InterruptSql(argv[2]);
  std::fprintf(stderr,
               "usage: engine_test_process write|repair|stop-repaired|hold|read|interrupt FILE "
               "[GEN [MS]|MODE]\n");
  return 2;
}
