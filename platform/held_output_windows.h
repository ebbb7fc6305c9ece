// The console output that standard_streams_windows.cc holds back, as the
// keyboard and the signal handling of console_windows.cc let it out.
//
// On a console, a print that comes soon after the last console write is
// held back, so that the prints of a moment make one console
// write. What waits goes out with a later print, or here: each test of the
// keyboard lets it out once it has waited long enough, and the points where
// the program may go quiet for a while or end without the C runtime's exit
// let it out at once.
#ifndef REPOINT_PLATFORM_HELD_OUTPUT_WINDOWS_H_
#define REPOINT_PLATFORM_HELD_OUTPUT_WINDOWS_H_

#include <cstdio>

namespace repoint {

// Writes out what standard output and standard error hold, in the order it
// was printed.
void WriteHeldOutput();

// The same, from the system's console-control thread as it lets the process
// end; it gives up when the program's own thread is in a console write, so
// that a write the console stalls (a selection pauses its output) does not
// keep the process from ending.
void WriteHeldOutputUnlessBusy();

// Writes out what they hold if the last console write is old enough that
// one more keeps the console's writes as few as intended.
void WriteHeldOutputIfDue();

// True once a write of held text to the console of `stream` has failed:
// that text is lost, as a failed write of the C runtime's would be.
bool ConsoleWriteFailed(std::FILE* stream);

}  // namespace repoint

#endif  // REPOINT_PLATFORM_HELD_OUTPUT_WINDOWS_H_
