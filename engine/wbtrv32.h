// The embedded record manager's public contract.
//
// libwbtrv32.so exports one C function, BTRCALL, with the arguments of the
// platform record manager's call entry, and keeps each file in one SQLite
// database. A program written for the platform's wbtrv32.dll links this
// library instead and needs no other change.
//
// Everything a caller may rely on is stated here: operation codes, statuses,
// the layout of the Create and Stat buffers, and what a position is. It is the
// one statement of that contract: Repoint itself (on Windows too, where it
// calls the platform's wbtrv32.dll) and its scripted record manager take their
// codes from here. Plain C, for any C or C++ compiler; every name it defines
// carries the prefix WBT_ or WBTRV32_.
#ifndef REPOINT_ENGINE_WBTRV32_H_
#define REPOINT_ENGINE_WBTRV32_H_

#include <stdint.h>

// WBTRV32_API marks what the library exports; WBTRV32_CALL is the calling
// convention of the entry points (the platform's on 32-bit Windows).
#if defined(_WIN32)
#define WBTRV32_API
#define WBTRV32_CALL __stdcall
#elif defined(__GNUC__) || defined(__clang__)
#define WBTRV32_API __attribute__((visibility("default")))
#define WBTRV32_CALL
#else
#define WBTRV32_API
#define WBTRV32_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

