/*
 * Merges the memo file's records with the journal's entries by position, the way two sorted lists
 * are merged. Whichever of the current record and the current entry has the lower position goes to
 * the handler alone, and equal positions go together to Matched. The handler's Ended() sees every
 * result, early returns included.
 */
#include "repair/journal_merge.h"

#include "engine/wbtrv32.h"

namespace repoint {

namespace {

std::int32_t Merge(RecordWalk& memo, JournalReader& journal, JournalMergeHandler& handler,
                   RecordTurn* turn, RunCounters& counters) {
  JournalEntry entry;
  bool have_entry = journal.Next(&entry);
  std::int32_t step = memo.First();
  bool record_counted = false;
  while (step == WBT_STATUS_SUCCESS || have_entry) {
    if (step != WBT_STATUS_SUCCESS && step != WBT_STATUS_END_OF_FILE) return step;
    if (journal.damaged()) return kJournalDamaged;
    const bool have_record = step == WBT_STATUS_SUCCESS;
    if (have_record && !record_counted) {
      if (turn != nullptr && turn->AbortRequested()) return -1;
      ++counters.records_scanned;
      if (turn != nullptr) turn->RecordCounted(counters.records_scanned);
      record_counted = true;
    }
    std::int32_t result = 0;
    // Example: records at 10 and 30, entries at 10, 20 and 30. Position 10 matches; 20 is gone,
    // and record 30 stays current without being counted twice; 30 matches; then both have ended.
    if (have_record && (!have_entry || memo.position() < entry.position)) {
      result = handler.UnknownRecord(memo);
      step = memo.Next();
      record_counted = false;
    } else if (!have_record || entry.position < memo.position()) {
      result = handler.EntryGone(entry);
      have_entry = journal.Next(&entry);
    } else {
      result = handler.Matched(entry, memo);
      step = memo.Next();
      record_counted = false;
      have_entry = journal.Next(&entry);
    }
    if (result != 0) return result;
  }
  if (journal.damaged()) return kJournalDamaged;
  if (step != WBT_STATUS_END_OF_FILE) return step;
  if (turn != nullptr) turn->WalkEnded();
  return WBT_STATUS_END_OF_FILE;
}

}  // namespace

std::int32_t MergeWithJournal(RecordWalk& memo, JournalReader& journal,
                              JournalMergeHandler& handler, RecordTurn* turn,
                              RunCounters& counters) {
  return handler.Ended(Merge(memo, journal, handler, turn, counters), counters);
}

}  // namespace repoint
