/*
 * Runs lumctl's checkin command as three requests in sequence: the session date, then the punch
 * qualification, then the punch itself. Each step waits at most 30 seconds and prints one JSON
 * line tagged with its step name. An empty wait result ends the command with status 1. The
 * qualification status decides the rest: already punched exits 0, anything other than qualified
 * exits 1, and only a qualified day sends the punch.
 */
#include "checkin_commands.h"

#include <iostream>
#include <optional>
#include <utility>

#include "lum/api/lum_api_client.h"
#include "lum/platform/json.h"
#include "lum/platform/main_queue.h"
#include "lum/punch/lm_punch_service.h"
#include "command_support.h"

namespace lumctl {
namespace {

constexpr auto kTimeout = std::chrono::seconds(30);
// Both --note and --captcha take a value; the command needs no sign-in.
const OptionSpec kSpec{.valued = {"--note", "--captcha"}, .signIn = false};

void print(const char* step, lum::Json fields) {
  fields["step"] = step;
  printJson(fields);
}

}  // namespace

int checkin(const std::vector<std::string>& args) {
  const Options o = parseOptions(args, kSpec);
  if (!o.ok() || !o.rest.empty()) return usage("checkin takes [--note TEXT] [--captcha KEY=CODE]");
  std::optional<std::string> captchaKey;
  std::optional<std::string> captchaCode;
  if (const auto pair = o.value("--captcha")) {
    // Splits at the first '=', so the code may itself contain '=': "k=1=2" gives key "k" and code
    // "1=2".
    const size_t eq = pair->find('=');
    if (eq == std::string::npos) return usage("--captcha takes KEY=CODE");
    captchaKey = pair->substr(0, eq);
    captchaCode = pair->substr(eq + 1);
  }
  auto client = lum::LumAPIClient::sharedClient();

  const auto day = await<bool>(kTimeout, [&](auto done) {
    client->sessionDateWithBlock([done](lum::ModelResult<lum::LMSessionDate> result, const lum::OptionalError& error) {
      lum::Json data = nullptr;
      if (const auto* date = result.model()) {
        data = date->json();
        data.erase("token");  // a secret: never printed
      }
      print("sessionDate", {{"data", data}, {"error", errorJson(error)}});
      // Completes with true even when the request failed, so the qualification step still runs.
      done(true);
    });
  });
  if (!day) return 1;

  const auto status = await<int64_t>(kTimeout, [](auto done) {
    lum::LMPunchService::punchStatusWithBlock(
        [done](int64_t s, std::optional<lum::LMPunchQualification> q, const lum::OptionalError& error) {
          print("qualification", {{"status", s}, {"data", q ? q->json() : lum::Json(nullptr)}, {"error", errorJson(error)}});
          done(s);
        });
  });
  if (!status) return 1;
  // Already punched counts as success without sending a punch.
  if (*status == lum::LMPunchStatusPunched) return 0;
  if (*status != lum::LMPunchStatusQualified) return 1;

  const auto checkedIn = await<bool>(kTimeout, [&](auto done) {
    client->punchWithContent(o.value("--note").value_or(""), captchaKey, captchaCode,
                             [done](lum::ModelResult<lum::LMPunchQualification> result, const lum::OptionalError& error) {
                               const auto* q = result.model();
                               print("checkin", {{"data", q ? q->json() : lum::Json(nullptr)}, {"error", errorJson(error)}});
                               // The punch counts as done exactly when no error came back.
                               done(!error);
                             });
  });
  // A timed-out punch becomes false through value_or and exits 1.
  return checkedIn.value_or(false) ? 0 : 1;
}

}  // namespace lumctl