// The call entry.
//   operation       one of the WBT_OP_ codes below
//   position_block  128 bytes, zero before Open; only the library writes it
//   data_buffer     record, file definition or stat buffer, per operation
//   data_length     in: the buffer's size or the count of bytes to write;
//                   out: the count of bytes returned
//   key_buffer      file name (Open, Create), NUL-terminated within its
//                   key_length bytes (256 when key_length is 255), or a key
//                   value, per operation
//   key_length      size of key_buffer; 255 from callers that pass 256 bytes
//   key_number      the key of a keyed operation; for Open 0 or -2 (read-only)
// Returns a status, 0 for success. A request that fails changes nothing: no
// buffer, no length, no currency (a short data buffer, 22, returns no part
// of the record).
//
// Currency, per position block: a read (Step, Get) or an Insert makes its
// record current; Get Position returns its position; Update rewrites it at
// exactly data_length bytes; Delete removes it, after which Step Next and
// Get Next go on from its place. Keyed reads (Get Equal, First, Next,
// Direct) also put the record's value on the given key into the key buffer
// (key_length must hold it: 21) and set the key path that Get Next follows;
// Get Next on another key goes on from the current record's value on that
// key. Step Next and Get Next with no current record give 8. Open on a block
// that is open gives 1. Blocks on one file never disturb each other, and a
// file opened twice in one process (under any name) is one file.
//
// Durability: each request is atomic, and every commit is synced to disk,
// the journal before the file, so that a process killed at any moment, or a
// power loss, leaves every file sound with a prefix of its writes. What such
// a crash may lose is the commit window, the writes not yet committed.
// Commits are weighed at each call (an idle writer's last writes wait for
// its next call) and made at once at Close, Reset, Stop and process exit:
//   - a transaction whose journal (the originals of the pages it dirtied)
//     holds at most 1 MiB, or at most 1.5 times the bytes of the records its
//     requests wrote, is committed when 200 ms old: a window of 200 ms;
//   - any other (changes spread over a large file, such as keys rewritten in
//     random order, where committing every 200 ms would rewrite the key's
//     whole index each time) when its journal has come down to that share,
//     when the pages it dirtied fill the budget of 80 MiB, and at the latest
//     when 60 s old: a window of up to 60 s and 80 MiB of pages;
//   - a writer that has written one record in 64 of a file, and at least
//     4,096 (counted on across the commits that the budget or the age
//     forced), or at least 2,048 that dirtied 32 MiB of pages, sets aside
//     the indexes of the file's keys that allow duplicates: it stops
//     maintaining them, and builds them anew in key order at its last commit
//     (Close, Reset, Stop, exit). Its pages go to the file, behind the
//     journal that undoes them, once 32 MiB are dirty, and its transaction
//     is committed when 60 s old with the indexes still set aside: a window
//     of up to 60 s, and in pages whatever it wrote in that time. A repair
//     of 1,000,000 or 4,000,000 memos is one transaction. Unique keys are
//     always maintained, so that a duplicate is refused (5) at the request
//     that makes it; a request that reads through a set-aside index builds
//     it first.
//     Should such a writer stop without its last commit (killed, a crash),
//     the file is sound as its last commit left it, and the next writer's
//     open builds the indexes when a request first reads through one or at
//     its last commit. A read-only open writes nothing: it answers 56, as
//     does an open by a user who may not write the file. The library of
//     version 1.0.0 reads such a file as damaged (2).
//
// A writer stopped inside a transaction leaves FILE-journal beside the file:
// the originals of the pages it overwrote. The next writer's open rolls it
// back, but only onto the file it was written for, in the state it was
// written for: each transaction first advances a mark of the file's own (a
// random identity given at Create and a count of its transactions), whose
// original the journal therefore holds, and the open compares it with the
// file's before anything reads the file. A journal beside another file, or
// beside an older copy of the same file, is never applied: the open answers
// 14 and leaves both as they are. A read-only open (or a user who may not
// write the file) answers 15 for a journal to roll back. Never delete
// FILE-journal while FILE is to be kept: it alone can undo the pages that the
// stopped writer overwrote.
// The environment's WBTRV32_COMMIT_SECONDS (0.2 to 3600) sets the latest age
// in place of 60 s (0.2 gives every transaction the 200 ms window, at the cost
// of rewriting a spread transaction's pages at every commit), and WBTRV32_WRITE_CACHE_MIB (1 to
// 4096) the budget, which is also the page cache of a file being written.
//
// Lost writes are never silent. A write acknowledged with 0 is kept only
// once its transaction commits. When a commit fails (a full disk, 18; an I/O
// error or a failed sync, 2; ...), or SQLite rolls the transaction back on
// its own, every write since the file's last commit is undone and the file
// stays sound at that commit; from then on every request on that file, on
// any position block, returns that status, and so does its Close, which
// still closes the block. The loss is forgotten only when the file's last
// block is closed: opened again, the file is usable. Reset and Stop return
// it too, for the first such file. Only a commit delayed by an SQL reader
// of the file (85) keeps its transaction and is tried again at later calls.
//
// Reads are verified. A record read (Step, Get) must have a valid length
// and agree with each of its key entries,
// and the record Get Equal finds must hold the value asked for; otherwise
// the answer is 2. Before a file first answers "no record there" (43 from
// Get Direct, 4 from Get Equal) it is checked whole, once per open, as
// wbtrv32_check_file does. A read-ahead, which walks the file in physical
// order to fill the caches, and Step check that positions rise; the
// read-ahead also that every record's position and key value are those the
// key's index holds. A file that fails the check, or either walk, answers
// 2, with the cause, to every request until its last block is closed: a
// damaged file can answer a lookup with a record it does not hold where it
// was asked. Bytes of a record outside its keys are not verified.
//
// Only files of this record manager's own making are opened: a file holding
// any table, index, trigger or view that it did not create, or one of its own
// changed, answers Open with 2 (the cause names the object) before any of its
// SQL can run, and every connection runs with SQLite's defensive settings.
// The library configures SQLite per connection only, never process-wide.
//
// Faults keep their own statuses: no more descriptors 86, no more memory
// 101, the file's disk or share out of reach 95; a failed sync when the last
// block on a written file is closed fails that Close with 2. Every 2 comes
// with a cause (wbtrv32_failure_cause).
//
// Sharing: a file open for writing (Open with 0, by a user who may write it)
// is locked against every other process, whose Open gives 85 at once; files
// opened read-only (-2, or not writable by the user) are shared by readers.
WBTRV32_API uint16_t WBTRV32_CALL BTRCALL(uint16_t operation, void* position_block,
                                          void* data_buffer, uint32_t* data_length,
                                          void* key_buffer, uint8_t key_length, int8_t key_number);

enum {
  WBT_POSITION_BLOCK_SIZE = 128,
  WBT_MAX_RECORD_LENGTH = 63000,
  WBT_MAX_KEY_LENGTH = 255,
  WBT_STAT_BUFFER_SIZE = 33236,
  WBT_MAX_KEYS = 119,
  WBT_MAX_SEGMENTS = 119,
};

enum {
  WBT_OP_OPEN = 0,
  WBT_OP_CLOSE = 1,
  WBT_OP_INSERT = 2,
  WBT_OP_UPDATE = 3,
  WBT_OP_DELETE = 4,
  WBT_OP_GET_EQUAL = 5,
  WBT_OP_GET_NEXT = 6,
  WBT_OP_GET_FIRST = 12,
  WBT_OP_CREATE = 14,
  WBT_OP_STAT = 15,
  WBT_OP_GET_POSITION = 22,
  WBT_OP_GET_DIRECT = 23,
  WBT_OP_STEP_NEXT = 24,
  WBT_OP_STOP = 25,
  WBT_OP_RESET = 28,
  WBT_OP_STEP_FIRST = 33,
};

