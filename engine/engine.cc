/*
 * Every request runs under one mutex, first committing any open file whose commit is due, then
 * goes to a handler chosen by operation. A caller's position block holds a slot index and a
 * generation into handles_; Find accepts it only while that slot is in use with the same
 * generation, and each release or reopen of a slot changes the generation, so a stale block finds
 * nothing. Handles on one file share one RecordFile in files_, matched by file identity, and the
 * last Close on it finishes and drops it. Each handle keeps its own cursor (position, key path,
 * key value, deleted flag), which the Next and Step requests continue from.
 */
#include "engine/engine.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/byte_order.h"
#include "engine/failure_cause.h"
#include "engine/position_block.h"
#include "engine/wbtrv32.h"

namespace wbtrv32 {
namespace {

// The NUL-terminated name in a key buffer of `key_length` bytes (256 when it
// is 255), or nullptr when there is none.
const char* FileName(const Request& request) {
  if (request.key == nullptr) return nullptr;
  // A length of 255 stands for a 256-byte buffer, so the scan for the terminating NUL covers one
  // byte more than the stated length.
  const std::size_t size = request.key_length == 255 ? 256 : request.key_length;
  const auto* name = static_cast<const char*>(request.key);
  const void* end = std::memchr(name, '\0', size);
  // No NUL within the buffer, or a NUL as the first byte (an empty name), both count as no name.
  if (end == nullptr || end == name) return nullptr;
  return name;
}

std::uint32_t DataCapacity(const Request& request) {
  // Without a buffer or a length to read, the capacity is 0, so reads that need room fail as too
  // short rather than touching a null pointer.
  return request.data == nullptr || request.data_length == nullptr ? 0 : *request.data_length;
}

void SetDataLength(const Request& request, std::uint32_t length) {
  // Callers may pass no length field; the returned length is then simply not reported.
  if (request.data_length != nullptr) *request.data_length = length;
}

// A record read whole that cannot hold the key it was read on.
std::uint16_t ShortRecord(std::int64_t position, int key) {
  // The status comes from DamageFound, with a cause that names both the position and the key
  // number.
  return DamageFound("the record at position " + std::to_string(position) +
                     " is too short to hold key " + std::to_string(key));
}

// The status of `file`'s lost writes, their cause noted for the request
// that reports them.
std::uint16_t ReportLoss(const RecordFile& file) {
  // The file's own cause, when it has one, is appended so the noted cause says both that writes
  // were lost and why.
  std::string cause = "writes acknowledged since the file's last commit were lost";
  if (!file.lost_cause().empty()) cause += ": " + file.lost_cause();
  NoteFailureCause(cause.c_str());
  return file.lost();
}

bool IsWrite(std::uint16_t operation) {
  // These three are the operations refused on a read-only handle.
  return operation == WBT_OP_INSERT || operation == WBT_OP_UPDATE || operation == WBT_OP_DELETE;
}

}  // namespace

// The scratch buffer holds the longest possible record, so ReadAt into it never runs out of room.
Engine::Engine() : scratch_(WBT_MAX_RECORD_LENGTH) {}

std::uint16_t Engine::Call(const Request& request) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Due commits happen only when some request arrives; they run before that request sees the file.
  CommitDue();
  return Dispatch(request);
}

void Engine::ReleaseAll() {
  std::lock_guard<std::mutex> lock(mutex_);
  ReleaseLocked();
}

std::uint16_t Engine::ReleaseLocked() {
  // The first failure in file order wins, and within one file a loss is checked before the Finish
  // status: if file A finishes with an error and file B lost writes, A's error is returned.
  std::uint16_t first_loss = WBT_STATUS_SUCCESS;
  for (const auto& file : files_) {
    const std::uint16_t finished = file->Finish();
    if (first_loss == WBT_STATUS_SUCCESS && file->lost() != WBT_STATUS_SUCCESS) {
      first_loss = ReportLoss(*file);
    }
    if (first_loss == WBT_STATUS_SUCCESS) first_loss = finished;
  }
  for (Handle& handle : handles_) {
    if (!handle.in_use) continue;
    handle.in_use = false;
    handle.file = nullptr;
    // Bumping the generation makes every outstanding position block on these slots unrecognised by
    // Find.
    ++handle.generation;
  }
  files_.clear();
  return first_loss;
}

