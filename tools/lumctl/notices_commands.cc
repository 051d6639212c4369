#include "notices_commands.h"

#include <charconv>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>

#include "lum/account/lm_account_utility.h"
#include "lum/api/lum_api_client.h"
#include "lum/notification/lm_notification_service.h"
#include "lum/platform/json.h"
#include "lum/platform/main_queue.h"
#include "lum/platform/notification_center.h"
#include "lum/service/lum_startup.h"

namespace lumctl {
namespace {

constexpr auto kTimeout = std::chrono::seconds(60);

struct Options {
  std::optional<std::string> user;
  std::optional<std::string> password;
  std::vector<std::string> rest;
};

std::optional<Options> parse(const std::vector<std::string>& args) {
  Options o;
  for (size_t i = 0; i < args.size(); ++i) {
    if ((args[i] == "--user" || args[i] == "--password") && i + 1 < args.size()) {
      (args[i] == "--user" ? o.user : o.password) = args[i + 1];
      ++i;
    } else if (args[i].rfind("--", 0) == 0) {
      return std::nullopt;
    } else {
      o.rest.push_back(args[i]);
    }
  }
  if (o.user.has_value() != o.password.has_value()) return std::nullopt;
  return o;
}

int usage(const std::string& problem) {
  std::cerr << "lumctl: " << problem << "\n";
  return 2;
}

template <typename T>
std::optional<T> await(const std::function<void(std::function<void(T)>)>& request) {
  auto box = std::make_shared<std::optional<T>>();
  request([box](T value) { *box = std::move(value); });
  lum::MainQueue::shared()->runUntil([box] { return box->has_value(); }, kTimeout);
  return *box;
}

lum::Json errorJson(const lum::Error& e) {
  return lum::Json{{"domain", e.domain}, {"code", e.code}, {"description", e.localizedDescription()}};
}

bool signIn(const Options& o) {
  if (!o.user) return true;
  auto outcome = await<lum::OptionalError>([&](auto done) {
    lum::LMAccountUtility::loginWithUsername(
        *o.user, *o.password, std::nullopt, false,
        [done](const std::optional<lum::LMUser>& u, const lum::OptionalError& e) {
          done(u ? lum::OptionalError() : e.value_or(lum::Error::make("lumctl", 1, "no user")));
        });
  });
  if (!outcome || *outcome) {
    std::cerr << "lumctl: sign-in failed" << (outcome && *outcome ? ": " + describe(**outcome) : "") << "\n";
    return false;
  }
  return true;
}

template <class T>
lum::Json recordsJson(lum::ModelResult<T> result) {
  lum::Json out = lum::Json::array();
  if (auto many = result.takeArray()) {
    for (const T& r : *many) out.push_back(r.json());
  } else if (auto one = result.takeModel()) {
    out.push_back(one->json());
  }
  return out;
}

// Runs one model request and answers its records, or {"error": ...}.
template <class T>
lum::Json models(const std::function<void(lum::LumModelBlock<T>)>& request) {
  auto result = await<lum::Json>([&](auto done) {
    request([done](lum::ModelResult<T> r, const lum::OptionalError& e) {
      done(e ? lum::Json{{"error", errorJson(*e)}} : recordsJson(std::move(r)));
    });
  });
  return result.value_or(lum::Json{{"error", "no answer"}});
}

int print(const lum::Json& out) {
  std::cout << lum::toJsonText(out, 2) << "\n";
  return out.contains("error") ? 1 : 0;
}

// Lifts a member's error to the top, so the exit status reports it.
void liftError(lum::Json& out, const char* key) {
  if (out[key].is_object() && out[key].contains("error") && !out.contains("error")) out["error"] = out[key]["error"];
}

int printOutcome(const lum::OptionalError& error) {
  return print(error ? lum::Json{{"error", errorJson(*error)}} : lum::Json{{"ok", true}});
}

std::optional<uint64_t> planType(const std::string& text) {
  if (text == "0" || text == "1" || text == "2") return static_cast<uint64_t>(text[0] - '0');
  return std::nullopt;
}

int list() {
  auto client = lum::LumAPIClient::sharedClient();
  auto status = await<lum::OptionalError>([&](auto done) {
    client->appStatusWithBlock([done](int64_t, const lum::OptionalError& e) { done(e); });
  });
  if (status && *status) std::cerr << "lumctl: release status unknown: " << describe(**status) << "\n";

  auto service = lum::LMNotificationService::defaultService();
  bool announced = false;
  lum::ScopedObserver observer(lum::NotificationCenter::defaultCenter(), lum::kLMNotificationDidUpatedNotification,
                               [&announced](const lum::Notification&) { announced = true; });
  service->reloadNotifications();
  lum::MainQueue::shared()->runUntil([&] { return announced; }, kTimeout);

  lum::Json out = lum::Json::object();
  if (!announced) out["error"] = "the notifications did not load";
  lum::Json notifications = lum::Json::array();
  for (const auto& n : service->appCanHandleNotificaitons()) notifications.push_back(n.json());
  out["count"] = service->countOfAppCanHandleNotifications();
  out["notifications"] = notifications;
  out["settings"] = models<lum::LumUserNotification>([&](auto block) { client->canBeDisabledNotifications(block); });
  out["broadcasts"] = models<lum::LumBroadcast>([&](auto block) { client->broadcastsWithBlock(block); });
  liftError(out, "settings");
  liftError(out, "broadcasts");
  return print(out);
}

}  // namespace

int notices(const std::vector<std::string>& args) {
  const auto o = parse(args);
  if (!o) return usage("notices: unknown option, or --user without --password");
  lum::startLumFoundation();
  if (!signIn(*o)) return 1;
  const auto& rest = o->rest;
  auto client = lum::LumAPIClient::sharedClient();
  if (rest.empty() || (rest.size() == 1 && rest[0] == "list")) return list();
  if (rest[0] == "read" && rest.size() == 2) {
    auto error = await<lum::OptionalError>([&](auto done) {
      client->setNotificaionAsReadWithId(rest[1], [done](bool, const lum::OptionalError& e) { done(e); });
    });
    return error ? printOutcome(*error) : print({{"error", "no answer"}});
  }
  if (rest[0] == "subscribe" && rest.size() == 3 && (rest[2] == "on" || rest[2] == "off")) {
    auto error = await<lum::OptionalError>([&](auto done) {
      client->changeNotificationSubscribeStatus(rest[2] == "on", rest[1],
                                                [done](const lum::OptionalError& e) { done(e); });
    });
    return error ? printOutcome(*error) : print({{"error", "no answer"}});
  }
  return usage("notices [list] | read ID | subscribe ID on|off");
}

int plan(const std::vector<std::string>& args) {
  const auto o = parse(args);
  if (!o) return usage("plan: unknown option, or --user without --password");
  const auto& rest = o->rest;
  const bool show = rest.size() == 1;
  const bool join = rest.size() == 3 && rest[0] == "join";
  const bool quit = rest.size() == 2 && rest[0] == "quit";
  if (!show && !join && !quit) return usage("plan TYPE | join TYPE PLAN_ID | quit TYPE");
  const auto type = planType(show ? rest[0] : rest[1]);
  if (!type) return usage("plan: TYPE is 0 (reading), 1 (listening) or 2 (sentences)");
  int64_t planId = 0;
  if (join) {
    const std::string& id = rest[2];
    if (std::from_chars(id.data(), id.data() + id.size(), planId).ec != std::errc() || planId <= 0)
      return usage("plan: PLAN_ID is a positive number");
  }
  lum::startLumFoundation();
  if (!signIn(*o)) return 1;
  auto client = lum::LumAPIClient::sharedClient();
  if (join || quit) {
    const char* key = join ? "joined" : "quit";
    lum::Json out = {{key, models<lum::LMUserPlan>([&](auto block) {
                        if (join) return client->joinPlanType(*type, planId, block);
                        client->quitPlanType(*type, block);
                      })}};
    liftError(out, key);
    return print(out);
  }
  lum::Json out = {{"type", *type}};
  out["offers"] = models<lum::LMPlan>([&](auto block) { client->availablePlan(*type, *type != 2, block); });
  out["plans"] = models<lum::LMUserPlan>([&](auto block) { client->userPlansWithType(*type, block); });
  liftError(out, "offers");
  liftError(out, "plans");
  return print(out);
}

}  // namespace lumctl