enum {
  WBT_OPEN_NORMAL = 0,
  WBT_OPEN_READ_ONLY = -2,
};

// Statuses carry the numbers that the platform's record manager gives for the
// same conditions.
enum {
  WBT_STATUS_SUCCESS = 0,
  WBT_STATUS_INVALID_OPERATION = 1,
  WBT_STATUS_IO_ERROR = 2,  // also: the file is damaged
  WBT_STATUS_FILE_NOT_OPEN = 3,
  WBT_STATUS_KEY_NOT_FOUND = 4,
  WBT_STATUS_DUPLICATE_KEY = 5,
  WBT_STATUS_INVALID_KEY_NUMBER = 6,
  WBT_STATUS_NO_CURRENT_RECORD = 8,
  WBT_STATUS_END_OF_FILE = 9,
  WBT_STATUS_KEY_FIELD_MODIFIED = 10,
  WBT_STATUS_INVALID_FILE_NAME = 11,
  WBT_STATUS_FILE_NOT_FOUND = 12,
  // A journal (FILE-journal: the originals of the pages that an unfinished
  // transaction overwrote) stands beside the file, but the file is not the
  // one it was written for (a copy put back, another file copied in): it is
  // never rolled onto it. The file and the journal are left as they are;
  // recmgr journal tells whose it is and sets it aside.
  WBT_STATUS_FOREIGN_JOURNAL = 14,
  // A writer stopped before its last commit, and its journal must be rolled
  // back onto the file; a read-only open (or a user who may not write the
  // file) never writes, so it leaves file and journal as they are. Opened
  // once for writing, the file is back at that writer's last commit.
  WBT_STATUS_ROLLBACK_PENDING = 15,
  WBT_STATUS_DISK_FULL = 18,             // also: the next position would pass 0xFFFFFFFF
  WBT_STATUS_MANAGER_NOT_LOADED = 20,    // never from this library: a caller's own, when the
                                         // record manager cannot be reached
  WBT_STATUS_KEY_BUFFER_TOO_SHORT = 21,  // key_length below the key's length, or no key buffer
  WBT_STATUS_DATA_BUFFER_TOO_SHORT = 22,
  WBT_STATUS_INVALID_PAGE_SIZE = 24,  // Create: page size not 0 and not 512 to 4096 by 512
  WBT_STATUS_INVALID_KEY_COUNT =
      26,  // Create: more than WBT_MAX_KEYS keys or WBT_MAX_SEGMENTS segments
  WBT_STATUS_INVALID_KEY_POSITION = 27,   // Create: a segment ending past WBT_MAX_RECORD_LENGTH
  WBT_STATUS_INVALID_RECORD_LENGTH = 28,  // a record shorter than the file's minimum or its keys,
                                          // or longer than WBT_MAX_RECORD_LENGTH
  WBT_STATUS_INVALID_KEY_LENGTH = 29,     // Create: a segment of length 0, an integer segment not
                                       // 1, 2, 4 or 8 bytes, a key over WBT_MAX_KEY_LENGTH bytes,
                                       // an unknown type, or flags differing between segments
  WBT_STATUS_NOT_A_RECORD_MANAGER_FILE = 30,
  WBT_STATUS_INVALID_POSITION = 43,
  WBT_STATUS_READ_ONLY = 46,
  WBT_STATUS_CHANGED_BY_ANOTHER = 54,  // never from this library: a file is written by one
                                       // process at a time
  // A writer stopped before building the indexes it had set aside (see
  // Durability above): the file is sound, and a read-only open (or a user
  // who may not write it) does not build them. Opened once for writing, the
  // file gets them back.
  WBT_STATUS_INDEXES_PENDING = 56,
  WBT_STATUS_FILE_EXISTS = 59,  // Create never replaces a file
  WBT_STATUS_FILE_LOCKED = 85,
  WBT_STATUS_FILE_TABLE_FULL = 86,     // the process may open no more files: its descriptors
                                       // (POSIX: EMFILE, ENFILE; ulimit -n) or handles are used up
  WBT_STATUS_PERMISSION_DENIED = 94,   // the user may not read the file (or create it there)
  WBT_STATUS_DEVICE_UNAVAILABLE = 95,  // the disk or network share that holds the file cannot
                                       // be reached: a connection lost, a device not ready
  WBT_STATUS_OUT_OF_MEMORY = 101,      // the system gave the library no more memory (ENOMEM,
                                       // ulimit -v), or the library raised an exception
                                       // for want of it: the request failed as a whole
};

