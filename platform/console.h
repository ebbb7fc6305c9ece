// The console as the repair pass needs it: a keyboard that can be asked,
// without blocking, whether a key is waiting, and read one code at a time
// without echo; and standard streams written through.
//
// console_posix.cc and console_windows.cc hold the two platforms' versions.
#ifndef REPOINT_PLATFORM_CONSOLE_H_
#define REPOINT_PLATFORM_CONSOLE_H_

#include <cstdio>
#include <memory>

namespace repoint {

// Codes of the console keyboard, as a PC keyboard gives them: a key that
// yields a character reads as its code (Esc as 27); a key that yields none
// (cursor, editing and function keys) reads as a lead code, 0 or 224, then
// at the next read its second code.
class ConsoleKeyboard {
 public:
  virtual ~ConsoleKeyboard() = default;

  // True when a code is waiting to be read, the second code of a two-code
  // key included. Never blocks. Always false without a console keyboard.
  virtual bool KeyWaiting() = 0;

  // The next code, 0 to 255, without echo; a value outside 0 to 255 when
  // the read fails. Called only after KeyWaiting() said yes, so it returns
  // at once.
  virtual int ReadCode() = 0;
};

// The keyboard of the console that controls this process; a keyboard on
// which no key is ever waiting when there is none. While the returned
// object lives the console hands over keys at once and does not echo them;
// its settings are restored when the object is destroyed, and also when
// the process ends through std::exit or a signal while it lives.
//
// While it lives, a stop that no key gave reads as a waiting Esc, so the
// pass stops after its current record as on Esc: the user's interrupt
// (Ctrl+C; on POSIX also SIGTERM and SIGHUP) once the first walk over the
// memo file has begun (StopsWaitForRecords), a standard stream that cannot
// be written, and on POSIX a file grown to the size limit of the process.
// Before the first walk, when nothing has been changed yet and the process
// may be blocked in an open, the first interrupt ends the process at once;
// after it, a second interrupt does. One keyboard at a time.
std::unique_ptr<ConsoleKeyboard> OpenConsoleKeyboard();

// Called as a walk over the memo file begins: from then until the keyboard
// closes, the user's interrupt waits for the walk's next record.
void StopsWaitForRecords();

// Why a stop is pending that no key gave.
enum class StopCause {
  kNone,
  kInterrupt,      // Ctrl+C, SIGTERM, SIGHUP
  kOutputFailed,   // a write to standard output or standard error failed
  kFileSizeLimit,  // POSIX: a file reached the size limit of the process
};
StopCause PendingStop();

// The sentence that says why standard output or standard error cannot be
// written, naming the stream: for the message of a run stopped by it.
const char* FailedStreamReason();

// Called first in the process: a standard stream that is closed is taken
// by a descriptor that refuses writes, so that no file opened later
// becomes it and a write to it fails as it would have; on POSIX a broken
// pipe (SIGPIPE) and a file reaching the size limit (SIGXFSZ) no longer end
// the process, they make the write fail and are noted for PendingStop().
void GuardStandardStreams();

// True when the stream is a terminal or console, where turning marks and
// backspaces show as they are meant to.
bool IsTerminal(std::FILE* stream);

// The width of the terminal the stream writes to, in columns; 0 when it is
// no terminal or its width is unknown.
int TerminalColumns(std::FILE* stream);

// While it lives, the user's interrupt and the other signals that end the
// process at once (on POSIX Ctrl+C, Ctrl+\, SIGTERM and SIGHUP; on Windows
// Ctrl+C and Ctrl+Break) are held, and acted on as usual when it is
// destroyed. The files are closed under it: a process ended in the middle of
// a Close loses the writes that the Close was to keep. One at a time.
class InterruptsHeld {
 public:
  InterruptsHeld();
  ~InterruptsHeld();

  InterruptsHeld(const InterruptsHeld&) = delete;
  InterruptsHeld& operator=(const InterruptsHeld&) = delete;
};

// Makes standard output and standard error written through: each print is
// out before it returns, so text of the two streams lands in the order
// printed. On Windows each print is handed to the system in one piece, not
// a byte at a time; on a Windows console, where each write is dear, the
// prints of a moment go out together, within some 50 ms, in the same order.
void MakeStandardStreamsWriteThrough();

}  // namespace repoint

#endif  // REPOINT_PLATFORM_CONSOLE_H_
