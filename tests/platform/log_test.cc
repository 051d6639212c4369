/*
 * Checks two things. Pieces passed to Log::line are joined into one captured line. Secret values
 * are masked wherever they sit: form fields, JSON strings with escaped quotes, header values,
 * whole cookie headers and query parameters. Text with nothing secret passes through unchanged.
 */
#include "lum/platform/log.h"

#include <gtest/gtest.h>

namespace lum {
namespace {

TEST(LogTest, CaptureSeesLines) {
  LogCapture capture;
  // The arguments are joined with no separator added, so the number 42 lands between the two
  // string pieces as a single line.
  Log::line("model error: ", 42, " in class: ", "LMUser");
  EXPECT_EQ(capture.lines(), std::vector<std::string>{"model error: 42 in class: LMUser"});
}

TEST(RedactTest, MasksSecretsInEveryShape) {
  struct Case {
    const char* input;
    const char* expected;
  } cases[] = {
      {"username=ann&password=s3cr%26t&remember=1", "username=ann&password=[redacted]&remember=1"},
      {R"({"token": "abc\"def", "name": "ann"})", R"({"token": "[redacted]", "name": "ann"})"},
      {"X-CSRFToken: Zq81", "X-CSRFToken: [redacted]"},
      {"Cookie: csrftoken=a1; auth_token=b2", "Cookie: [redacted]"},
      {"Set-Cookie: auth_token=xyz; Path=/; Secure", "Set-Cookie: [redacted]"},
      {"GET /api/v1/words/?access_token=9f&q=hi", "GET /api/v1/words/?access_token=[redacted]&q=hi"},
      {"nothing secret here", "nothing secret here"},
  };
  // Streaming the input into the failure message shows which case broke.
  for (const auto& c : cases) EXPECT_EQ(redactSecrets(c.input), c.expected) << c.input;
}

}  // namespace
}  // namespace lum
