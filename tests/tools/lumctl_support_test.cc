// lumctl's shared command support: how a command line is read, how numbers
// are read, that the commands refuse a faulty line before sending anything,
// and that the README lists the commands as the tool prints them.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "command_support.h"
#include "lum/platform/json.h"
#include "support/lumctl_run.h"
#include "support/service_double.h"
#include "support/settings_fixture.h"
#include "support/temp_dir.h"

namespace lum {
namespace {

using Kind = lumctl::OptionProblem::Kind;

// --page takes one value, --picture can repeat and --rank is a bare flag; --user and --password
// are known without being listed here.
TEST(LumctlSupportTest, RefusesFaultyCommandLines) {
  const lumctl::OptionSpec spec{.valued = {"--page"}, .repeatable = {"--picture"}, .flags = {"--rank"}};
  struct Case {
    std::vector<std::string> args;
    Kind kind;
    std::string option;
    std::string text;
  };
  // Each case pairs the problem kind, the option it names and its message. An unpaired sign-in is
  // reported under --user whichever half is given.
  const Case cases[] = {
      {{"list", "--user"}, Kind::MissingValue, "--user", "--user needs a value"},
      {{"--picture"}, Kind::MissingValue, "--picture", "--picture needs a value"},
      {{"--frobnicate", "x"}, Kind::Unknown, "--frobnicate", "unknown option --frobnicate"},
      {{"--"}, Kind::Unknown, "--", "unknown option --"},
      {{"--user", "ann", "--password", "a", "--password", "b"}, Kind::Repeated, "--password", "--password given twice"},
      {{"--page", "1", "--page", "2"}, Kind::Repeated, "--page", "--page given twice"},
      {{"--user", "ann"}, Kind::Unpaired, "--user", "--user and --password go together"},
      {{"--password", "pw"}, Kind::Unpaired, "--user", "--user and --password go together"},
  };
  for (const Case& c : cases) {
    const lumctl::Options o = lumctl::parseOptions(c.args, spec);
    // ASSERT ends the loop at the first line that parses without a problem, named by its first
    // word.
    ASSERT_TRUE(o.problem) << c.args.front();
    EXPECT_EQ(o.problem->kind, c.kind) << c.text;
    EXPECT_EQ(o.problem->option, c.option) << c.text;
    EXPECT_EQ(o.problem->text(), c.text);
  }
  // A command that never signs in does not know the sign-in options.
  const auto noSignIn = lumctl::parseOptions({"--user", "ann"}, {.signIn = false});
  ASSERT_TRUE(noSignIn.problem);
  EXPECT_EQ(noSignIn.problem->kind, Kind::Unknown);
}

TEST(LumctlSupportTest, ReadsValuesFlagsAndPositionalsInOrder) {
  const lumctl::OptionSpec spec{.valued = {"--page"}, .repeatable = {"--picture"}, .flags = {"--rank"}};
  // Options and positionals interleave. A repeatable option collects values in order, and a flag
  // may appear twice.
  const lumctl::Options o = lumctl::parseOptions(
      {"first", "--picture", "a.jpg", "--rank", "--user", "ann", "second", "--password", "--starts-with-dashes",
       "--picture", "b.jpg", "--rank"},
      spec);
  ASSERT_TRUE(o.ok()) << o.problem->text();
  // rest keeps only the positionals, in their order.
  EXPECT_EQ(o.rest, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(o.all("--picture"), (std::vector<std::string>{"a.jpg", "b.jpg"}));
  EXPECT_TRUE(o.has("--rank"));
  // Giving both --user and --password is what signsIn reports.
  EXPECT_TRUE(o.signsIn());
  EXPECT_EQ(o.value("--user"), "ann");
  // The value after a valued option is taken whole, even one that looks like an option.
  EXPECT_EQ(o.value("--password"), "--starts-with-dashes");
  // An option that was never given has no value, and all() gives an empty list.
  EXPECT_EQ(o.value("--page"), std::nullopt);
  EXPECT_TRUE(o.all("--page").empty());
}

// Leading zeros and INT64_MAX are accepted. One past INT64_MAX, any sign including "-0",
// surrounding spaces, hex and empty text are refused.
TEST(LumctlSupportTest, NumbersAreWholeUnsignedDecimals) {
  const std::pair<const char*, std::optional<int64_t>> cases[] = {
      {"0", 0},     {"007", 7},   {"9223372036854775807", INT64_MAX},
      {"", {}},     {"2x", {}},   {"-0", {}},
      {"-3", {}},   {"+3", {}},   {" 3", {}},
      {"3 ", {}},   {"0x10", {}}, {"9223372036854775808", {}},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(lumctl::parseNumber(text), expected) << '"' << text << '"';
}

// The commands refuse such lines with exit status 2 and send nothing.
TEST(LumctlSupportTest, CommandsRefuseFaultyLinesBeforeSending) {
  test::TempDir dir;
  test::ServiceDouble service;
  const std::string settings = test::writeLumctlSettings(dir, service.settings().root());

  for (const char* line : {
           "coins --user ann --password a --password b",
           "coins --user",
           "notices --user ann",
           "plan join 0 2x",
           "thread -0",
           "team list --page 1 --page 2",
           "feedback hello --user ann",
           "checkin --note a --note b",
           "audio hello --name a --name b",
           "request GET /api/v1/common/user/ --param",
       }) {
    // true adds stderr to out, so the "lumctl: " message can be checked.
    const test::ToolRun ran = test::runLumctl("--settings " + settings + " " + line, true);
    EXPECT_EQ(ran.status, 2) << line << "\n" << ran.out;
    // rfind(prefix, 0) == 0 checks that the output begins with the prefix.
    EXPECT_EQ(ran.out.rfind("lumctl: ", 0), 0u) << line << "\n" << ran.out;
  }
  // gtest builds the failure message only on failure, so front() is reached only when the list is
  // not empty.
  EXPECT_TRUE(service.requests().empty()) << service.requests().front().path;
}

// The usage lines of `text`, without "usage: " and the indent.
std::vector<std::string> usageLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // Drops the 7-character "usage: " prefix.
    if (line.rfind("usage: ", 0) == 0) line.erase(0, 7);
    // An all-space line gives npos here, and erase(0, npos) clears it.
    line.erase(0, line.find_first_not_of(' '));
    // Keeps command lines and the "(each with" continuation, which the README must list too.
    if (line.rfind("lumctl ", 0) == 0 || line.rfind("(each with", 0) == 0) lines.push_back(line);
  }
  return lines;
}

TEST(LumctlSupportTest, ReadmeListsEveryCommandAsTheToolPrintsIt) {
  // LUM_README_PATH is a path supplied at build time; an empty read fails the test below instead
  // of passing it trivially.
  std::ifstream file(LUM_README_PATH);
  std::stringstream readme;
  readme << file.rdbuf();
  ASSERT_FALSE(readme.str().empty()) << LUM_README_PATH;

  const test::ToolRun help = test::runLumctl("--help");
  ASSERT_EQ(help.status, 0);
  test::TempDir dir;
  const std::string settings = dir.file("settings.json");
  std::ofstream(settings) << toJsonText(test::baseSettings(dir.path().string()));
  // team with no subcommand exits 2 and prints its own usage, which --help does not include.
  const test::ToolRun team = test::runLumctl("--settings " + settings + " team", true);
  ASSERT_EQ(team.status, 2);

  std::vector<std::string> lines = usageLines(help.out);
  const std::vector<std::string> teamLines = usageLines(team.out);
  ASSERT_FALSE(lines.empty()) << help.out;
  ASSERT_EQ(teamLines.size(), 5u) << team.out;
  lines.insert(lines.end(), teamLines.begin(), teamLines.end());
  for (const std::string& line : lines) {
    // Each line must stand alone between two newlines in the README, so a line that only contains
    // it does not match.
    EXPECT_TRUE(readme.str().find("\n" + line + "\n") != std::string::npos) << "README.md lacks: " << line;
  }
}

}  // namespace
}  // namespace lum
