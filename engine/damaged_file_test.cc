// Damaged files and files of others: a status (2 or 30), never a crash or a
// hang, whatever is asked of them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "engine/test_support.h"
#include "engine/wbtrv32.h"

namespace wbtrv32_test {
namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A sound file of a few dozen pages: two keys, 2,000 records.
std::string MakeSoundFile(const ScratchDir& dir) {
  const std::string path = dir.File("sound.dat");
  EXPECT_EQ(CreateFile(path, Definition(12, {{{0, 4, WBT_KEY_TYPE_UNSIGNED}},
                                             {{4, 8, WBT_KEY_TYPE_STRING, WBT_KEY_DUPLICATES}}})),
            WBT_STATUS_SUCCESS);
  Block block;
  EXPECT_EQ(block.Open(path), WBT_STATUS_SUCCESS);
  for (std::uint32_t id = 0; id < 2000; ++id) {
    EXPECT_EQ(block.Insert(RecordOf(Le32(id) + "name" + std::to_string(id % 97), 40 + id % 60)),
              WBT_STATUS_SUCCESS);
  }
  return path;
}

// Everything a caller might ask of an open file; every status must be one
// that a sound or damaged file may give.
void ExerciseEverything(Block& block) {
  const auto expect_known = [](std::uint16_t status, const char* what) {
    EXPECT_TRUE(status == WBT_STATUS_SUCCESS || status == WBT_STATUS_IO_ERROR ||
                status == WBT_STATUS_END_OF_FILE || status == WBT_STATUS_KEY_NOT_FOUND ||
                status == WBT_STATUS_INVALID_POSITION || status == WBT_STATUS_NO_CURRENT_RECORD)
        << what << " gave " << status;
  };
  for (std::uint16_t status = block.Get(WBT_OP_STEP_FIRST); status == WBT_STATUS_SUCCESS;
       status = block.Get(WBT_OP_STEP_NEXT)) {
    expect_known(status, "step");
  }
  for (std::int8_t key = 0; key < 2; ++key) {
    std::uint16_t status = block.Get(WBT_OP_GET_FIRST, key);
    for (int i = 0; status == WBT_STATUS_SUCCESS && i < 5000; ++i)
      status = block.Get(WBT_OP_GET_NEXT, key);
    expect_known(status, "get next");
  }
  expect_known(block.GetEqual(Le32(1500), 0), "get equal");
  expect_known(block.GetDirect(4096 + 48 * 1000), "get direct");  // among the records
  block.length = WBT_STAT_BUFFER_SIZE;
  expect_known(block.Call(WBT_OP_STAT, -1), "stat");
  expect_known(block.Insert(RecordOf(Le32(99999) + "new", 30)), "insert");
}

struct Damage {
  const char* name;
  std::function<std::string(const std::string& sound)> make;
};

// The database's page size, from its header.
std::size_t PageSize(const std::string& file) {
  const std::size_t size =
      static_cast<unsigned char>(file[16]) << 8 | static_cast<unsigned char>(file[17]);
  return size == 1 ? 65536 : size;
}

std::string Flipped(std::string bytes, std::initializer_list<std::size_t> offsets) {
  for (std::size_t offset : offsets) bytes[offset % bytes.size()] ^= 0x5A;
  return bytes;
}

class DamagedFileTest : public ::testing::TestWithParam<Damage> {};

TEST_P(DamagedFileTest, GivesAStatusNeverACrash) {
  ScratchDir dir;
  const std::string sound = ReadAll(MakeSoundFile(dir));
  ASSERT_GE(sound.size(), 8 * PageSize(sound));
  const std::string path = dir.File("damaged.dat");
  WriteAll(path, GetParam().make(sound));

  Block block;
  const std::uint16_t open = block.Open(path);
  EXPECT_TRUE(open == WBT_STATUS_SUCCESS || open == WBT_STATUS_IO_ERROR ||
              open == WBT_STATUS_NOT_A_RECORD_MANAGER_FILE)
      << "open gave " << open;
  if (open == WBT_STATUS_SUCCESS) {
    ExerciseEverything(block);
    block.Close();
  }
  char report[256] = {};
  const std::uint16_t check = wbtrv32_check_file(path.c_str(), report, sizeof report);
  EXPECT_TRUE(check == WBT_STATUS_IO_ERROR || check == WBT_STATUS_NOT_A_RECORD_MANAGER_FILE)
      << "check gave " << check << ": " << report;
  EXPECT_NE(report[0], '\0');
}

INSTANTIATE_TEST_SUITE_P(
    Files, DamagedFileTest,
    ::testing::Values(
        Damage{"empty", [](const std::string&) { return std::string(); }},
        Damage{"zeros", [](const std::string& s) { return std::string(s.size(), '\0'); }},
        Damage{"text", [](const std::string&) { return std::string(5000, 'x') + "\n"; }},
        Damage{"header_only", [](const std::string& s) { return s.substr(0, 100); }},
        Damage{"first_page", [](const std::string& s) { return s.substr(0, PageSize(s)); }},
        Damage{"half", [](const std::string& s) { return s.substr(0, s.size() / 2); }},
        Damage{"last_page_cut",
               [](const std::string& s) { return s.substr(0, s.size() - PageSize(s)); }},
        Damage{"flipped_header",
               [](const std::string& s) {
                 return Flipped(s, {16, 28, 40});
               }},
        Damage{"flipped_schema",  // inside the text that defines the records table
               [](const std::string& s) {
                 const std::size_t at = s.find("CREATE TABLE records(");
                 return Flipped(s, {at + 19, at + 25});
               }},
        Damage{"flipped_pages",
               [](const std::string& s) {
                 const std::size_t page = PageSize(s);
                 return Flipped(s, {page + 8, 3 * page + 100, 5 * page + 2000, s.size() / 2 + 17,
                                    s.size() - 1000});
               }},
        Damage{"zeroed_pages",
               [](const std::string& s) {
                 std::string damaged = s;
                 const std::size_t page = PageSize(s);
                 std::fill(damaged.begin() + 2 * page, damaged.begin() + 4 * page, '\0');
                 return damaged;
               }}),
    [](const ::testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

// The records of a sound file, in physical order: position and bytes.
std::vector<std::pair<std::uint32_t, std::string>> RecordsOf(const std::string& path) {
  std::vector<std::pair<std::uint32_t, std::string>> records;
  Block block;
  EXPECT_EQ(block.Open(path, WBT_OPEN_READ_ONLY), WBT_STATUS_SUCCESS);
  for (std::uint16_t status = block.Get(WBT_OP_STEP_FIRST); status == WBT_STATUS_SUCCESS;
       status = block.Get(WBT_OP_STEP_NEXT)) {
    records.emplace_back(block.Position(), block.Record());
  }
  return records;
}

// Of a damaged file, every answer is the truth or 2: Get Direct at each
// record's position and Get Equal on each record's key give that record
// (its keys, at its position), or 2; never another record, never "no record
// here". Bytes outside the keys are not verified.
class DamagedReadsTest : public ::testing::TestWithParam<Damage> {};

TEST_P(DamagedReadsTest, EveryReadGivesTheRecordItAskedForOrTwo) {
  ScratchDir dir;
  const std::string sound_path = MakeSoundFile(dir);
  const auto records = RecordsOf(sound_path);
  const std::string path = dir.File("damaged.dat");
  WriteAll(path, GetParam().make(ReadAll(sound_path)));

  Block block;
  const std::uint16_t open = block.Open(path, WBT_OPEN_READ_ONLY);
  if (open != WBT_STATUS_SUCCESS) {
    EXPECT_EQ(open, WBT_STATUS_IO_ERROR);
    return;
  }
  constexpr std::size_t kKeyBytes = 12;  // key 0 (the id), then key 1 (the name)
  std::size_t damaged_answers = 0;
  for (const auto& [position, record] : records) {
    const std::uint16_t direct = block.GetDirect(position);
    if (direct == WBT_STATUS_SUCCESS) {
      EXPECT_EQ(block.Record().substr(0, kKeyBytes), record.substr(0, kKeyBytes)) << position;
    } else {
      EXPECT_EQ(direct, WBT_STATUS_IO_ERROR) << "get direct at " << position;
      ++damaged_answers;
    }
    const std::uint16_t equal = block.GetEqual(record.substr(0, 4), 0);
    if (equal == WBT_STATUS_SUCCESS) {
      EXPECT_EQ(block.Record().substr(0, kKeyBytes), record.substr(0, kKeyBytes)) << position;
      EXPECT_EQ(block.Position(), position);
    } else {
      EXPECT_EQ(equal, WBT_STATUS_IO_ERROR) << "get equal on the key of " << position;
      ++damaged_answers;
    }
  }
  EXPECT_GT(damaged_answers, 0u) << "the damage went unseen";
}

// Pages of records and of key 0's index, far from the schema.
INSTANTIATE_TEST_SUITE_P(
    Pages, DamagedReadsTest,
    ::testing::Values(Damage{"record_page_zeroed",
                             [](const std::string& s) {
                               std::string damaged = s;
                               const std::size_t page = PageSize(s);
                               std::fill(damaged.begin() + 3 * page, damaged.begin() + 4 * page,
                                         '\0');
                               return damaged;
                             }},
                      Damage{"quarter_page_zeroed",
                             [](const std::string& s) {
                               std::string damaged = s;
                               const std::size_t at = 6 * PageSize(s) + 4096;
                               std::fill(damaged.begin() + at, damaged.begin() + at + 4096, '\0');
                               return damaged;
                             }},
                      Damage{"bits_flipped_in_records",
                             [](const std::string& s) {
                               const std::size_t page = PageSize(s);
                               return Flipped(s, {3 * page + 5000, 3 * page + 9000, 5 * page + 700,
                                                  6 * page + 300, 6 * page + 12000});
                             }}),
    [](const ::testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

// Damage that leaves SQLite's structure sound: a record whose bytes no
// longer agree with its key entry reads as 2, by position, by key and in
// physical order.
TEST(DamagedRecord, ARecordThatDisagreesWithItsKeyEntryReadsAsTwo) {
  ScratchDir dir;
  const std::string path = MakeSoundFile(dir);
  const auto records = RecordsOf(path);
  const auto& [position, record] = records[10];
  // Its id changed in the record, its key entry left as it was; another
  // record's key entry moved to a value no record holds.
  ASSERT_EQ(
      RunSql(path, "UPDATE records SET data = X'FFFF0000' || substr(data, 5) WHERE pos = " +
                       std::to_string(position) + "; UPDATE records SET k0 = 77777 WHERE pos = " +
                       std::to_string(records[20].first)),
      0);

  Block block;
  ASSERT_EQ(block.Open(path, WBT_OPEN_READ_ONLY), WBT_STATUS_SUCCESS);
  EXPECT_EQ(block.GetDirect(position), WBT_STATUS_IO_ERROR);
  EXPECT_EQ(block.GetEqual(record.substr(0, 4), 0), WBT_STATUS_IO_ERROR);
  EXPECT_EQ(block.GetEqual(Le32(77777), 0), WBT_STATUS_IO_ERROR);
  std::uint16_t step = block.Get(WBT_OP_STEP_FIRST);
  for (std::size_t i = 0; i < 10 && step == WBT_STATUS_SUCCESS; ++i)
    step = block.Get(WBT_OP_STEP_NEXT);
  EXPECT_EQ(step, WBT_STATUS_IO_ERROR);
  EXPECT_EQ(block.GetDirect(records[11].first), WBT_STATUS_SUCCESS);
  EXPECT_EQ(block.Record(), records[11].second);
}

// `file` with the rowid `from` of a record changed to `to`, in its cell of
// the table's leaf page, in as many bytes as it had: SQLite's pages stay
// sound, only the rowid is wrong. Empty when no cell holds `from`, or `to`
// does not fit.
std::string WithRowid(const std::string& file, std::uint64_t from, std::uint64_t to) {
  const std::size_t page_size = PageSize(file);
  const auto byte = [&file](std::size_t at) { return static_cast<unsigned char>(file[at]); };
  // A varint at `at`: its value, and its length in `*length`.
  const auto varint = [&byte](std::size_t at, std::size_t* length) {
    std::uint64_t value = 0;
    for (*length = 1; *length <= 8; ++*length) {
      value = (value << 7) | (byte(at + *length - 1) & 0x7F);
      if ((byte(at + *length - 1) & 0x80) == 0) return value;
    }
    return (value << 8) | byte(at + 8);
  };
  for (std::size_t page = 0; page + page_size <= file.size(); page += page_size) {
    const std::size_t header = page == 0 ? 100 : page;
    if (byte(header) != 0x0D) continue;  // not a leaf page of a table
    const std::size_t cells = byte(header + 3) << 8 | byte(header + 4);
    for (std::size_t cell = 0; cell < cells; ++cell) {
      const std::size_t at =
          page + (byte(header + 8 + 2 * cell) << 8 | byte(header + 9 + 2 * cell));
      std::size_t length = 0;
      varint(at, &length);
      const std::size_t rowid_at = at + length;
      if (varint(rowid_at, &length) != from) continue;
      if (length > 8 || to >> (7 * length) != 0) return std::string();
      std::string damaged = file;
      for (std::size_t i = 0; i < length; ++i) {
        const unsigned char group = (to >> (7 * (length - 1 - i))) & 0x7F;
        damaged[rowid_at + i] = static_cast<char>(group | (i + 1 < length ? 0x80 : 0));
      }
      return damaged;
    }
  }
  return std::string();
}

// A rowid damaged in the records table, SQLite's pages still sound: out of
// physical order, or in order at a position where the file has no record (the
// key's index still holds the right one). A reader that asks for many
// records at random has the file read ahead into its caches: the read-ahead
// finds the damage, and from then on the file answers 2 with the cause,
// never a record at a position where it has none. A walk in physical order
// finds a position out of order by itself.
TEST(DamagedRowid, TheReadAheadFindsItAndTheFileAnswersTwo) {
  ScratchDir dir;
  const std::string sound_path = MakeSoundFile(dir);
  const auto records = RecordsOf(sound_path);
  ASSERT_EQ(records.size(), 2000u);
  const std::uint32_t damaged_at = records[1000].first;
  const struct {
    const char* name;
    std::uint32_t rowid;
    bool out_of_order;
  } cases[] = {{"out of order", records[990].first + 4, true},
               {"in order, no record there", damaged_at + 4, false}};
  for (const auto& damage : cases) {
    SCOPED_TRACE(damage.name);
    const std::string path = dir.File(std::string(damage.name) + ".dat");
    const std::string damaged = WithRowid(ReadAll(sound_path), damaged_at, damage.rowid);
    ASSERT_FALSE(damaged.empty());
    WriteAll(path, damaged);

    Block block;
    ASSERT_EQ(block.Open(path, WBT_OPEN_READ_ONLY), WBT_STATUS_SUCCESS);
    std::uint16_t status = WBT_STATUS_SUCCESS;
    std::size_t asked = 0;
    // Every record but the damaged one (which a lookup would find missing,
    // and the check of the whole file that follows, damaged), each once: a
    // miss of the cache every time.
    for (std::size_t n = 0; n < records.size() && status == WBT_STATUS_SUCCESS; ++n) {
      if (n == 1000) continue;
      status = block.GetDirect(records[n].first);
      ++asked;
    }
    EXPECT_EQ(status, WBT_STATUS_IO_ERROR) << "after " << asked << " lookups";
    char cause[256] = {};
    wbtrv32_failure_cause(cause, sizeof cause);
    // Found by the read-ahead, or, out of order, by the check of the whole
    // file that a lookup SQLite's search cannot complete calls for.
    EXPECT_NE(std::string(cause).find(damage.out_of_order ? "out of order" : "index of key"),
              std::string::npos)
        << cause;
    EXPECT_EQ(block.GetDirect(damage.rowid), WBT_STATUS_IO_ERROR);
    EXPECT_EQ(block.GetDirect(records[5].first), WBT_STATUS_IO_ERROR);
    EXPECT_EQ(block.GetEqual(records[5].second.substr(0, 4), 0), WBT_STATUS_IO_ERROR);
    EXPECT_EQ(block.Close(), WBT_STATUS_SUCCESS);

    if (damage.out_of_order) {
      ASSERT_EQ(block.Open(path, WBT_OPEN_READ_ONLY), WBT_STATUS_SUCCESS);
      std::size_t stepped = 0;
      for (status = block.Get(WBT_OP_STEP_FIRST); status == WBT_STATUS_SUCCESS;
           status = block.Get(WBT_OP_STEP_NEXT)) {
        ++stepped;
      }
      EXPECT_EQ(status, WBT_STATUS_IO_ERROR) << "after " << stepped << " steps";
      EXPECT_EQ(block.GetDirect(records[5].first), WBT_STATUS_IO_ERROR);
    }
  }
}

// `file` with the last cell of every interior page of type `page_type`
// (0x05: a table's, the records table's root being the only table that
// spans pages; 0x02: an index's) dropped from its page: the subtree it led
// to is lost from the b-tree, every page left is sound, and the order of
// what is left still rises past the gap. Empty when the file has no such
// page.
std::string WithoutLastInteriorCells(const std::string& file, unsigned char page_type) {
  const std::size_t page_size = PageSize(file);
  std::string damaged;
  for (std::size_t page = page_size; page + page_size <= file.size(); page += page_size) {
    if (static_cast<unsigned char>(file[page]) != page_type) continue;
    const std::size_t cells = static_cast<unsigned char>(file[page + 3]) << 8 |
                              static_cast<unsigned char>(file[page + 4]);
    if (cells < 2) continue;
    if (damaged.empty()) damaged = file;
    damaged[page + 3] = static_cast<char>((cells - 1) >> 8);
    damaged[page + 4] = static_cast<char>((cells - 1) & 0xFF);
  }
  return damaged;
}

// A leaf lost from the records table's b-tree, as the pages of a killed
// writer leave it once its journal is deleted: a walk in physical order
// meets every record left in rising order and would end as if the file held
// no more. The end it reaches waits for the check of the file's pages and
// b-trees, and the file answers 2 with the cause.
TEST(DamagedTree, AWalkThatALostSubtreeCutsShortEndsWithTwo) {
  ScratchDir dir;
  const std::string sound_path = MakeSoundFile(dir);
  const struct {
    const char* name;
    unsigned char page_type;
    std::uint16_t first, next;  // the walk's requests
  } walks[] = {
      {"in physical order, a leaf of the table lost", 0x05, WBT_OP_STEP_FIRST, WBT_OP_STEP_NEXT},
      {"in the order of key 0, a subtree of its index lost", 0x02, WBT_OP_GET_FIRST,
       WBT_OP_GET_NEXT}};
  for (const auto& walk : walks) {
    SCOPED_TRACE(walk.name);
    const auto walk_to_end = [&walk](Block& block, std::size_t* walked) {
      std::uint16_t status = block.Get(walk.first);
      for (*walked = 0; status == WBT_STATUS_SUCCESS; status = block.Get(walk.next)) ++*walked;
      return status;
    };
    const std::string path = dir.File(std::to_string(walk.page_type) + ".dat");
    const std::string damaged = WithoutLastInteriorCells(ReadAll(sound_path), walk.page_type);
    ASSERT_FALSE(damaged.empty());
    WriteAll(path, damaged);

    Block block;
    ASSERT_EQ(block.Open(path, WBT_OPEN_READ_ONLY), WBT_STATUS_SUCCESS);
    std::size_t walked = 0;
    const std::uint16_t status = walk_to_end(block, &walked);
    // The walk in physical order misses the lost leaf's records; SQLite may
    // still find every record in the order of a key by other ways than the
    // damaged index. Either way, the end it reaches is not taken as the end.
    if (walk.page_type == 0x05) {
      EXPECT_LT(walked, 2000u) << "nothing was lost";
    }
    EXPECT_EQ(status, WBT_STATUS_IO_ERROR) << "after " << walked << " records";
    char cause[256] = {};
    wbtrv32_failure_cause(cause, sizeof cause);
    EXPECT_NE(std::string(cause).find("the file failed its check"), std::string::npos) << cause;
    EXPECT_EQ(block.Get(walk.first), WBT_STATUS_IO_ERROR);
    EXPECT_EQ(block.Close(), WBT_STATUS_SUCCESS);

    // The sound file's walk ends as before.
    ASSERT_EQ(block.Open(sound_path, WBT_OPEN_READ_ONLY), WBT_STATUS_SUCCESS);
    EXPECT_EQ(walk_to_end(block, &walked), WBT_STATUS_END_OF_FILE);
    EXPECT_EQ(walked, 2000u);
    EXPECT_EQ(block.Close(), WBT_STATUS_SUCCESS);
  }
}

TEST(ForeignFile, APlainSqliteDatabaseIsNotOurs) {
  ScratchDir dir;
  const std::string path = dir.File("plain.db");
  ASSERT_EQ(RunSql(path, "CREATE TABLE records(pos INTEGER PRIMARY KEY, data BLOB)"), 0);
  Block block;
  EXPECT_EQ(block.Open(path), WBT_STATUS_NOT_A_RECORD_MANAGER_FILE);
  char report[256] = {};
  EXPECT_EQ(wbtrv32_check_file(path.c_str(), report, sizeof report),
            WBT_STATUS_NOT_A_RECORD_MANAGER_FILE);
}

}  // namespace
}  // namespace wbtrv32_test
