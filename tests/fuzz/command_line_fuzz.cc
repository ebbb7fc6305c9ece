// Fuzz target: Repoint's command line. The input is split at NUL bytes into
// up to nine arguments after the program's name; the command line is read,
// a key number is checked as the run would, and the input is also read as
// the Stat data of a note file.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/start_checks.h"
#include "btrieve/key_definition.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  static std::FILE* const discard = std::fopen("/dev/null", "w");
  const std::string text(reinterpret_cast<const char*>(bytes), size);
  std::vector<std::string> arguments = {"repoint"};
  for (std::size_t start = 0; start <= text.size() && arguments.size() < 10;) {
    const std::size_t end = std::min(text.find('\0', start), text.size());
    arguments.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  std::vector<const char*> argv;
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  const repoint::CommandLine line =
      repoint::ReadCommandLine(static_cast<int>(argv.size()), argv.data(), discard);
  if (line.action == repoint::CommandLine::Action::kRun) {
    repoint::CheckKeyNumberFits(line.settings.key_number, discard);
  }
  std::vector<repoint::KeySegment> segments;
  repoint::KeySegmentsOf(bytes, size, size > 0 ? bytes[0] : 0, &segments);
  return 0;
}