void Engine::CommitDue() {
  const std::int64_t now = MonotonicNs();
  for (const auto& file : files_) file->CommitIfDue(now);
}

Engine::Handle* Engine::Find(const void* position_block) {
  PositionBlockId id;
  // A block that does not decode, or names a slot beyond the table, is treated as no open file.
  if (!ReadPositionBlock(position_block, &id) || id.index >= handles_.size()) return nullptr;
  Handle& handle = handles_[id.index];
  if (!handle.in_use || handle.generation != id.generation) return nullptr;
  return &handle;
}

std::uint16_t Engine::Dispatch(const Request& request) {
  // Open, Create, Reset and Stop need no handle; every other operation must name an open one.
  switch (request.operation) {
    case WBT_OP_OPEN:
      return Open(request);
    case WBT_OP_CREATE:
      return Create(request);
    case WBT_OP_RESET:
    case WBT_OP_STOP:
      return ReleaseLocked();
    default:
      break;
  }
  Handle* handle = Find(request.position_block);
  switch (request.operation) {
    case WBT_OP_CLOSE:
    case WBT_OP_INSERT:
    case WBT_OP_UPDATE:
    case WBT_OP_DELETE:
    case WBT_OP_GET_EQUAL:
    case WBT_OP_GET_NEXT:
    case WBT_OP_GET_FIRST:
    case WBT_OP_STAT:
    case WBT_OP_GET_POSITION:
    case WBT_OP_GET_DIRECT:
    case WBT_OP_STEP_NEXT:
    case WBT_OP_STEP_FIRST:
      if (handle == nullptr) return WBT_STATUS_FILE_NOT_OPEN;
      break;
    default:
      // An unknown operation is refused even when its position block is valid.
      return WBT_STATUS_INVALID_OPERATION;
  }
  // Acknowledged writes were lost: every request on the file says so, and
  // its Close fails with it.
  if (handle->file->lost() != WBT_STATUS_SUCCESS && request.operation != WBT_OP_CLOSE) {
    return ReportLoss(*handle->file);
  }
  // A walk found the file's records and indexes at odds: no answer from it
  // can be trusted.
  if (!handle->file->inconsistency().empty() && request.operation != WBT_OP_CLOSE) {
    return DamageFound(handle->file->inconsistency());
  }
  // This comes after the loss and inconsistency checks, so a read-only handle on a damaged file
  // reports the damage, not read-only.
  if (IsWrite(request.operation) && handle->read_only) return WBT_STATUS_READ_ONLY;
  switch (request.operation) {
    case WBT_OP_CLOSE:
      return Close(*handle, request);
    case WBT_OP_INSERT:
      return Insert(*handle, request);
    case WBT_OP_UPDATE:
      return Update(*handle, request);
    case WBT_OP_DELETE:
      return Delete(*handle);
    case WBT_OP_STAT:
      return Stat(*handle, request);
    case WBT_OP_GET_POSITION:
      return GetPosition(*handle, request);
    case WBT_OP_GET_DIRECT:
      return GetDirect(*handle, request);
    case WBT_OP_STEP_NEXT:
      return Step(*handle, request, false);
    case WBT_OP_STEP_FIRST:
      return Step(*handle, request, true);
    default:
      // Only Get Equal, Get First and Get Next reach here.
      return GetKeyed(*handle, request);
  }
}

