// Whose is the journal beside a file: read with plain file I/O before SQLite
// opens the file, since SQLite rolls a journal it finds back at its first
// read, onto whatever file stands there.
#ifndef REPOINT_ENGINE_JOURNAL_OWNER_H_
#define REPOINT_ENGINE_JOURNAL_OWNER_H_

#include <optional>
#include <string>

#include "engine/transaction_mark.h"

namespace wbtrv32 {

// FILE-journal, as SQLite names it.
std::string JournalPath(const char* path);

struct JournalInspection {
  enum Verdict {
    kNone,      // no journal that SQLite would roll back
    kRollBack,  // one that belongs to the file as it stands: rolling it back
                // makes the file what its writer's last commit left
    kForeign,   // one that must never be applied to the file
  };
  Verdict verdict = kNone;
  // For kForeign: why, in words; for kRollBack, what it undoes.
  std::string cause;
  std::optional<TransactionMark> journal_mark;  // as the journal's transaction found it
  std::optional<TransactionMark> file_mark;     // as the file holds it now
};

// Looks at `path` and its journal; reads only. A journal SQLite would not
// roll back (none, empty, or its header cleared by a commit) is kNone. A
// journal is the file's when it holds the mark's page as its transaction
// found it and the file's mark is that one or the one the transaction wrote;
// or when it holds no page at all and would not change the file's size.
JournalInspection InspectJournal(const char* path);

}  // namespace wbtrv32

#endif  // REPOINT_ENGINE_JOURNAL_OWNER_H_
