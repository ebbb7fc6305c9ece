// Repoint's command line:
//   repoint OldNoteFile NewNoteFile MemoFile [/K#] [/P] [/S] [/D | /DD]
//                                            [/N] [/J] [/U] [/I] [/F]
// Three file names, then the options, each of them one of the forms above,
// after a slash or a hyphen, in either case. At most three of /K#, /P, /S
// and /D (or /DD) may be given; /N, /J, /U, /I and /F are not counted.
// Anything else is refused before a file is opened: a mistyped option that
// ran anyway (/preview read as /P) could purge memos.
#ifndef REPOINT_APP_COMMAND_LINE_H_
#define REPOINT_APP_COMMAND_LINE_H_

#include <cstdint>
#include <cstdio>
#include <string>

#include "btrieve/file_set.h"

namespace repoint {

// Final before the first file is opened.
struct RunSettings {
  int debug_level = 0;           // 0 off, 1 debug (/D), 2 super debug (/DD)
  std::int32_t key_number = 0;   // /K#
  bool purge = false;            // /P
  bool status_reporting = true;  // off with /S
  bool preview = false;          // /N: every file read-only, nothing written
  bool journal = false;          // /J: plan into a journal, then change (the default)
  bool undo = false;             // /U: undo the journaled repair
  bool in_place = false;         // /I: change in place, without a journal
  bool force = false;            // /F: go on although the plan looks wrong
};

struct CommandLine {
  enum class Action {
    kUsage,        // write the usage text
    kVersion,      // write the version
    kRefused,      // refuse: `refusal` says which argument and why
    kNameTooLong,  // refuse: `too_long` names the argument
    kRun,
  };
  Action action = Action::kUsage;
  RunSettings settings;
  // Point into the argument vector; valid for kRun.
  FileNames names = {};
  // "OldNoteFile", "NewNoteFile" or "MemoFile"; valid for kNameTooLong.
  const char* too_long = nullptr;
  // One sentence naming the argument refused, with its line end; valid for
  // kRefused.
  std::string refusal;
};

// Reads argv[0..argc). /?, -?, -h or --help anywhere asks for the usage
// text, --version for the version, whichever comes first. So do fewer than
// three file names, and a question mark as first or second character of
// the first argument. A file name longer than kMaxFileNameLength is
// refused, and so is any argument after the three names that is not an
// option, and a fourth of /K#, /P, /S and /D; a refusal writes nothing to
// `err`. Otherwise the options are applied from the last to the first, so
// that of an option given twice the leftmost stays in force; the file names
// themselves are never taken for options, so an absolute path cannot
// switch one on. The options write their messages to `err`: "Debug
// Enabled!" (after "Super " for /DD) and "Using Key Number %d." (/K#:
// base-10, clamped to 32 bits). With /N, a line saying that nothing will be
// changed comes before them.
CommandLine ReadCommandLine(int argc, const char* const* argv, std::FILE* err);

}  // namespace repoint

#endif  // REPOINT_APP_COMMAND_LINE_H_