std::uint16_t Engine::Open(const Request& request) {
  if (request.position_block == nullptr) return WBT_STATUS_FILE_NOT_OPEN;
  // A position block that already names an open handle cannot be opened again until it is closed.
  if (Find(request.position_block) != nullptr) return WBT_STATUS_INVALID_OPERATION;
  if (request.key_number != WBT_OPEN_NORMAL && request.key_number != WBT_OPEN_READ_ONLY) {
    return WBT_STATUS_INVALID_OPERATION;
  }
  const char* name = FileName(request);
  if (name == nullptr) return WBT_STATUS_INVALID_FILE_NAME;
  const bool for_writing = request.key_number == WBT_OPEN_NORMAL;

  RecordFile* file = nullptr;
  FileIdentity identity;
  // When the file cannot be identified, it is opened anew instead of being shared.
  if (IdentifyFile(name, &identity)) {
    for (const auto& open : files_) {
      if (open->identity() == identity) file = open.get();
    }
  }
  if (file != nullptr) {
    if (for_writing) {
      // Sharing an already open file for writing still needs the write lock; a failure leaves no
      // handle made.
      const std::uint16_t status = file->LockForWriting();
      if (status != WBT_STATUS_SUCCESS) return status;
    }
  } else {
    std::unique_ptr<RecordFile> opened;
    const std::uint16_t status = RecordFile::Open(name, for_writing, &opened);
    if (status != WBT_STATUS_SUCCESS) return status;
    file = opened.get();
    files_.push_back(std::move(opened));
  }

  auto free_slot = std::find_if(handles_.begin(), handles_.end(),
                                [](const Handle& handle) { return !handle.in_use; });
  if (free_slot == handles_.end()) free_slot = handles_.insert(handles_.end(), Handle{});
  Handle& handle = *free_slot;
  // The slot keeps its generation across the reset: a slot closed at generation 4 (bumped from 3
  // at Close) reopens as 5.
  const std::uint32_t generation = handle.generation + 1;
  handle = Handle{};
  handle.in_use = true;
  handle.generation = generation;
  handle.file = file;
  handle.read_only = !for_writing;
  WritePositionBlock(request.position_block,
                     {static_cast<std::uint32_t>(free_slot - handles_.begin()), generation});
  return WBT_STATUS_SUCCESS;
}

std::uint16_t Engine::Create(const Request& request) {
  const char* name = FileName(request);
  if (name == nullptr) return WBT_STATUS_INVALID_FILE_NAME;
  FileDefinition definition;
  // The definition is parsed from the data buffer with its stated capacity; Create opens no
  // handle.
  const std::uint16_t status = ParseCreateBuffer(static_cast<const std::uint8_t*>(request.data),
                                                 DataCapacity(request), &definition);
  if (status != WBT_STATUS_SUCCESS) return status;
  return RecordFile::Create(name, definition);
}

std::uint16_t Engine::Close(Handle& handle, const Request& request) {
  std::uint16_t status = handle.file->Commit();
  // Lost writes override whatever the commit returned.
  if (handle.file->lost() != WBT_STATUS_SUCCESS) status = ReportLoss(*handle.file);
  RecordFile* file = handle.file;
  handle.in_use = false;
  handle.file = nullptr;
  ++handle.generation;
  // Zeroing the caller's block lets the same block be used for a later Open.
  std::memset(request.position_block, 0, WBT_POSITION_BLOCK_SIZE);
  const bool last = std::none_of(handles_.begin(), handles_.end(), [file](const Handle& other) {
    return other.in_use && other.file == file;
  });
  if (last) {
    // Finish's status counts only when nothing failed earlier; erasing the owning pointer destroys
    // the RecordFile.
    const std::uint16_t finished = file->Finish();
    if (status == WBT_STATUS_SUCCESS) status = finished;
    std::erase_if(files_,
                  [file](const std::unique_ptr<RecordFile>& open) { return open.get() == file; });
  }
  return status;
}

std::uint16_t Engine::CheckKey(const Handle& handle, const Request& request) const {
  const auto& keys = handle.file->definition().keys;
  if (request.key_number < 0 || static_cast<std::size_t>(request.key_number) >= keys.size()) {
    return WBT_STATUS_INVALID_KEY_NUMBER;
  }
  // The key buffer must hold at least the key's defined length, since the current key is copied
  // back into it.
  if (request.key == nullptr || request.key_length < keys[request.key_number].length) {
    return WBT_STATUS_KEY_BUFFER_TOO_SHORT;
  }
  return WBT_STATUS_SUCCESS;
}

