/*
 * Tests ReadCommandLine through ReadArguments, which puts a program name before the listed
 * arguments and captures all that is written to err. Each test can then check both the returned
 * CommandLine and that a refusal writes nothing. The cases cover usage and version requests,
 * refusals of unknown forms, counted and conflicting options, what each option sets and the order
 * of its messages, file names that look like options, and the name-length limit.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/memory_stream.h"

namespace repoint {
namespace {

using Action = CommandLine::Action;
using testing::MemoryStream;

// One call's outcome: the returned CommandLine and the exact text written to err.
struct Read {
  CommandLine line;
  std::string err;
};

Read ReadArguments(std::vector<const char*> arguments) {
  // The program name goes in front, so that the lists read as argv[1] onward. The names in the
  // result are the pointer values taken from this vector, and the literals or test-owned strings
  // they point to outlive it, which lets later EXPECT_STREQ checks read them.
  arguments.insert(arguments.begin(), "repoint");
  MemoryStream err;
  const CommandLine line =
      ReadCommandLine(static_cast<int>(arguments.size()), arguments.data(), err.file());
  // err.Text() is taken after ReadCommandLine returns, so it holds every line written, in order.
  return {line, err.Text()};
}

TEST(CommandLineTest, UsageIsAskedForByTooFewNamesAQuestionMarkLeadingTheFirstArgumentOrHelp) {
  // Each case needs kUsage and an empty err: too few names, a question mark as the first or second
  // character of the first argument, or a help form in any case and at any position. Usage also
  // wins after an argument that would be refused and after a fourth counted option.
  const std::vector<std::vector<const char*>> usage_cases = {
      {},
      {"old"},
      {"old", "new"},
      {"/?", "new", "memo"},
      {"-?", "new", "memo"},
      {"?", "new", "memo"},
      {"x?", "new", "memo", "/P"},
      {"--help"},
      {"old", "--help"},
      {"old", "new", "memo", "--help"},
      {"old", "new", "memo", "--HELP"},
      {"old", "new", "memo", "/K1", "-h"},
      {"old", "new", "memo", "/P", "/?"},
      {"old", "new", "memo", "-?", "/P"},
      {"old", "new", "memo", "-H"},
      {"old", "-h", "memo", "/P"},
      // Help comes before any refusal, wherever it stands.
      {"old", "new", "memo", "/preview", "--help"},
      {"old", "new", "memo", "/K1", "/P", "/S", "/D", "-h"},
  };
  for (const auto& arguments : usage_cases) {
    const Read read = ReadArguments(arguments);
    EXPECT_EQ(read.line.action, Action::kUsage) << arguments.size();
    EXPECT_EQ(read.err, "");
  }
  // Three counted options are the limit, so /K1 /P /S still runs.
  EXPECT_EQ(ReadArguments({"old", "new", "memo", "/K1", "/P", "/S"}).line.action, Action::kRun);
  // The question mark is the third character, beyond the two that are looked at.
  EXPECT_EQ(ReadArguments({"od?", "new", "memo"}).line.action, Action::kRun);
}

TEST(CommandLineTest, VersionIsAskedForAnywhereAndTheFirstOfHelpAndVersionDecides) {
  for (const std::vector<const char*>& arguments :
       std::vector<std::vector<const char*>>{{"--version"},
                                             {"old", "new", "memo", "/P", "--version"},
                                             {"old", "new", "memo", "/bad", "--Version"},
                                             {"--version", "--help"}}) {
    const Read read = ReadArguments(arguments);
    EXPECT_EQ(read.line.action, Action::kVersion) << arguments.size();
    EXPECT_EQ(read.err, "");
  }
  // The scan returns at the first match, so with --help first the result is usage.
  EXPECT_EQ(ReadArguments({"--help", "--version"}).line.action, Action::kUsage);
}

// Every form that is no option, and each one that used to run as another
// option (/preview as /P, /K1x as /K1, /K as key 0, /P/S as /P alone).
TEST(CommandLineTest, AnArgumentAfterTheNamesThatIsNoOptionIsRefusedNamingIt) {
  // why is text that the refusal must contain; it tells which of the three refusal messages
  // applies.
  const struct {
    const char* argument;
    const char* why;
  } cases[] = {
      {"/preview", "is not an option of Repoint"},
      {"/Purge", "is not an option of Repoint"},
      {"/Status", "is not an option of Repoint"},
      {"/Debug", "is not an option of Repoint"},
      {"/DDD", "is not an option of Repoint"},
      {"/P/S", "is not an option of Repoint"},
      {"/JJ", "is not an option of Repoint"},
      {"/Ux", "is not an option of Repoint"},
      {"--N", "is not an option of Repoint"},
      {"--p", "is not an option of Repoint"},
      {"--key=1", "is not an option of Repoint"},
      {"/ P", "is not an option of Repoint"},
      {"/M", "is not an option of Repoint"},
      {"/Q", "is not an option of Repoint"},
      {"/X", "is not an option of Repoint"},
      {"/", "is not an option of Repoint"},
      {"-", "is not an option of Repoint"},
      {"/K=1", "names no key number"},
      {"/K 1", "names no key number"},
      {"/K 7", "names no key number"},
      {"/Kx", "names no key number"},
      {"/K", "names no key number"},
      {"/K+", "names no key number"},
      {"/K-", "names no key number"},
      {"/K1x", "names no key number"},
      {"/K12abc", "names no key number"},
      {"/Key5", "names no key number"},
      {"-k1.5", "names no key number"},
      {"N", "is no option (an option begins with / or -)"},
      {"plain", "is no option (an option begins with / or -)"},
      {"", "is no option (an option begins with / or -)"},
  };
  // Each form is tried at the end, before /K1 and after /D. In every position the refusal must
  // begin with the quoted argument, and err must stay empty, because options are applied only
  // after every argument is accepted.
  for (const auto& c : cases) {
    // Alone, and behind a valid option whose message must not be written.
    for (const std::vector<const char*>& arguments :
         std::vector<std::vector<const char*>>{{"old", "new", "memo", c.argument},
                                               {"old", "new", "memo", c.argument, "/K1"},
                                               {"old", "new", "memo", "/D", c.argument}}) {
      const Read read = ReadArguments(arguments);
      EXPECT_EQ(read.line.action, Action::kRefused) << c.argument;
      // rfind from position 0 returns 0 only when the refusal starts with this text, which makes
      // it a prefix check.
      EXPECT_EQ(read.line.refusal.rfind(std::string("The argument \"") + c.argument + "\" ", 0), 0u)
          << read.line.refusal;
      EXPECT_NE(read.line.refusal.find(c.why), std::string::npos) << read.line.refusal;
      EXPECT_NE(read.line.refusal.find("no file was opened.\n"), std::string::npos);
      EXPECT_EQ(read.err, "") << c.argument;
    }
  }
}

TEST(CommandLineTest, OnlyKPSAndDCountTowardTheThreeOptions) {
  // /DD is the fourth counted option; it is refused before /K1, /P or /S writes or sets anything.
  const Read fourth = ReadArguments({"old", "new", "memo", "/K1", "/P", "/S", "/DD"});
  EXPECT_EQ(fourth.line.action, Action::kRefused);
  EXPECT_EQ(fourth.line.refusal.rfind("The argument \"/DD\" is a fourth of the options", 0), 0u);
  EXPECT_EQ(fourth.err, "");
  // Repeats count: the fourth /P is refused even though the /N and /J between them are not
  // counted.
  EXPECT_EQ(ReadArguments({"old", "new", "memo", "/P", "/N", "/P", "/J", "/P", "/P"}).line.action,
            Action::kRefused);

  const Read every =
      ReadArguments({"old", "new", "memo", "/K1", "/N", "/J", "/P", "/I", "/F", "/S", "/n", "-f"});
  // The counted options here are /K1, /P and /S, three in all, so the refusal comes from the pair
  // /J and /I instead.
  ASSERT_EQ(every.line.action, Action::kRefused);  // /J beside /I
  // Without /I the list runs: /n and -j repeat /N and /J, which are neither counted nor refused
  // beside themselves.
  const Read many =
      ReadArguments({"old", "new", "memo", "/K1", "/N", "/J", "/P", "/F", "/S", "/n", "-j"});
  ASSERT_EQ(many.line.action, Action::kRun);
  const RunSettings& settings = many.line.settings;
  EXPECT_EQ(settings.key_number, 1);
  EXPECT_TRUE(settings.purge);
  EXPECT_FALSE(settings.status_reporting);
  EXPECT_TRUE(settings.preview && settings.journal && settings.force);
  EXPECT_FALSE(settings.undo || settings.in_place);
}

TEST(CommandLineTest, OptionsThatAskForTwoDifferentRunsAreRefusedNamingBoth) {
  const struct {
    const char* first;
    const char* second;
    bool refused;
  } cases[] = {
      {"/I", "/J", true},  {"/j", "-i", true},  {"/I", "/U", true},  {"/U", "/J", true},
      {"/N", "/U", true},  {"/u", "/n", true},  {"/N", "/J", false}, {"/N", "/I", false},
      {"/U", "/F", false}, {"/I", "/F", false}, {"/J", "/J", false},
  };
  for (const auto& c : cases) {
    // The /P between the pair shows that each option is checked against every earlier one; the
    // refusal names the pair in command-line order.
    const Read read = ReadArguments({"old", "new", "memo", c.first, "/P", c.second});
    EXPECT_EQ(read.line.action, c.refused ? Action::kRefused : Action::kRun)
        << c.first << " " << c.second;
    if (!c.refused) continue;
    EXPECT_EQ(read.line.refusal.rfind(std::string("The options \"") + c.first + "\" and \"" +
                                          c.second + "\" ask for two different runs",
                                      0),
              0u)
        << read.line.refusal;
    EXPECT_EQ(read.err, "");
  }
}

struct OptionCase {
  std::vector<const char*> options;
  int debug_level;
  std::int32_t key_number;
  bool purge;
  bool status_reporting;
  const char* err;
};

// Lets googletest show a failing parameter by its option list.
void PrintTo(const OptionCase& c, std::ostream* os) {
  for (const char* option : c.options) *os << option << ' ';
}

class OptionScanTest : public ::testing::TestWithParam<OptionCase> {};

TEST_P(OptionScanTest, SetsTheRunSettingsAndWritesItsMessagesFromTheLastOptionBackwards) {
  const OptionCase& c = GetParam();
  std::vector<const char*> arguments = {"old", "new", "memo"};
  arguments.insert(arguments.end(), c.options.begin(), c.options.end());
  const Read read = ReadArguments(arguments);

  ASSERT_EQ(read.line.action, Action::kRun);
  EXPECT_EQ(read.line.settings.debug_level, c.debug_level);
  EXPECT_EQ(read.line.settings.key_number, c.key_number);
  EXPECT_EQ(read.line.settings.purge, c.purge);
  EXPECT_EQ(read.line.settings.status_reporting, c.status_reporting);
  EXPECT_EQ(read.err, c.err);
}

// Expected err lines come in reverse command-line order: "/K1 /K2" prints key 2, then key 1, and
// keeps 1. "/DD /D" prints plain Debug first and ends at level 2. Keys past 32 bits clamp to the
// limits, and "-K007" reads as decimal 7.
INSTANTIATE_TEST_SUITE_P(
    Options, OptionScanTest,
    ::testing::Values(
        OptionCase{{}, 0, 0, false, true, ""},
        OptionCase{{"/D"}, 1, 0, false, true, "Debug Enabled!\n"},
        OptionCase{{"/d"}, 1, 0, false, true, "Debug Enabled!\n"},
        OptionCase{{"-D"}, 1, 0, false, true, "Debug Enabled!\n"},
        OptionCase{{"/DD"}, 2, 0, false, true, "Super Debug Enabled!\n"},
        OptionCase{{"/dd"}, 2, 0, false, true, "Super Debug Enabled!\n"},
        OptionCase{{"/Dd"}, 2, 0, false, true, "Super Debug Enabled!\n"},
        OptionCase{{"-dD"}, 2, 0, false, true, "Super Debug Enabled!\n"},
        OptionCase{{"/DD", "/D"}, 2, 0, false, true, "Debug Enabled!\nSuper Debug Enabled!\n"},
        OptionCase{{"/S"}, 0, 0, false, false, ""}, OptionCase{{"-s"}, 0, 0, false, false, ""},
        OptionCase{{"/P"}, 0, 0, true, true, ""}, OptionCase{{"-p"}, 0, 0, true, true, ""},
        OptionCase{{"/K1", "/K2"}, 0, 1, false, true, "Using Key Number 2.\nUsing Key Number 1.\n"},
        OptionCase{{"/k3"}, 0, 3, false, true, "Using Key Number 3.\n"},
        OptionCase{{"-K007"}, 0, 7, false, true, "Using Key Number 7.\n"},
        OptionCase{{"/K+5"}, 0, 5, false, true, "Using Key Number 5.\n"},
        OptionCase{{"-k-1"}, 0, -1, false, true, "Using Key Number -1.\n"},
        OptionCase{{"/K99999999999"}, 0, 2147483647, false, true, "Using Key Number 2147483647.\n"},
        OptionCase{
            {"/K-99999999999"}, 0, -2147483647 - 1, false, true, "Using Key Number -2147483648.\n"},
        OptionCase{{"/K3", "/P", "/DD"},
                   2,
                   3,
                   true,
                   true,
                   "Super Debug Enabled!\nUsing Key Number 3.\n"}));

TEST(CommandLineTest, EveryOtherOptionIsOneLetterInEitherCaseAfterASlashOrAHyphen) {
  const struct {
    char letter;
    bool RunSettings::*setting;
  } cases[] = {{'N', &RunSettings::preview},
               {'J', &RunSettings::journal},
               {'U', &RunSettings::undo},
               {'I', &RunSettings::in_place},
               {'F', &RunSettings::force}};
  for (const auto& c : cases) {
    // Baseline: with /P alone, each of these settings stays false.
    EXPECT_FALSE(ReadArguments({"old", "new", "memo", "/P"}).line.settings.*c.setting);
    for (const char lead : {'/', '-'}) {
      // Shifts the upper-case letter to lower case, so each option is tried as /X, /x, -X and -x.
      for (const char letter : {c.letter, static_cast<char>(c.letter - 'A' + 'a')}) {
        const std::string option = {lead, letter};
        const Read read = ReadArguments({"old", "new", "memo", option.c_str()});
        ASSERT_EQ(read.line.action, Action::kRun) << option;
        EXPECT_TRUE(read.line.settings.*c.setting) << option;
      }
    }
  }
}

TEST(CommandLineTest, APreviewSaysSoBeforeEveryOtherMessage) {
  // The preview line is written before any option is applied, so it leads err although /N stands
  // before /K1 and options are applied from the last.
  const Read read = ReadArguments({"old", "new", "memo", "/N", "/K1"});
  ASSERT_EQ(read.line.action, Action::kRun);
  EXPECT_TRUE(read.line.settings.preview);
  EXPECT_EQ(read.err,
            "Preview (/N): nothing will be changed; all three files are opened read-only.\n"
            "Using Key Number 1.\n");
  EXPECT_FALSE(ReadArguments({"old", "new", "memo", "/K1"}).line.settings.preview);
}

TEST(CommandLineTest, FileNamesAreTheFirstThreeArgumentsAndNeverTakenForOptions) {
  // The three names look like options, yet "/S" and "-p.dat" set nothing, since argv[1] to argv[3]
  // are never read as options.
  const Read read = ReadArguments({"/S", "/data/old", "-p.dat"});

  ASSERT_EQ(read.line.action, Action::kRun);
  EXPECT_STREQ(read.line.names.old_note, "/S");
  EXPECT_STREQ(read.line.names.new_note, "/data/old");
  EXPECT_STREQ(read.line.names.memo, "-p.dat");
  EXPECT_EQ(read.line.settings.debug_level, 0);
  EXPECT_FALSE(read.line.settings.purge);
  EXPECT_TRUE(read.line.settings.status_reporting);
  // A name given after the three, as when an option was put first, is no
  // option and is refused rather than passed over.
  EXPECT_EQ(ReadArguments({"/S", "/data/old", "-p.dat", "memo"}).line.action, Action::kRefused);

  // "/K5" as the memo name sets no key and writes nothing.
  for (const char* memo : {"/pub/memo", "/data/memo", "-s.dat", "/K5"}) {
    const Read absolute = ReadArguments({"old", "new", memo});
    EXPECT_FALSE(absolute.line.settings.purge) << memo;
    EXPECT_EQ(absolute.line.settings.debug_level, 0) << memo;
    EXPECT_TRUE(absolute.line.settings.status_reporting) << memo;
    EXPECT_EQ(absolute.err, "") << memo;
  }
}

TEST(CommandLineTest, ANameLongerThan255CharactersIsRefusedByItsArgumentBeforeAnyOption) {
  // 255 characters is the longest name accepted, and 256 is refused.
  const std::string longest(255, 'n');
  const std::string too_long(256, 'n');
  EXPECT_EQ(ReadArguments({longest.c_str(), longest.c_str(), longest.c_str()}).line.action,
            Action::kRun);
  const struct {
    std::vector<const char*> arguments;
    const char* refused;
  } cases[] = {{{too_long.c_str(), "new", "memo", "/D"}, "OldNoteFile"},
               {{"old", too_long.c_str(), too_long.c_str(), "/D"}, "NewNoteFile"},
               {{"old", "new", too_long.c_str(), "/D"}, "MemoFile"}};
  // Each case ends with /D; an empty err shows that the name check comes before any option is
  // applied. With both the new and the memo name too long, only NewNoteFile is reported.
  for (const auto& c : cases) {
    const Read read = ReadArguments(c.arguments);
    EXPECT_EQ(read.line.action, Action::kNameTooLong);
    EXPECT_STREQ(read.line.too_long, c.refused);
    EXPECT_EQ(read.err, "");
  }
}

}  // namespace
}  // namespace repoint
