// Windows console. The C runtime's console functions already read the
// console's own keyboard, not standard input, without echo and with the
// lead codes of a PC keyboard, so the keyboard is a thin layer over
// _kbhit and _getch. Without a console, _kbhit never reports a key.
//
// Each _kbhit asks the console, a call into the system that costs far more
// than the work of one memo record (half a millisecond under Wine). So
// after a test that found no key the next one waits kQuietPollMilliseconds:
// the tests take at most some 2.5% of a run, a key is seen that much later,
// and keys typed ahead are still read one per record. Each test also lets out
// the console output held back since the last write (held_output_windows.h),
// and the keyboard's opening and closing let it all out: the files open, and
// the run ends, behind it.
//
// Ctrl+C and Ctrl+Break ask the pass to stop as Esc does: from the first
// one on a key is reported waiting and reads as 27. Before the first walk
// over the memo file, and for a second one, the request goes to the
// system's handler, which ends the process at once. A standard stream that
// cannot be written stops the pass like Ctrl+C. The console's modes are
// never changed, so there is nothing to restore.
#include <conio.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "platform/console.h"
#include "platform/held_output_windows.h"

namespace repoint {
namespace {

constexpr int kEscCode = 27;

// Raised on the system's handler thread, read on the pass's.
volatile LONG g_stop_requests = 0;
// Nonzero while InterruptsHeld lives: every request is only counted.
volatile LONG g_held = 0;
// Nonzero once a walk over the memo file has begun (StopsWaitForRecords).
volatile LONG g_stops_wait = 0;

// The least time between two console tests that found no key.
constexpr ULONGLONG kQuietPollMilliseconds = 20;

// The exit status the system's own handler gives a process ended by Ctrl+C.
constexpr UINT kEndedByControlC = 0xC000013A;

BOOL WINAPI OnConsoleControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  const LONG requests = InterlockedIncrement(&g_stop_requests);
  if (InterlockedCompareExchange(&g_held, 0, 0) != 0) return TRUE;
  if (requests == 1 && InterlockedCompareExchange(&g_stops_wait, 0, 0) != 0) return TRUE;
  // The system's handler ends the process without the C runtime's exit.
  WriteHeldOutputUnlessBusy();
  return FALSE;
}

bool StopRequested() { return InterlockedCompareExchange(&g_stop_requests, 0, 0) != 0; }

bool StreamFailed(std::FILE* stream) {
  return std::ferror(stream) != 0 || ConsoleWriteFailed(stream);
}

bool StandardStreamFailed() { return StreamFailed(stdout) || StreamFailed(stderr); }

class ConioKeyboard final : public ConsoleKeyboard {
 public:
  ConioKeyboard() {
    InterlockedExchange(&g_stop_requests, 0);
    InterlockedExchange(&g_stops_wait, 0);
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
    WriteHeldOutput();
  }
  ~ConioKeyboard() override {
    SetConsoleCtrlHandler(OnConsoleControl, FALSE);
    InterlockedExchange(&g_stops_wait, 0);
    WriteHeldOutput();
  }

  ConioKeyboard(const ConioKeyboard&) = delete;
  ConioKeyboard& operator=(const ConioKeyboard&) = delete;

  bool KeyWaiting() override {
    WriteHeldOutputIfDue();
    if (PendingStop() != StopCause::kNone) return true;
    const ULONGLONG now = GetTickCount64();
    if (!key_found_ && now - last_test_ < kQuietPollMilliseconds) return false;
    last_test_ = now;
    key_found_ = _kbhit() != 0;
    return key_found_;
  }
  int ReadCode() override { return PendingStop() != StopCause::kNone ? kEscCode : _getch(); }

 private:
  // Whether the last console test found a key; true at first, so that a
  // key typed before the pass is seen at its first record.
  bool key_found_ = true;
  ULONGLONG last_test_ = 0;
};

}  // namespace

std::unique_ptr<ConsoleKeyboard> OpenConsoleKeyboard() { return std::make_unique<ConioKeyboard>(); }

void StopsWaitForRecords() { InterlockedExchange(&g_stops_wait, 1); }

StopCause PendingStop() {
  if (StopRequested()) return StopCause::kInterrupt;
  if (StandardStreamFailed()) return StopCause::kOutputFailed;
  return StopCause::kNone;
}

const char* FailedStreamReason() {
  return StreamFailed(stdout) ? "writing to standard output failed"
                              : "writing to standard error failed";
}

// Windows hands a process without a standard stream a handle that is no
// file, so there is no descriptor for a file to take; nor are there
// SIGPIPE and SIGXFSZ.
void GuardStandardStreams() {}

bool IsTerminal(std::FILE* stream) {
  DWORD mode = 0;
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

int TerminalColumns(std::FILE* stream) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  if (handle == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(handle, &info)) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

// What is held comes out before the files close: a Close may take a while.
InterruptsHeld::InterruptsHeld() {
  InterlockedExchange(&g_held, 1);
  WriteHeldOutput();
}

// A second request that came while held ends the process now, as the
// system's handler would have then.
InterruptsHeld::~InterruptsHeld() {
  InterlockedExchange(&g_held, 0);
  if (InterlockedCompareExchange(&g_stop_requests, 0, 0) < 2) return;
  WriteHeldOutput();
  ExitProcess(kEndedByControlC);
}

}  // namespace repoint