void Engine::MakeCurrent(Handle& handle, const Request& request, const RecordOut& out,
                         int key_path) {
  handle.has_current = true;
  handle.current_deleted = false;
  handle.position = out.position;
  handle.key_path = key_path;
  SetDataLength(request, out.length);
  // A key path of -1 (after a step) keeps no key value, so a later Get Next must rebuild it from
  // the record.
  if (key_path < 0) return;
  const FileDefinition& definition = handle.file->definition();
  const Key& key = definition.keys[key_path];
  const auto* record = static_cast<const std::uint8_t*>(out.buffer);
  StoredKeyFromRecord(definition, key, record, &handle.key_value);
  // The caller's key buffer receives the current record's key; callers check the record reaches
  // key.record_end first.
  CopyRawKey(definition, key, record, static_cast<std::uint8_t*>(request.key));
}

std::uint16_t Engine::Insert(Handle& handle, const Request& request) {
  static const std::uint8_t kEmpty = 0;
  // A null data buffer inserts a zero-length record.
  const auto* data = request.data == nullptr ? &kEmpty : static_cast<std::uint8_t*>(request.data);
  const std::uint32_t length = request.data == nullptr ? 0 : DataCapacity(request);
  std::int64_t position = 0;
  const std::uint16_t status = handle.file->Insert(data, length, &position);
  if (status != WBT_STATUS_SUCCESS) return status;
  // An invalid key number does not fail the insert; the new record just becomes current without a
  // key path.
  const bool on_key = CheckKey(handle, request) == WBT_STATUS_SUCCESS;
  RecordOut out{const_cast<std::uint8_t*>(data), length, position, length};
  MakeCurrent(handle, request, out, on_key ? request.key_number : -1);
  return WBT_STATUS_SUCCESS;
}

std::uint16_t Engine::Update(Handle& handle, const Request& request) {
  if (!handle.has_current || handle.current_deleted) return WBT_STATUS_NO_CURRENT_RECORD;
  if (request.data == nullptr) return WBT_STATUS_INVALID_RECORD_LENGTH;
  const auto* data = static_cast<const std::uint8_t*>(request.data);
  const std::uint16_t status = handle.file->Update(handle.position, data, DataCapacity(request));
  if (status != WBT_STATUS_SUCCESS) return status;
  if (handle.key_path >= 0) {
    const FileDefinition& definition = handle.file->definition();
    // Refreshing the stored key value makes a following Get Next continue from the record's new
    // key.
    StoredKeyFromRecord(definition, definition.keys[handle.key_path], data, &handle.key_value);
  }
  return WBT_STATUS_SUCCESS;
}

std::uint16_t Engine::Delete(Handle& handle) {
  if (!handle.has_current || handle.current_deleted) return WBT_STATUS_NO_CURRENT_RECORD;
  const std::uint16_t status = handle.file->Delete(handle.position);
  // The position and key value stay, so a Get Next on the same path can move on from a deleted
  // record, while Update, Delete and Get Position refuse.
  if (status == WBT_STATUS_SUCCESS) handle.current_deleted = true;
  return status;
}

std::uint16_t Engine::Step(Handle& handle, const Request& request, bool first) {
  if (!first && !handle.has_current) return WBT_STATUS_NO_CURRENT_RECORD;
  RecordOut out{request.data, DataCapacity(request)};
  // Position -1 asks for the first record, whatever positions the file holds.
  const std::uint16_t status = handle.file->StepAfter(first ? -1 : handle.position, &out);
  if (status != WBT_STATUS_SUCCESS) return status;
  MakeCurrent(handle, request, out, -1);
  return WBT_STATUS_SUCCESS;
}

