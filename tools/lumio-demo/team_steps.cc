/*
 * Walks the library's team features through its screens. It lists the newest teams, picks the
 * first open team that has an id, pushes its team screen, joins, counts the team notices and quits
 * while observing the quit notification. On the team home it then checks whether an open team may
 * be created, and fills and submits the creation form for another team type. Every asynchronous
 * answer is awaited by running the main queue for up to kWait. The stack is popped to root after
 * the team screen and after the form.
 */
#include "team_steps.h"

#include <memory>
#include <optional>

#include "lum/api/lum_api_client.h"
#include "lum/community/lc_team_screens.h"
#include "lum/platform/main_queue.h"
#include "lum/platform/notification_center.h"
#include "lum/store/lm_user_info_store.h"
#include "lum/ui/screen.h"
#include "lum/ui/screen_names.h"
#include "lum/ui/screen_registry.h"

namespace demo {
namespace {

constexpr auto kWait = std::chrono::seconds(30);

// Returns false when done is still false after 30 s of running the main queue.
bool wait(const std::function<bool()>& done) { return lum::MainQueue::shared()->runUntil(done, kWait); }

}  // namespace

void visitTeams(const Say& say, const Fail& fail) {
  const std::string step = "teams";
  auto client = lum::LumAPIClient::sharedClient();
  auto stack = lum::Window::keyWindow().currentAvailableNavigationController();
  if (!stack) return fail(step, "no navigation stack");

  std::optional<lum::LMObjectsModel<lum::LCTeam>> newest;
  bool listed = false;
  client->newCreatTeamWithPage(1, [&](std::optional<lum::LMObjectsModel<lum::LCTeam>> page, const lum::OptionalError& e) {
    if (e) return fail(step, "no team list: " + describe(*e));
    newest = std::move(page);
    listed = true;
  });
  // Fails both on timeout and when the answer carried no page.
  if (!wait([&] { return listed; }) || !newest) return fail(step, "no teams listed");
  // An open team: joined without a code.
  const lum::LCTeam* open = nullptr;
  for (const auto& team : newest->objects) {
    // The id is required because it is the parameter the team screen is made from.
    if (team.team_type == lum::LCTeamTypeOpen && team.team_id) {
      open = &team;
      break;
    }
  }
  if (!open) return fail(step, "no open team on the first page");
  // Copied so that later code uses its own values instead of a pointer into newest's objects.
  const lum::LCTeam first = *open;
  // A missing total is shown as 0.
  say(step, std::to_string(newest->total.value_or(0)) + " teams; opening \"" + first.name.value_or("?") + "\"");

  auto screen = std::dynamic_pointer_cast<lum::LCTeamScreen>(
      lum::ScreenRegistry::shared().make(lum::screens::kTeam, {{"teamId", first.team_id.value_or(0)}}));
  if (!screen) return fail(step, "no team screen");
  stack->pushViewController(screen, true);
  // viewDidLoad is called directly to start the team load; the wait then polls team() until it has
  // a value.
  screen->viewDidLoad();
  if (!wait([&] { return screen->team().has_value(); })) return fail(step, "the team did not load");

  bool joined = false;
  // No code is passed, as fits an open team; a false return from join counts as failure.
  if (!screen->join(std::nullopt, [&](const lum::OptionalError& e) {
        if (e) return fail(step, "joining failed: " + describe(*e));
        joined = true;
      }))
    fail(step, "the team could not be joined");
  // Needs both a successful callback and isMember() to be true.
  if (!wait([&] { return joined && screen->isMember(); })) return fail(step, "not a member after joining");
  say(step, "joined; " + std::to_string(screen->members().size()) + " members on the first page");

  std::optional<size_t> notices;
  client->teamNotificationWithBlock([&](lum::ModelResult<lum::LCTeamNotification> r, const lum::OptionalError& e) {
    if (e) return fail(step, "no notices: " + describe(*e));
    // An array counts its size, a single model counts 1 and neither counts 0; for example, an
    // array of three gives 3.
    notices = r.array() ? r.array()->size() : r.model() ? 1 : 0;
  });
  if (!wait([&] { return notices.has_value(); })) return fail(step, "no notices");

  std::optional<lum::Json> quitInfo;
  // Registered before quit so the notification posted on leaving is captured; its userInfo is
  // dumped into the message.
  lum::ScopedObserver observer(lum::NotificationCenter::defaultCenter(), lum::LCTeamQuitSuccessNotification,
                               [&](const lum::Notification& n) { quitInfo = n.userInfo; });
  bool quit = false;
  screen->quit([&](const lum::OptionalError& e) {
    if (e) return fail(step, "leaving failed: " + describe(*e));
    quit = true;
  });
  // Requires both the quit callback and the notification.
  if (!wait([&] { return quit; }) || !quitInfo) return fail(step, "no quit notification");
  say(step, std::to_string(*notices) + " notices read; left the team (" + quitInfo->dump() + ")");
  stack->popToRootViewControllerAnimated(false);

  auto home = std::dynamic_pointer_cast<lum::LCTeamHomeScreen>(lum::ScreenRegistry::shared().make(lum::screens::kTeamHome));
  if (!home) return fail(step, "no team home");
  stack->pushViewController(home, true);
  std::optional<lum::LCTeamCreateCheck> check;
  // Only Qualified counts as allowed; any other result is reported as "not yet".
  home->createTeam(lum::LCTeamTypeOpen, [&](lum::LCTeamCreateCheck c) { check = c; });
  if (!wait([&] { return check.has_value(); })) return fail(step, "the creation checks did not finish");
  say(step, std::string("an open team of one's own: ") +
                (*check == lum::LCTeamCreateCheck::Qualified ? "allowed" : "not yet (the conditions were shown)"));

  // Reset so the second call's result cannot be mistaken for the first.
  check.reset();
  home->createTeam(lum::LCTeamTypeOther, [&](lum::LCTeamCreateCheck c) { check = c; });
  // Both check and the top screen are read right after createTeam returns, without waiting, so
  // this relies on the callback and the push having already happened.
  auto form = std::dynamic_pointer_cast<lum::LCTeamCreateScreen>(stack->topViewController());
  if (check != lum::LCTeamCreateCheck::Qualified || !form) return fail(step, "the creation form did not open");
  // The name carries the current user id, or 0 when there is none.
  form->setName("演示小组" + std::to_string(lum::LMUserInfoStore::getCurrentUserId().value_or(0)));
  form->setMotto("每天进步一点点");
  form->setSelectedTags({"四级"});
  form->setImageData(std::string("\xff\xd8\xff\xe0 demo emblem"));
  std::optional<lum::LCTeam> created;
  bool answered = false;
  form->submit([&](std::optional<lum::LCTeam> team, const lum::OptionalError& e) {
    if (e) return fail(step, "creating failed: " + describe(*e));
    created = std::move(team);
    answered = true;
  });
  // Fails on timeout and also when the answer carried no team.
  if (!wait([&] { return answered; }) || !created) return fail(step, "no team created");
  say(step, "created \"" + created->name.value_or("?") + "\" (team " + std::to_string(created->team_id.value_or(0)) +
                "), now on " + stack->topViewController()->className());
  stack->popToRootViewControllerAnimated(false);
}

}  // namespace demo
