// Fuzz target: recmgr's load text format, one escaped record a line with an
// optional position before a tab. A line that parses must come back the
// same through the dump format: what dump writes, load reads unchanged.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tools/record_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(bytes), size);
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string record, error;
    if (recmgr::ParseRecordLine(text.substr(0, end), &record, &error)) {
      std::string line, again;
      recmgr::AppendRecordLine(7, record, &line);
      line.pop_back();  // the line end
      if (!recmgr::ParseRecordLine(line, &again, &error) || again != record) std::abort();
    }
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return 0;
}
