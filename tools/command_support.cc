/*
 * Writes recmgr's failure reports to standard error. It also wraps a CallEntryFile's open, stat
 * and close requests, so that each failure is reported with its status in words, the engine's
 * cause and what was left. The ...OrReport functions return false after reporting, and the caller
 * then returns kExitFailure itself. Listings are batched to standard output in large writes.
 */
#include "tools/command_support.h"

#include <cstdio>

#include "btrieve/status_words.h"
#include "tools/call_entry_file.h"

namespace recmgr {

int Fail(const std::string& message) {
  std::fprintf(stderr, "recmgr: %s\n", message.c_str());
  return kExitFailure;
}

int FailWithStatus(const std::string& what, const std::string& name, uint16_t status,
                   const std::string& aftermath) {
  std::string message = "cannot " + what + " " + name + ": " + repoint::DescribeStatus(status);
  // The cause belongs to the latest request, which is the failed one, because each wrapper reports
  // right after its request.
  if (!LastFailureCause().empty()) message += ": " + LastFailureCause();
  if (!aftermath.empty()) message += "; " + aftermath;
  return Fail(message);
}

bool OpenOrReport(CallEntryFile* file, const std::string& name, OpenMode mode) {
  const uint16_t status = file->Open(name, mode);
  if (status == 0) return true;
  FailWithStatus(mode == OpenMode::kReadOnly ? "open for reading" : "open", name, status);
  return false;
}

bool StatOrReport(CallEntryFile* file, const std::string& name, FileLayout* definition,
                  uint32_t* record_count) {
  std::string error;
  const uint16_t status = file->Stat(definition, record_count, &error);
  if (status == 0) return true;
  // The decode error from Stat becomes the aftermath text.
  FailWithStatus("read the definitions of", name, status, error);
  return false;
}

bool KeyExistsOrReport(const FileLayout& definition, const std::string& name, int key) {
  // With two keys, only 0 and 1 pass; -1 and 2 are reported.
  if (key >= 0 && static_cast<size_t>(key) < definition.keys.size()) return true;
  Fail(name + " has no key " + std::to_string(key) + " (it has " +
       std::to_string(definition.keys.size()) + " keys); nothing was written");
  return false;
}

bool CloseOrReport(CallEntryFile* file, const std::string& name) {
  const uint16_t status = file->Close();
  if (status == 0) return true;
  FailWithStatus("close", name, status, "the last writes may not have been kept");
  return false;
}

void FlushWhenLarge(std::string* text) {
  // 1 << 16 is 65536 bytes.
  if (text->size() < (1 << 16)) return;
  std::fwrite(text->data(), 1, text->size(), stdout);
  text->clear();
}

bool FlushAll(std::string* text) {
  std::fwrite(text->data(), 1, text->size(), stdout);
  text->clear();
  // The flush and the error flag together catch a failed write from this fwrite or any earlier
  // one.
  return std::fflush(stdout) == 0 && !std::ferror(stdout);
}

}  // namespace recmgr
