// lumctl's shared command support: how a command line is read, how numbers
// are read, and that the commands refuse a faulty line before sending
// anything.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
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

TEST(LumctlSupportTest, RefusesFaultyCommandLines) {
  const lumctl::OptionSpec spec{.valued = {"--page"}, .repeatable = {"--picture"}, .flags = {"--rank"}};
  struct Case {
    std::vector<std::string> args;
    Kind kind;
    std::string option;
    std::string text;
  };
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
  const lumctl::Options o = lumctl::parseOptions(
      {"first", "--picture", "a.jpg", "--rank", "--user", "ann", "second", "--password", "--starts-with-dashes",
       "--picture", "b.jpg", "--rank"},
      spec);
  ASSERT_TRUE(o.ok()) << o.problem->text();
  EXPECT_EQ(o.rest, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(o.all("--picture"), (std::vector<std::string>{"a.jpg", "b.jpg"}));
  EXPECT_TRUE(o.has("--rank"));
  EXPECT_TRUE(o.signsIn());
  EXPECT_EQ(o.value("--user"), "ann");
  // The value after a valued option is taken whole, even one that looks like an option.
  EXPECT_EQ(o.value("--password"), "--starts-with-dashes");
  EXPECT_EQ(o.value("--page"), std::nullopt);
  EXPECT_TRUE(o.all("--page").empty());
}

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
  Json root = test::baseSettings(dir.path().string());
  root.merge_patch(service.settings().root());
  const std::string settings = dir.file("settings.json");
  std::ofstream(settings) << toJsonText(root);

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
    const test::ToolRun ran = test::runLumctl("--settings " + settings + " " + line, true);
    EXPECT_EQ(ran.status, 2) << line << "\n" << ran.out;
    EXPECT_EQ(ran.out.rfind("lumctl: ", 0), 0u) << line << "\n" << ran.out;
  }
  EXPECT_TRUE(service.requests().empty()) << service.requests().front().path;
}

}  // namespace
}  // namespace lum
