// A writer that rewrites a large part of a file in an order unrelated to a
// key's: the index of a key that allows duplicates is set aside and built
// anew, and through it all every request must see the file as if it had
// been kept.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <utility>

#include "engine/test_support.h"
#include "engine/wbtrv32.h"

namespace wbtrv32_test {
namespace {

constexpr std::uint32_t kRecords = 6000;  // past the 4,096 writes that set indexes aside

// Key 0: the record's number, unique; key 1: an owner, duplicates allowed.
std::vector<std::uint8_t> OwnedDefinition() {
  return Definition(8, {{{0, 4, WBT_KEY_TYPE_UNSIGNED}},
                        {{4, 4, WBT_KEY_TYPE_UNSIGNED, WBT_KEY_DUPLICATES | WBT_KEY_MODIFIABLE}}});
}

std::string OwnedRecord(std::uint32_t id, std::uint32_t owner) {
  return Le32(id) + Le32(owner) + "memo text " + std::to_string(id);
}

// Owners that move at random in the key's order from one round to the next,
// many records sharing each.
std::uint32_t Owner(std::uint32_t id, std::uint32_t round) {
  return ((id * 2654435761u) ^ (round * 0x9E3779B9u)) % 1500;
}

std::uint32_t IdOf(const Block& block) {
  std::uint32_t id = 0;
  std::memcpy(&id, block.data.data(), 4);
  return id;
}

TEST(SetAsideIndexes, EveryRequestSeesTheKeysAsIfTheIndexWereKept) {
  ScratchDir dir;
  const std::string path = dir.File("memo.dat");
  ASSERT_EQ(CreateFile(path, OwnedDefinition()), WBT_STATUS_SUCCESS);
  // (owner, position) -> id, the order of key 1.
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> by_owner;
  std::vector<std::uint32_t> positions(kRecords);
  Block writer, reader;
  ASSERT_EQ(writer.Open(path), WBT_STATUS_SUCCESS);
  ASSERT_EQ(reader.Open(path), WBT_STATUS_SUCCESS);
  for (std::uint32_t id = 0; id < kRecords; ++id) {
    ASSERT_EQ(writer.Insert(OwnedRecord(id, Owner(id, 0))), WBT_STATUS_SUCCESS);
    positions[id] = writer.Position();
    by_owner[{Owner(id, 0), positions[id]}] = id;
  }

  // A walk in physical order rewrites every owner; midway, a second block
  // reads by both keys, and a duplicate of the unique key is refused.
  std::uint16_t status = writer.Get(WBT_OP_STEP_FIRST);
  for (std::uint32_t walked = 0; status == WBT_STATUS_SUCCESS; ++walked) {
    const std::uint32_t id = IdOf(writer);
    by_owner.erase({Owner(id, 0), positions[id]});
    by_owner[{Owner(id, 1), positions[id]}] = id;
    ASSERT_EQ(writer.Update(OwnedRecord(id, Owner(id, 1))), WBT_STATUS_SUCCESS);
    if (walked == 4500 || walked == kRecords - 1) {
      EXPECT_EQ(reader.Insert(OwnedRecord(id, 7)), WBT_STATUS_DUPLICATE_KEY);
      const std::uint32_t owner = Owner(id, 1);
      ASSERT_EQ(reader.GetEqual(Le32(owner), 1), WBT_STATUS_SUCCESS) << "record " << walked;
      EXPECT_EQ(IdOf(reader), by_owner.lower_bound({owner, 0})->second) << "record " << walked;
      ASSERT_EQ(reader.GetEqual(Le32(id), 0), WBT_STATUS_SUCCESS);
      EXPECT_EQ(reader.Record(), OwnedRecord(id, owner));
    }
    status = writer.Get(WBT_OP_STEP_NEXT);
  }
  ASSERT_EQ(status, WBT_STATUS_END_OF_FILE);
  ASSERT_EQ(writer.Close(), WBT_STATUS_SUCCESS);
  ASSERT_EQ(reader.Close(), WBT_STATUS_SUCCESS);

  char report[512] = {};
  ASSERT_EQ(wbtrv32_check_file(path.c_str(), report, sizeof report), WBT_STATUS_SUCCESS) << report;
  // Key 1's order, read through its index, is the order the writes left.
  ASSERT_EQ(reader.Open(path, WBT_OPEN_READ_ONLY), WBT_STATUS_SUCCESS);
  status = reader.Get(WBT_OP_GET_FIRST, 1);
  for (const auto& [owner_and_position, id] : by_owner) {
    ASSERT_EQ(status, WBT_STATUS_SUCCESS);
    ASSERT_EQ(IdOf(reader), id);
    ASSERT_EQ(reader.Position(), owner_and_position.second);
    status = reader.Get(WBT_OP_GET_NEXT, 1);
  }
  EXPECT_EQ(status, WBT_STATUS_END_OF_FILE);
}

}  // namespace
}  // namespace wbtrv32_test
