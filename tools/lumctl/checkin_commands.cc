#include "checkin_commands.h"

#include <iostream>
#include <optional>

#include "lum/api/lum_api_client.h"
#include "lum/platform/json.h"
#include "lum/platform/main_queue.h"
#include "lum/punch/lm_punch_service.h"

namespace lumctl {
namespace {

constexpr auto kTimeout = std::chrono::seconds(30);

lum::Json errorJson(const lum::OptionalError& error) {
  if (!error) return nullptr;
  return lum::Json{{"domain", error->domain}, {"code", error->code}, {"description", error->localizedDescription()}};
}

void print(const char* step, lum::Json fields) {
  fields["step"] = step;
  std::cout << lum::toJsonText(fields) << "\n";
}

// Runs the main queue until `done` is set; false on time-out.
bool wait(const bool& done) {
  return lum::MainQueue::shared()->runUntil([&] { return done; }, kTimeout);
}

}  // namespace

int checkin(const std::vector<std::string>& args) {
  std::optional<std::string> note;
  std::optional<std::string> captchaKey;
  std::optional<std::string> captchaCode;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--note" && i + 1 < args.size()) {
      note = args[++i];
    } else if (args[i] == "--captcha" && i + 1 < args.size()) {
      const std::string pair = args[++i];
      const size_t eq = pair.find('=');
      if (eq == std::string::npos) {
        std::cerr << "lumctl: --captcha takes KEY=CODE\n";
        return 2;
      }
      captchaKey = pair.substr(0, eq);
      captchaCode = pair.substr(eq + 1);
    } else {
      std::cerr << "lumctl: checkin takes [--note TEXT] [--captcha KEY=CODE]\n";
      return 2;
    }
  }
  auto client = lum::LumAPIClient::sharedClient();

  bool done = false;
  client->sessionDateWithBlock([&](lum::ModelResult<lum::LMSessionDate> result, const lum::OptionalError& error) {
    lum::Json data = nullptr;
    if (const auto* day = result.model()) {
      data = day->json();
      data.erase("token");  // a secret: never printed
    }
    print("sessionDate", {{"data", data}, {"error", errorJson(error)}});
    done = true;
  });
  if (!wait(done)) return 1;

  done = false;
  int64_t status = 0;
  lum::LMPunchService::punchStatusWithBlock(
      [&](int64_t s, std::optional<lum::LMPunchQualification> q, const lum::OptionalError& error) {
        status = s;
        print("qualification", {{"status", s}, {"data", q ? q->json() : lum::Json(nullptr)}, {"error", errorJson(error)}});
        done = true;
      });
  if (!wait(done)) return 1;
  if (status == lum::LMPunchStatusPunched) return 0;
  if (status != lum::LMPunchStatusQualified) return 1;

  done = false;
  bool checkedIn = false;
  client->punchWithContent(note.value_or(""), captchaKey, captchaCode,
                           [&](lum::ModelResult<lum::LMPunchQualification> result, const lum::OptionalError& error) {
                             const auto* q = result.model();
                             checkedIn = !error;
                             print("checkin", {{"data", q ? q->json() : lum::Json(nullptr)}, {"error", errorJson(error)}});
                             done = true;
                           });
  if (!wait(done)) return 1;
  return checkedIn ? 0 : 1;
}

}  // namespace lumctl
