// The usage text, written when the command line asks for it.
#ifndef REPOINT_APP_USAGE_TEXT_H_
#define REPOINT_APP_USAGE_TEXT_H_

#include <cstdio>

namespace repoint {

// The part of the usage text after the classic options: the other options,
// how options are written, and the exit statuses.
inline constexpr const char* kUsageTextOptions =
    "    Use the /DD option to enable DEBUG mode with a trace of every request.\n"
    "    Use the /N option to preview the run: every file read-only, no change.\n"
    "    Use the /J option to keep a journal, MemoFile.repoint (the default).\n"
    "    Use the /U option to undo the repair recorded in MemoFile.repoint.\n"
    "    Use the /I option to repair in place, without a journal.\n"
    "    Use the /F option to go on although the plan looks wrong.\n"
    "    Options follow the three file names, after / or -, in either case; at\n"
    "    most three of /K#, /P, /S and /D. /? or --help shows this text,\n"
    "    --version the version.\n\n"
    "    Exit Status: 9 after a run to the end of the MemoFile (the normal\n"
    "    EndOfFile), or when its work was done already; 0 after this text;\n"
    "    1 when refused before any change; 255 when stopped (Esc, Ctrl+C);\n"
    "    otherwise the record manager status that ended the run (6 key not\n"
    "    defined, 11 file name too long, 12 file not found, 85 file locked).\n\n";

void WriteUsageText(std::FILE* out);

}  // namespace repoint

#endif  // REPOINT_APP_USAGE_TEXT_H_
