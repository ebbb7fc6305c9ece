/*
 * Turns argv into a CommandLine in three passes: a scan of every argument for a help or version
 * form, then a check of the argument count and of the three file-name lengths, then a read of each
 * argument after the names. That read refuses on the first unknown form, fourth counted option or
 * conflicting pair. Only when every argument passes are the options applied into the RunSettings,
 * from last to first, writing their messages to err. A refusal is returned as text in the
 * CommandLine and is never written here.
 */
#include "app/command_line.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/console_message.h"

namespace repoint {
namespace {

// The program name plus three file names; a smaller argc means a name is missing, and the usage
// text is asked for.
constexpr int kMinArguments = 4;
constexpr int kFileNameArguments = 3;
// Of /K#, /P, /S and /D (or /DD) together.
constexpr int kMaxCountedOptions = 3;

// Compares in upper case and is true only when both strings end at the same point, so "DD" matches
// neither "D" nor "DDD"; two empty strings match.
bool EqualsIgnoringCase(const char* text, const char* expected) {
  for (; *text != '\0' && *expected != '\0'; ++text, ++expected) {
    if (std::toupper(static_cast<unsigned char>(*text)) !=
        std::toupper(static_cast<unsigned char>(*expected))) {
      return false;
    }
  }
  return *text == '\0' && *expected == '\0';
}

bool AsksForHelp(const char* argument) {
  for (const char* form : {"/?", "-?", "-h", "--help"}) {
    if (EqualsIgnoringCase(argument, form)) return true;
  }
  return false;
}

bool AsksForVersion(const char* argument) { return EqualsIgnoringCase(argument, "--version"); }

bool FirstArgumentAsksForUsage(const char* first) {
  // True for "?" and for "x?", but not for "od?": only the first two characters are looked at. For
  // an empty argument, first[0] is the terminator, so first[1] is never read.
  return first[0] == '?' || (first[0] != '\0' && first[1] == '?');
}

std::int32_t KeyNumberOf(const char* text) {
  // The text has already passed IsWholeNumber, so strtoll reads all of it. A value past long long
  // saturates there, and one past 32 bits is clamped here: "99999999999" gives 2147483647. Base 10
  // reads "007" as 7, not as octal.
  const long long value = std::strtoll(text, nullptr, 10);
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<std::int32_t>(value);
}

// An optional sign, then at least one digit, and nothing else: "/K 1",
// "/K1x" and a bare "/K" name no key, and must not run on key 0.
bool IsWholeNumber(const char* text) {
  if (*text == '+' || *text == '-') ++text;
  if (*text == '\0') return false;
  for (; *text != '\0'; ++text) {
    if (!std::isdigit(static_cast<unsigned char>(*text))) return false;
  }
  return true;
}

enum class Letter {
  kKey,
  kPurge,
  kStatus,
  kDebug,
  kSuperDebug,
  kPreview,
  kJournal,
  kUndo,
  kInPlace,
  kForce
};

// The option that `argument` spells, or nothing when it spells none.
std::optional<Letter> OptionOf(const char* argument) {
  if (argument[0] != '/' && argument[0] != '-') return std::nullopt;
  const char* const form = argument + 1;
  // /K is the one form that carries a value, so it is matched by its letter alone and the rest
  // must be a whole number; a K-form that fails is refused rather than tried against the table.
  if (std::toupper(static_cast<unsigned char>(form[0])) == 'K') {
    if (IsWholeNumber(form + 1)) return Letter::kKey;
    return std::nullopt;
  }
  static constexpr struct {
    const char* form;
    Letter letter;
  } kForms[] = {{"P", Letter::kPurge},       {"S", Letter::kStatus},  {"D", Letter::kDebug},
                {"DD", Letter::kSuperDebug}, {"N", Letter::kPreview}, {"J", Letter::kJournal},
                {"U", Letter::kUndo},        {"I", Letter::kInPlace}, {"F", Letter::kForce}};
  // Whole-string match, so "/DDD", "/P/S" and "/preview" find nothing, and "/" with its empty form
  // matches no entry.
  for (const auto& known : kForms) {
    if (EqualsIgnoringCase(form, known.form)) return known.letter;
  }
  return std::nullopt;
}

// The options the three-option limit counts; a counted option given twice counts twice.
bool IsCounted(Letter letter) {
  return letter == Letter::kKey || letter == Letter::kPurge || letter == Letter::kStatus ||
         letter == Letter::kDebug || letter == Letter::kSuperDebug;
}

std::string Quoted(const char* argument) { return std::string("\"") + argument + "\""; }

// Why `argument`, which spells no option, is refused.
std::string NoOptionRefusal(const char* argument) {
  if (argument[0] != '/' && argument[0] != '-') {
    return "The argument " + Quoted(argument) +
           " follows the three file names but is no option (an option begins with / or -); "
           "no file was opened.\n";
  }
  // For "/" or "-" alone, argument[1] is the terminator, so nothing past the string is read, and
  // the general message follows.
  if (std::toupper(static_cast<unsigned char>(argument[1])) == 'K') {
    return "The argument " + Quoted(argument) +
           " names no key number: /K takes a whole number written right after the K, such as "
           "/K1 or /K-1; no file was opened.\n";
  }
  return "The argument " + Quoted(argument) +
         " is not an option of Repoint: the options are /K#, /P, /S, /D, /DD, /N, /J, /U, /I "
         "and /F, each written alone; no file was opened.\n";
}

// /I, /J, /U and /N each choose what the run does; of those, these pairs ask
// for two different runs, and running either would surprise the user who
// typed the other (an undo "previewed" by /N would change nothing and say
// nothing of the undo; /I beside /J would keep no journal or one).
bool AskForDifferentRuns(Letter first, Letter second) {
  const auto pair = [&](Letter a, Letter b) {
    return (first == a && second == b) || (first == b && second == a);
  };
  return pair(Letter::kInPlace, Letter::kJournal) || pair(Letter::kInPlace, Letter::kUndo) ||
         pair(Letter::kJournal, Letter::kUndo) || pair(Letter::kPreview, Letter::kUndo);
}

std::string DifferentRunsRefusal(const char* first, const char* second) {
  return "The options " + Quoted(first) + " and " + Quoted(second) +
         " ask for two different runs (/I changes the memo file in place, /J keeps a journal, "
         "/U undoes a journaled repair, /N previews a repair); give one of them; no file was "
         "opened.\n";
}

std::string FourthOptionRefusal(const char* argument) {
  return "The argument " + Quoted(argument) +
         " is a fourth of the options /K#, /P, /S and /D (or /DD), of which at most three can "
         "be given; no file was opened.\n";
}

// Called only once every option is accepted, in order from last to first, so an earlier option
// overwrites a later one. With "/K1 /K2", key 2 is set and printed first, then key 1 is set and
// printed, and key 1 stays.
void ApplyOption(const char* argument, Letter letter, RunSettings& settings, std::FILE* err) {
  switch (letter) {
    case Letter::kSuperDebug:
      std::fprintf(err, "Super ");
      settings.debug_level = 2;
      std::fprintf(err, "Debug Enabled!\n");
      return;
    case Letter::kDebug:
      settings.debug_level = 1;
      std::fprintf(err, "Debug Enabled!\n");
      return;
    case Letter::kStatus:
      settings.status_reporting = false;
      return;
    case Letter::kPurge:
      settings.purge = true;
      return;
    case Letter::kPreview:
      settings.preview = true;
      return;
    case Letter::kJournal:
      settings.journal = true;
      return;
    case Letter::kUndo:
      settings.undo = true;
      return;
    case Letter::kInPlace:
      settings.in_place = true;
      return;
    case Letter::kForce:
      settings.force = true;
      return;
    case Letter::kKey:
      // Skips the lead character and the K; OptionOf has already checked that the rest is a whole
      // number.
      settings.key_number = KeyNumberOf(argument + 2);
      std::fprintf(err, "Using Key Number %d.\n", settings.key_number);
      return;
  }
}

CommandLine Refused(std::string refusal) {
  CommandLine line;
  line.action = CommandLine::Action::kRefused;
  line.refusal = std::move(refusal);
  return line;
}

}  // namespace

CommandLine ReadCommandLine(int argc, const char* const* argv, std::FILE* err) {
  CommandLine line;
  // File names are scanned too, so "old -h memo /P" asks for usage; the scan returns at the first
  // help or version form, which decides.
  for (int i = 1; i < argc; ++i) {
    if (AsksForHelp(argv[i])) return line;
    if (AsksForVersion(argv[i])) {
      line.action = CommandLine::Action::kVersion;
      return line;
    }
  }
  if (argc < kMinArguments || FirstArgumentAsksForUsage(argv[1])) return line;

  static constexpr const char* kArgumentNames[kFileNameArguments] = {"OldNoteFile", "NewNoteFile",
                                                                     "MemoFile"};
  for (int i = 0; i < kFileNameArguments; ++i) {
    // Only the first name that is too long is reported: with both the new and the memo name too
    // long, NewNoteFile is named.
    if (std::strlen(argv[1 + i]) > kMaxFileNameLength) {
      line.action = CommandLine::Action::kNameTooLong;
      line.too_long = kArgumentNames[i];
      return line;
    }
  }

  // Every argument is read before any is applied, so that a refused
  // command line writes no option's message.
  int counted = 0;
  bool preview = false;
  for (int i = kFileNameArguments + 1; i < argc; ++i) {
    const std::optional<Letter> letter = OptionOf(argv[i]);
    if (!letter) return Refused(NoOptionRefusal(argv[i]));
    // Only counted letters raise the count, so /N, /J, /U, /I and /F never bring this refusal.
    if (IsCounted(*letter) && ++counted > kMaxCountedOptions) {
      return Refused(FourthOptionRefusal(argv[i]));
    }
    // Each option is paired with every earlier one, not just its neighbour, so "/I /P /J" is
    // refused naming /I and /J. The dereference holds because every earlier argument already
    // passed OptionOf.
    for (int j = kFileNameArguments + 1; j < i; ++j) {
      if (AskForDifferentRuns(*OptionOf(argv[j]), *letter)) {
        return Refused(DifferentRunsRefusal(argv[j], argv[i]));
      }
    }
    preview = preview || *letter == Letter::kPreview;
  }

  line.action = CommandLine::Action::kRun;
  line.names = {argv[1], argv[2], argv[3]};
  // Before anything else is said, so that no later line can be read as a
  // change.
  if (preview) {
    PrintMessage(err,
                 "Preview (/N): nothing will be changed; all three files are opened "
                 "read-only.\n");
  }
  // Stops above index 3, so argv[4] is applied last, and its setting and message come last.
  for (int i = argc - 1; i > kFileNameArguments; --i) {
    ApplyOption(argv[i], *OptionOf(argv[i]), line.settings, err);
  }
  return line;
}

}  // namespace repoint