// Create (14): data_buffer holds a file definition, key_buffer the
// NUL-terminated file name. All integers little-endian.
//   bytes 0-1  minimum record length
//   bytes 2-3  page size (512 to 4096, a multiple of 512, or 0 for 4096);
//              the first record's position
//   bytes 4-5  number of keys
//   bytes 6-7  file flags, 0
//   bytes 8-   the key segments, 8 bytes each, keys in order 0, 1, ...;
//              a key's segments follow each other, every one but its last
//              carrying WBT_KEY_SEGMENTED.
// A segment: bytes 0-1 offset in the record (from 0), 2-3 length,
// byte 4 type (WBT_KEY_TYPE_...), byte 5 flags (WBT_KEY_... bits), bytes 6-7 zero.
// The flags other than WBT_KEY_SEGMENTED must be the same on all of a key's
// segments. data_length is 8 + 8 * segment count.
enum {
  WBT_FILE_DEF_HEADER_SIZE = 8,
  WBT_SEGMENT_DEF_SIZE = 8,
};

enum {
  WBT_KEY_TYPE_STRING = 0,
  WBT_KEY_TYPE_SIGNED = 1,    // little-endian two's complement, 1, 2, 4 or 8 bytes
  WBT_KEY_TYPE_UNSIGNED = 2,  // little-endian, 1, 2, 4 or 8 bytes
  WBT_KEY_TYPE_BINARY = 3,
};

enum {
  WBT_KEY_DUPLICATES = 0x01,
  WBT_KEY_MODIFIABLE = 0x02,
  WBT_KEY_CASE_INSENSITIVE = 0x04,
  WBT_KEY_SEGMENTED = 0x08,
};

// Stat (15): with data_length at least WBT_STAT_HEADER_SIZE + 8 * segment count
// (callers pass WBT_STAT_BUFFER_SIZE), data_buffer receives
//   bytes 0-1   minimum record length
//   bytes 2-3   page size
//   bytes 4-5   number of keys
//   bytes 6-9   number of records, unsigned 32-bit
//   bytes 10-11 file flags
//   bytes 12-13 number of segments
//   bytes 14-15 zero
//   bytes 16-   the segments, in the layout of Create
// and data_length the count of bytes filled. A shorter buffer gives 22.
enum {
  WBT_STAT_HEADER_SIZE = 16,
};

// A position is a record's physical position: 4 bytes, little-endian,
// unique in its file and stable for the record's life. Positions rise in
// physical order. Get Position (22) returns it in a 4-byte data buffer;
// Get Direct (23) takes it in bytes 0-3 of the data buffer.

// Administrative check, outside the call entry, for the file utility: opens
// the named file read-only, runs SQLite's own integrity check and the
// library's invariants (every key entry matches a record and every record its
// key entries; positions unique and within 32 bits; the definitions sound).
// Returns 0 when the file is sound; otherwise a status (2 damaged, 12 not
// found, 30 not a file of this library, 85 locked, ...) with a one-line
// description of the first problem found in report (NUL-terminated,
// truncated to report_size): for a file that could not be opened, the
// underlying cause where there is one (the status's meaning is the
// caller's to add), else that meaning.
WBTRV32_API uint16_t WBTRV32_CALL wbtrv32_check_file(const char* file_name, char* report,
                                                     uint32_t report_size);

// The underlying cause of the last request of this thread that failed: the
// operating system's or SQLite's own words behind its status ("Permission
// denied", "database disk image is malformed", ...), or nothing when the
// status says all there is (4, 9, ...) or the request succeeded. Every request
// through BTRCALL starts with none, so ask right after the failing request.
// Copies it NUL-terminated into text, truncated to text_size, and returns its
// full length (0: no cause).
WBTRV32_API uint32_t WBTRV32_CALL wbtrv32_failure_cause(char* text, uint32_t text_size);

#ifdef __cplusplus
}
#endif

#endif  // REPOINT_ENGINE_WBTRV32_H_
