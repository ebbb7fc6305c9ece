// What the record manager needs of the operating system, kept apart so that
// the same engine builds for POSIX systems (os_file_posix.cc) and Windows
// (os_file_windows.cc): the file that carries a record file's lock against
// other processes, the identity of a physical file whatever its name, syncing
// to disk, and a monotonic clock.
#ifndef REPOINT_ENGINE_OS_FILE_H_
#define REPOINT_ENGINE_OS_FILE_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace wbtrv32 {

// One physical file, whatever name or link reached it.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  bool operator==(const FileIdentity&) const = default;
};

// A file held open for its lock. The lock is advisory on POSIX and mandatory
// on Windows, so it covers a byte range that no reader or writer of the file
// ever touches. Closed, and its lock dropped, when destroyed.
class OsFile {
 public:
  OsFile() = default;
  ~OsFile();
  OsFile(const OsFile&) = delete;
  OsFile& operator=(const OsFile&) = delete;

  // Opens an existing file without taking a lock; a name that is no regular
  // file (a directory, a device, a pipe) gives 30 without waiting on it.
  // Returns a status.
  std::uint16_t OpenExisting(const char* path);
  // Creates a new file, never replacing one (59). Returns a status.
  std::uint16_t CreateNew(const char* path);

  // Takes the lock, shared or exclusive, without waiting: 85 when another
  // holder stands in the way. A shared lock that fails to become exclusive
  // is kept where the system allows: a conversion may let it go on its way
  // (POSIX's flock does), and when it cannot be taken back, for another
  // process took the file in between, the file is no longer locked (SQLite's
  // own lock, which a reader holds, still keeps the writer's commits out).
  std::uint16_t Lock(bool exclusive);
  // Writes the file's data and metadata through to the disk. Returns a
  // status: a failed sync (2, with the system's words as the cause) means
  // what was written may not be on the disk.
  std::uint16_t Sync();

  const FileIdentity& identity() const { return identity_; }
  // True when the user may write the file (known once it is open).
  bool may_write() const { return may_write_; }

 private:
  std::intptr_t native_ = -1;  // a descriptor, or a HANDLE; -1 for none on both
  FileIdentity identity_;
  bool may_write_ = false;
  bool locked_ = false;
};

// The identity of the file `path` names; false when it cannot be had.
bool IdentifyFile(const char* path, FileIdentity* identity);

// Removes the file `path` (once the last holder closes it, on Windows).
void RemoveFile(const char* path);

// `path` as SQLite takes file names: in UTF-8.
std::string SqliteFileName(const char* path);

// The operating system's own words for the last failure of the calls above.
std::string LastOsErrorText();
// ...and for the system error code `error` (errno, or GetLastError()'s).
std::string SystemErrorText(int error);

// The status of a system error that is no fault of the file, so that it is
// not taken for damage: descriptors or handles exhausted 86, memory 101, the
// disk or network share that holds the file out of reach 95. 0 for any
// other error.
std::uint16_t StatusOfSystemError(int error);

// The monotonic clock, in nanoseconds.
std::int64_t MonotonicNs();

// `bytes` of zeroed memory for a table read at random, whose pages cost
// nothing until written; in large pages where the system gives them without
// privileges, since a lookup in such a table otherwise costs a miss of the
// address translation cache as well as one of the data cache. nullptr when
// there is no memory. Freed with FreeTable(memory, bytes).
void* AllocateTable(std::size_t bytes);
void FreeTable(void* memory, std::size_t bytes);

}  // namespace wbtrv32

#endif  // REPOINT_ENGINE_OS_FILE_H_