std::uint16_t Engine::GetDirect(Handle& handle, const Request& request) {
  std::uint16_t status = CheckKey(handle, request);
  if (status != WBT_STATUS_SUCCESS) return status;
  const std::uint32_t capacity = DataCapacity(request);
  if (capacity < 4) return WBT_STATUS_DATA_BUFFER_TOO_SHORT;
  // The position to read is the first four bytes of the data buffer, little-endian.
  const std::int64_t position = LoadLe32(static_cast<const std::uint8_t*>(request.data));
  // Read into scratch first: the data buffer holds the position until the
  // record is known to fit.
  RecordOut out{scratch_.data(), WBT_MAX_RECORD_LENGTH};
  status = handle.file->ReadAt(position, &out);
  if (status != WBT_STATUS_SUCCESS) return status;
  // With capacity 100 and a 120-byte record, this fails and the caller's buffer still holds the
  // position it sent.
  if (out.length > capacity) return WBT_STATUS_DATA_BUFFER_TOO_SHORT;
  if (out.length < handle.file->definition().keys[request.key_number].record_end) {
    return ShortRecord(out.position, request.key_number);
  }
  std::memcpy(request.data, scratch_.data(), out.length);
  out.buffer = request.data;
  MakeCurrent(handle, request, out, request.key_number);
  return WBT_STATUS_SUCCESS;
}

std::uint16_t Engine::GetKeyed(Handle& handle, const Request& request) {
  std::uint16_t status = CheckKey(handle, request);
  if (status != WBT_STATUS_SUCCESS) return status;
  const int key_number = request.key_number;
  const FileDefinition& definition = handle.file->definition();
  const Key& key = definition.keys[key_number];
  RecordOut out{request.data, DataCapacity(request)};
  if (request.operation == WBT_OP_GET_EQUAL) {
    StoredKey value;
    StoredKeyFromRaw(definition, key, static_cast<const std::uint8_t*>(request.key), &value);
    status = handle.file->FindEqual(key_number, value, &out);
  } else if (request.operation == WBT_OP_GET_FIRST) {
    status = handle.file->FindFirst(key_number, &out);
  } else {
    if (!handle.has_current) return WBT_STATUS_NO_CURRENT_RECORD;
    // A path on another key, or a step path, has no value for this key yet, so it is rebuilt from
    // the current record.
    if (handle.key_path != key_number) {
      // A path on another key, or none: take the current record's value.
      if (handle.current_deleted) return WBT_STATUS_NO_CURRENT_RECORD;
      RecordOut current{scratch_.data(), WBT_MAX_RECORD_LENGTH};
      status = handle.file->ReadAt(handle.position, &current);
      // The current record no longer being at its position means there is no current record to
      // move from.
      if (status == WBT_STATUS_INVALID_POSITION) return WBT_STATUS_NO_CURRENT_RECORD;
      if (status != WBT_STATUS_SUCCESS) return status;
      if (current.length < key.record_end) return ShortRecord(handle.position, key_number);
      StoredKeyFromRecord(definition, key, scratch_.data(), &handle.key_value);
      handle.key_path = key_number;
    }
    status = handle.file->FindNext(key_number, handle.key_value, handle.position, &out);
  }
  if (status != WBT_STATUS_SUCCESS) return status;
  if (out.length < key.record_end) return ShortRecord(out.position, key_number);
  MakeCurrent(handle, request, out, key_number);
  return WBT_STATUS_SUCCESS;
}

std::uint16_t Engine::GetPosition(Handle& handle, const Request& request) {
  if (!handle.has_current || handle.current_deleted) return WBT_STATUS_NO_CURRENT_RECORD;
  if (DataCapacity(request) < 4) return WBT_STATUS_DATA_BUFFER_TOO_SHORT;
  // The position goes out as four little-endian bytes, the same form Get Direct reads.
  StoreLe32(static_cast<std::uint8_t*>(request.data), static_cast<std::uint32_t>(handle.position));
  SetDataLength(request, 4);
  return WBT_STATUS_SUCCESS;
}

std::uint16_t Engine::Stat(Handle& handle, const Request& request) {
  const FileDefinition& definition = handle.file->definition();
  // The stat buffer's size depends on the definition, so the check is made before counting any
  // records.
  const std::uint32_t size = StatSize(definition);
  if (DataCapacity(request) < size) return WBT_STATUS_DATA_BUFFER_TOO_SHORT;
  std::uint32_t count = 0;
  const std::uint16_t status = handle.file->CountRecords(&count);
  if (status != WBT_STATUS_SUCCESS) return status;
  WriteStat(definition, count, static_cast<std::uint8_t*>(request.data));
  SetDataLength(request, size);
  return WBT_STATUS_SUCCESS;
}

}  // namespace wbtrv32
