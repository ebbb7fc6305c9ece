/*
 * Decides from the tally whether a plan looks wrong, and formats the refusal sentence with its
 * counts.
 */
#include "repair/plan_check.h"

#include <cstdio>

namespace repoint {

bool PlanTally::LooksWrong(std::uint32_t scanned) const {
  // Summed in 64 bits so two large 32-bit counts cannot wrap; each Delete was already counted as
  // an owner missing.
  const std::uint64_t ownerless = std::uint64_t{owner_missing_} + key_value_missing_;
  // Strictly more than half: 2 of 4 gives 4 > 4, which is false; 3 of 5 gives 6 > 5, which is
  // true.
  return 2 * ownerless > scanned;
}

std::string PlanTally::Refusal(std::uint32_t scanned, const char* memo_name, bool sampled) const {
  const char* const format =
      "Of %s%lu memo records of %s, %lu have no owner at their pointer in the old note file and "
      "%lu an owner whose key value is not in the new note file: more than half, which a repair "
      "with the right files does not find. The likely causes: the old and new note files "
      "swapped; a memo file that was repaired already, whose pointers lead into the new note "
      "file; an old note file that is not the one the memo file points into. Nothing was "
      "changed. Look with /N, which lists the skips by cause; if the files are right, run the "
      "same command with /F.\n";
  const char* const which = sampled ? "the first " : "the ";
  const auto count = static_cast<unsigned long>(scanned);
  const auto missing = static_cast<unsigned long>(owner_missing_);
  const auto key_missing = static_cast<unsigned long>(key_value_missing_);
  // A first call with no buffer measures the text, so the string is sized exactly; a negative
  // result gives an empty string.
  const int length =
      std::snprintf(nullptr, 0, format, which, count, memo_name, missing, key_missing);
  std::string text(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
  // size + 1 lets snprintf write its terminator into the place std::string keeps after the last
  // character.
  std::snprintf(text.data(), text.size() + 1, format, which, count, memo_name, missing,
                key_missing);
  return text;
}

}  // namespace repoint
