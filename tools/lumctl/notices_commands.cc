/*
 * Implements the `notices` and `plan` commands. Each command parses its options, starts the
 * foundation, signs in and then issues client requests. It turns each callback-style request into
 * a blocking call through `await`, which pumps the main queue for up to kTimeout, and prints one
 * JSON object. `models` runs a model request and gives either its records, flattened to an array
 * by `recordsJson`, or an error object. `notices` signs in before it looks at its subcommand.
 * `plan` checks every argument first, so bad usage returns before any startup or sign-in.
 */
#include "notices_commands.h"

#include <functional>
#include <iostream>
#include <memory>
#include <optional>

#include "lum/api/lum_api_client.h"
#include "lum/notification/lm_notification_service.h"
#include "lum/platform/json.h"
#include "lum/platform/main_queue.h"
#include "lum/platform/notification_center.h"
#include "lum/service/lum_startup.h"
#include "command_support.h"

namespace lumctl {
namespace {

// Each awaited request gets this limit separately, so a command that chains several requests can
// run longer than 60 seconds in total.
constexpr auto kTimeout = std::chrono::seconds(60);

template <class T>
lum::Json recordsJson(lum::ModelResult<T> result) {
  lum::Json out = lum::Json::array();
  // The array form is tried first and the single model second; a result holding neither yields an
  // empty array rather than null.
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
  auto result = await<lum::Json>(kTimeout, [&](auto done) {
    request([done](lum::ModelResult<T> r, const lum::OptionalError& e) {
      // The error, when present, wins over whatever records the result carries.
      done(e ? lum::Json{{"error", errorJson(*e)}} : recordsJson(std::move(r)));
    });
  });
  // An empty answer from await becomes a plain "no answer" error object, so callers always get
  // JSON to store.
  return result.value_or(lum::Json{{"error", "no answer"}});
}

int printOutcome(const lum::OptionalError& error) {
  // The exit status is whatever printObject returns for the ok or error object.
  return printObject(error ? lum::Json{{"error", errorJson(*error)}} : lum::Json{{"ok", true}});
}

std::optional<uint64_t> planType(const std::string& text) {
  // Only the exact one-character strings pass, mapped by character arithmetic: "2" gives '2' - '0'
  // = 2, while "02", " 1" or "3" give nullopt.
  if (text == "0" || text == "1" || text == "2") return static_cast<uint64_t>(text[0] - '0');
  return std::nullopt;
}

int list() {
  auto client = lum::LumAPIClient::sharedClient();
  // Only the error of the status request is kept; its integer result is ignored.
  auto status = await<lum::OptionalError>(kTimeout, [&](auto done) {
    client->appStatusWithBlock([done](int64_t, const lum::OptionalError& e) { done(e); });
  });
  // A warning is printed only when the request answered with an error; a timeout (empty outer
  // optional) prints nothing, and listing continues in both cases.
  if (status && *status) std::cerr << "lumctl: release status unknown: " << describe(**status) << "\n";

  auto service = lum::LMNotificationService::defaultService();
  bool announced = false;
  // The observer exists before reloadNotifications is called, so an announcement posted during the
  // call itself is still caught.
  lum::ScopedObserver observer(lum::NotificationCenter::defaultCenter(), lum::kLMNotificationDidUpatedNotification,
                               [&announced](const lum::Notification&) { announced = true; });
  service->reloadNotifications();
  // Pumping the main queue lets the reload finish and the observer set announced; it stops early
  // once it is set.
  lum::MainQueue::shared()->runUntil([&] { return announced; }, kTimeout);

  lum::Json out = lum::Json::object();
  // On a timeout the service's current contents are still printed, with the error alongside them.
  if (!announced) out["error"] = "the notifications did not load";
  lum::Json notifications = lum::Json::array();
  for (const auto& n : service->appCanHandleNotificaitons()) notifications.push_back(n.json());
  // The count comes from the service's own counter, not from the size of the array built above.
  out["count"] = service->countOfAppCanHandleNotifications();
  out["notifications"] = notifications;
  // Settings and broadcasts are fetched one after another, each with its own timeout.
  out["settings"] = models<lum::LumUserNotification>([&](auto block) { client->canBeDisabledNotifications(block); });
  out["broadcasts"] = models<lum::LumBroadcast>([&](auto block) { client->broadcastsWithBlock(block); });
  liftError(out, "settings");
  liftError(out, "broadcasts");
  return printObject(out);
}

}  // namespace

int notices(const std::vector<std::string>& args) {
  const Options o = parseOptions(args);
  // Options are checked before anything starts, so bad usage returns the usage status without
  // signing in.
  if (!o.ok()) return usage("notices: unknown option, or --user without --password");
  lum::startLumFoundation();
  if (!signIn(o, kTimeout)) return 1;
  const auto& rest = o.rest;
  auto client = lum::LumAPIClient::sharedClient();
  // No subcommand at all, or "list" alone, lists; "list" with extra arguments falls through to the
  // usage message.
  if (rest.empty() || (rest.size() == 1 && rest[0] == "list")) return list();
  if (rest[0] == "read" && rest.size() == 2) {
    auto error = await<lum::OptionalError>(kTimeout, [&](auto done) {
      client->setNotificaionAsReadWithId(rest[1], [done](bool, const lum::OptionalError& e) { done(e); });
    });
    // The outer optional is empty when nothing answered in time; otherwise the inner error decides
    // between ok and error. The request's bool result is ignored.
    return error ? printOutcome(*error) : printObject({{"error", "no answer"}});
  }
  // The third argument must be exactly "on" or "off"; any other word falls through to usage.
  if (rest[0] == "subscribe" && rest.size() == 3 && (rest[2] == "on" || rest[2] == "off")) {
    auto error = await<lum::OptionalError>(kTimeout, [&](auto done) {
      client->changeNotificationSubscribeStatus(rest[2] == "on", rest[1],
                                                [done](const lum::OptionalError& e) { done(e); });
    });
    return error ? printOutcome(*error) : printObject({{"error", "no answer"}});
  }
  return usage("notices [list] | read ID | subscribe ID on|off");
}

int plan(const std::vector<std::string>& args) {
  const Options o = parseOptions(args);
  if (!o.ok()) return usage("plan: unknown option, or --user without --password");
  const auto& rest = o.rest;
  // The shape is chosen by argument count first: `plan join` alone counts as show with TYPE
  // "join", which planType then rejects.
  const bool show = rest.size() == 1;
  const bool join = rest.size() == 3 && rest[0] == "join";
  const bool quit = rest.size() == 2 && rest[0] == "quit";
  if (!show && !join && !quit) return usage("plan TYPE | join TYPE PLAN_ID | quit TYPE");
  // TYPE is the only argument when showing and the second argument for join and quit.
  const auto type = planType(show ? rest[0] : rest[1]);
  if (!type) return usage("plan: TYPE is 0 (reading), 1 (listening) or 2 (sentences)");
  int64_t planId = 0;
  if (join) {
    const std::optional<int64_t> id = parseNumber(rest[2]);
    // PLAN_ID must parse and be at least 1, so "0" and "-5" are both rejected.
    if (!id || *id <= 0) return usage("plan: PLAN_ID is a positive number");
    planId = *id;
  }
  lum::startLumFoundation();
  if (!signIn(o, kTimeout)) return 1;
  auto client = lum::LumAPIClient::sharedClient();
  if (join || quit) {
    // The output key names the action, giving {"joined": ...} or {"quit": ...}.
    const char* key = join ? "joined" : "quit";
    lum::Json out = {{key, models<lum::LMUserPlan>([&](auto block) {
                        // The early return keeps the two requests exclusive, so a join never also
                        // sends a quit.
                        if (join) return client->joinPlanType(*type, planId, block);
                        client->quitPlanType(*type, block);
                      })}};
    liftError(out, key);
    return printObject(out);
  }
  lum::Json out = {{"type", *type}};
  // The second argument is true for types 0 and 1 and false for type 2.
  out["offers"] = models<lum::LMPlan>([&](auto block) { client->availablePlan(*type, *type != 2, block); });
  out["plans"] = models<lum::LMUserPlan>([&](auto block) { client->userPlansWithType(*type, block); });
  liftError(out, "offers");
  liftError(out, "plans");
  return printObject(out);
}

}  // namespace lumctl
