/*
 * Models the three files of a run in memory, built from a script: ParseLine fills the note
 * records, memo records and faults. Call logs every request, then either answers a matching
 * injected fault or dispatches by operation and by the file number that Open wrote into the first
 * byte of the position block. Opens are numbered in arrival order, so 1 is the old note file, 2
 * the new note file and 3 the memo file. The note files are only read, by stepping, by position or
 * by key. The memo file also takes Update and Delete, both acting on the cursor that Step sets.
 */
#include "tests/scripted/scripted_record_manager.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <sstream>
#include <thread>

#include "engine/byte_order.h"
#include "engine/wbtrv32.h"

namespace repoint::scripted {
namespace {

// These numbers live in byte 0 of a position block; 0 there means no file is open on it.
enum : int { kOldFile = 1, kNewFile = 2, kMemoFile = 3 };

// The rest of the line after one separating blank.
std::string RestOfLine(std::istringstream& in) {
  std::string rest;
  // Only one blank is dropped, so further leading blanks stay in the text; for "memo 7  hi" the
  // text is " hi".
  if (in.peek() == ' ') in.get();
  std::getline(in, rest);
  return rest;
}

}  // namespace

// Four bytes from StoreLe32 followed by the text; for example MemoRecord(5, "ab") is 6 bytes long.
std::string MemoRecord(std::uint32_t pointer, std::string_view text) {
  std::string record(4, '\0');
  wbtrv32::StoreLe32(reinterpret_cast<unsigned char*>(record.data()), pointer);
  record.append(text);
  return record;
}

// Later lines are still parsed after a malformed one, which is simply left out of the model.
ScriptedRecordManager::ScriptedRecordManager(std::string_view script, std::string* error) {
  std::istringstream lines{std::string(script)};
  std::string line;
  while (std::getline(lines, line)) {
    // A '#' anywhere cuts the line, including inside memo text.
    line = line.substr(0, line.find('#'));
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    // The error->empty() check keeps only the first malformed line.
    if (!ParseLine(line) && error != nullptr && error->empty()) {
      *error = "malformed script line: " + line;
    }
  }
}

bool ScriptedRecordManager::ParseLine(const std::string& line) {
  std::istringstream in(line);
  std::string command;
  in >> command;
  // Needs a position and at least one key; a line such as "old 4" is rejected.
  if (command == "old" || command == "new") {
    NoteRecord record{};
    if (!(in >> record.position)) return false;
    std::string key;
    while (in >> key) record.keys.push_back(key);
    if (record.keys.empty()) return false;
    (command == "old" ? old_notes_ : new_notes_).push_back(record);
    return true;
  }
  if (command == "memo" || command == "memos") {
    long long count = 1;
    std::uint32_t pointer = 0;
    if (command == "memos" && !(in >> count)) return false;
    if (!(in >> pointer)) return false;
    const std::string record = MemoRecord(pointer, RestOfLine(in));
    // Inserts `count` copies of one record; for "memo" the count is 1.
    memos_.insert(memos_.end(), static_cast<std::size_t>(count), record);
    // Extends the positions to match memos_, numbering from 1 in script order; "memos 3 9"
    // followed by "memo 9" gives positions 1, 2, 3, 4.
    while (memo_positions_.size() < memos_.size()) {
      memo_positions_.push_back(static_cast<std::uint32_t>(memo_positions_.size() + 1));
    }
    return true;
  }
  // Without this line, indicated_count_ stays -1 and Stat reports the real number of memos.
  if (command == "records") return static_cast<bool>(in >> indicated_count_);
  if (command == "step_delay_ms") return static_cast<bool>(in >> step_delay_ms_);
  if (command == "fail") {
    Fault fault{};
    // All three numbers must parse; the comma expression adds the fault only when they do.
    return static_cast<bool>(in >> fault.operation >> fault.nth >> fault.status) &&
           (faults_.push_back(fault), true);
  }
  return false;
}

std::uint16_t ScriptedRecordManager::Call(std::uint16_t operation, void* position_block,
                                          void* data_buffer, std::uint32_t* data_length,
                                          void* key_buffer, std::uint8_t key_length,
                                          std::int8_t key_number) {
  auto* block = static_cast<unsigned char*>(position_block);
  const int file = block[0];
  // Logged before the fault check, so faulted requests appear in requests() too, with the length
  // as it was passed in.
  requests_.push_back({operation, file, *data_length, key_length, key_number});
  std::uint16_t status = 0;
  // A faulted request reaches no handler, so it changes neither buffers nor the model.
  if (Faulted(operation, &status)) {
    // An injected failure of an Open still takes that file's turn.
    if (operation == WBT_OP_OPEN) ++opens_;
    return status;
  }
  return Dispatch(operation, file, block, static_cast<unsigned char*>(data_buffer), data_length,
                  static_cast<char*>(key_buffer), key_length, key_number);
}

bool ScriptedRecordManager::Faulted(std::uint16_t operation, std::uint16_t* status) {
  // Counts every request of this operation, faulted or not, from 1. The first matching fault in
  // script order decides the status, and nth 0 matches every request.
  const int nth = ++calls_by_operation_[operation];
  for (const Fault& fault : faults_) {
    if (fault.operation == operation && (fault.nth == 0 || fault.nth == nth)) {
      *status = fault.status;
      return true;
    }
  }
  return false;
}

std::uint16_t ScriptedRecordManager::Dispatch(std::uint16_t operation, int file,
                                              unsigned char* position_block, unsigned char* data,
                                              std::uint32_t* data_length, char* key,
                                              std::uint8_t key_length, std::int8_t key_number) {
  // Open, Reset and Stop need no open file on the block.
  switch (operation) {
    case WBT_OP_OPEN:
      return Open(position_block);
    case WBT_OP_RESET:
    case WBT_OP_STOP:
      return 0;
    default:
      break;
  }
  if (file == 0) return WBT_STATUS_FILE_NOT_OPEN;
  switch (operation) {
    case WBT_OP_CLOSE:
      // Zeroing byte 0 makes later requests on this block see no file.
      position_block[0] = 0;
      return 0;
    case WBT_OP_STAT:
      return Stat(file, data, data_length);
    case WBT_OP_GET_DIRECT:
      if (file == kMemoFile) return WBT_STATUS_INVALID_OPERATION;
      return GetDirect(file, data, data_length, key, key_length, key_number);
    case WBT_OP_GET_EQUAL:
      if (file != kNewFile) return WBT_STATUS_INVALID_OPERATION;
      return GetEqual(data, data_length, key, key_number);
    case WBT_OP_GET_POSITION:
      return GetPosition(file, data, data_length);
    default:
      break;
  }
  // Beyond the cases above, the note files accept only Step First and Step Next.
  if (file != kMemoFile) {
    if (operation != WBT_OP_STEP_FIRST && operation != WBT_OP_STEP_NEXT) {
      return WBT_STATUS_INVALID_OPERATION;
    }
    return StepNote(file, operation == WBT_OP_STEP_FIRST, data, data_length);
  }
  switch (operation) {
    case WBT_OP_STEP_FIRST:
      return Step(0, data, data_length);
    case WBT_OP_STEP_NEXT:
      if (!memo_positioned_) return WBT_STATUS_NO_CURRENT_RECORD;
      // After a Delete the erase has already moved the follower to the cursor's index. With A, B,
      // C and the cursor on B (1), Delete removes B, C moves to 1, and Step Next reads index 1,
      // which is C.
      return Step(memo_current_deleted_ ? memo_cursor_ : memo_cursor_ + 1, data, data_length);
    case WBT_OP_UPDATE:
      if (!memo_positioned_ || memo_current_deleted_) return WBT_STATUS_NO_CURRENT_RECORD;
      // Replaces the whole record with data_length bytes; its position stays the same.
      memos_[memo_cursor_].assign(reinterpret_cast<const char*>(data), *data_length);
      return 0;
    case WBT_OP_DELETE:
      if (!memo_positioned_ || memo_current_deleted_) return WBT_STATUS_NO_CURRENT_RECORD;
      // Both vectors are erased at the same index so they stay side by side; the remaining records
      // keep their scripted positions.
      memos_.erase(memos_.begin() + static_cast<std::ptrdiff_t>(memo_cursor_));
      memo_positions_.erase(memo_positions_.begin() + static_cast<std::ptrdiff_t>(memo_cursor_));
      memo_current_deleted_ = true;
      return 0;
    default:
      return WBT_STATUS_INVALID_OPERATION;
  }
}

std::uint16_t ScriptedRecordManager::Open(unsigned char* position_block) {
  // Faulted Opens also advance opens_, since Call increments it for them. From the fourth Open on,
  // the answer is file not found.
  const int file = ++opens_;
  if (file > kMemoFile) return WBT_STATUS_FILE_NOT_FOUND;
  position_block[0] = static_cast<unsigned char>(file);
  return 0;
}

std::uint16_t ScriptedRecordManager::GetDirect(int file, unsigned char* data,
                                               std::uint32_t* data_length, char* key,
                                               std::uint8_t key_length, std::int8_t key_number) {
  const std::vector<NoteRecord>& notes = file == kOldFile ? old_notes_ : new_notes_;
  // Get Direct takes the wanted position from the first 4 bytes of the data buffer.
  const std::uint32_t position = wbtrv32::LoadLe32(data);
  const auto record = std::find_if(notes.begin(), notes.end(),
                                   [&](const NoteRecord& r) { return r.position == position; });
  if (record == notes.end()) return WBT_STATUS_INVALID_POSITION;
  // The key number must name a key this particular record carries.
  if (key_number < 0 || static_cast<std::size_t>(key_number) >= record->keys.size()) {
    return WBT_STATUS_INVALID_KEY_NUMBER;
  }
  const std::string& value = record->keys[static_cast<std::size_t>(key_number)];
  // The key buffer needs room for a terminating NUL, the data buffer does not: the value "abc"
  // needs key_length of at least 4 and a data length of at least 3.
  if (value.size() >= key_length || value.size() > *data_length)
    return WBT_STATUS_DATA_BUFFER_TOO_SHORT;
  std::memcpy(key, value.c_str(), value.size() + 1);
  std::memcpy(data, value.data(), value.size());
  *data_length = static_cast<std::uint32_t>(value.size());
  return 0;
}

std::uint16_t ScriptedRecordManager::GetEqual(unsigned char* data, std::uint32_t* data_length,
                                              const char* key, std::int8_t key_number) {
  if (key_number < 0) return WBT_STATUS_INVALID_KEY_NUMBER;
  const auto index = static_cast<std::size_t>(key_number);
  const auto record = std::find_if(new_notes_.begin(), new_notes_.end(), [&](const NoteRecord& r) {
    // Compares the key buffer as a C string; records with too few keys are passed over, and the
    // first match in script order wins.
    return index < r.keys.size() && r.keys[index] == key;
  });
  if (record == new_notes_.end()) return WBT_STATUS_KEY_NOT_FOUND;
  const std::string& value = record->keys[index];
  if (value.size() > *data_length) return WBT_STATUS_DATA_BUFFER_TOO_SHORT;
  std::memcpy(data, value.data(), value.size());
  *data_length = static_cast<std::uint32_t>(value.size());
  // Set only on success, so Get Position on the new note file reports the last record found.
  new_current_ = &*record;
  return 0;
}

std::uint16_t ScriptedRecordManager::GetPosition(int file, unsigned char* data,
                                                 std::uint32_t* data_length) {
  std::uint32_t position = 0;
  if (file == kMemoFile) {
    if (!memo_positioned_ || memo_current_deleted_) return WBT_STATUS_NO_CURRENT_RECORD;
    // Reports the scripted position, not the index, so it stays right after Deletes have shifted
    // the indices.
    position = memo_positions_[memo_cursor_];
  } else {
    const NoteRecord* current = file == kOldFile ? old_current_ : new_current_;
    if (current == nullptr) return WBT_STATUS_NO_CURRENT_RECORD;
    position = current->position;
  }
  if (*data_length < 4) return WBT_STATUS_DATA_BUFFER_TOO_SHORT;
  wbtrv32::StoreLe32(data, position);
  *data_length = 4;
  return 0;
}

std::uint16_t ScriptedRecordManager::StepNote(int file, bool first, unsigned char* data,
                                              std::uint32_t* data_length) {
  const std::vector<NoteRecord>& notes = file == kOldFile ? old_notes_ : new_notes_;
  std::size_t& step = file == kOldFile ? old_step_ : new_step_;
  const NoteRecord*& current = file == kOldFile ? old_current_ : new_current_;
  // Step First always restarts at index 0; Step Next needs an earlier successful read.
  if (!first && current == nullptr) return WBT_STATUS_NO_CURRENT_RECORD;
  step = first ? 0 : step + 1;
  // At end of file the step index has still moved on, while `current` stays on the last record
  // read.
  if (step >= notes.size()) return WBT_STATUS_END_OF_FILE;
  // A note record reads as its first key value only.
  const std::string& value = notes[step].keys[0];
  if (value.size() > *data_length) return WBT_STATUS_DATA_BUFFER_TOO_SHORT;
  std::memcpy(data, value.data(), value.size());
  *data_length = static_cast<std::uint32_t>(value.size());
  current = &notes[step];
  return 0;
}

std::uint16_t ScriptedRecordManager::Step(std::size_t index, unsigned char* data,
                                          std::uint32_t* data_length) {
  // The pause comes before the range check, so an end-of-file answer is delayed too.
  if (step_delay_ms_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(step_delay_ms_));
  if (index >= memos_.size()) return WBT_STATUS_END_OF_FILE;
  const std::string& record = memos_[index];
  if (record.size() > *data_length) return WBT_STATUS_DATA_BUFFER_TOO_SHORT;
  std::memcpy(data, record.data(), record.size());
  *data_length = static_cast<std::uint32_t>(record.size());
  // Only a successful read moves the cursor and clears the deleted flag; a buffer that is too
  // short leaves both as they were.
  memo_cursor_ = index;
  memo_positioned_ = true;
  memo_current_deleted_ = false;
  return 0;
}

std::uint16_t ScriptedRecordManager::Stat(int file, unsigned char* data,
                                          std::uint32_t* data_length) {
  if (file == kMemoFile) {
    // The memo file's Stat is the header alone, with no segment definitions.
    if (*data_length < WBT_STAT_HEADER_SIZE) return WBT_STATUS_DATA_BUFFER_TOO_SHORT;
    std::memset(data, 0, WBT_STAT_HEADER_SIZE);
    // With three memos and no "records" line the count is 3; "records 2" makes it 2 whatever the
    // memos are.
    const auto count = static_cast<std::uint32_t>(
        indicated_count_ >= 0 ? indicated_count_ : static_cast<long long>(memos_.size()));
    wbtrv32::StoreLe32(data + 6, count);
    *data_length = WBT_STAT_HEADER_SIZE;
    return 0;
  }
  // A note file's keys: as many as its records carry values, each one
  // string segment of its own, alike in both note files.
  const std::vector<NoteRecord>& notes = file == kOldFile ? old_notes_ : new_notes_;
  std::size_t keys = 1;
  // At least one key, even for a note file without records; otherwise the largest key count of any
  // record.
  for (const NoteRecord& note : notes) keys = std::max(keys, note.keys.size());
  // For example, 2 keys take the header size plus two segment definition sizes.
  const std::uint32_t size =
      WBT_STAT_HEADER_SIZE + WBT_SEGMENT_DEF_SIZE * static_cast<std::uint32_t>(keys);
  if (*data_length < size) return WBT_STATUS_DATA_BUFFER_TOO_SHORT;
  std::memset(data, 0, size);
  // The key count goes into bytes 4 and 12, and the record count into bytes 6 to 9.
  data[4] = data[12] = static_cast<unsigned char>(keys);
  wbtrv32::StoreLe32(data + 6, static_cast<std::uint32_t>(notes.size()));
  for (std::size_t k = 0; k < keys; ++k) {
    unsigned char* segment = data + WBT_STAT_HEADER_SIZE + WBT_SEGMENT_DEF_SIZE * k;
    // Each segment carries its key number in byte 0, the value 16 in byte 2 and the string key
    // type in byte 4; all other bytes stay zero.
    segment[0] = static_cast<unsigned char>(k);
    segment[2] = 16;
    segment[4] = WBT_KEY_TYPE_STRING;
  }
  *data_length = size;
  return 0;
}

}  // namespace repoint::scripted
