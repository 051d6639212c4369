/*
 * Runs the team screens: the team home, one team's detail, the creation form and the eligibility
 * check before creation. The home screen's createTeam calls LCTeamCreateGate::checkTeamCreation,
 * which asks for the join log and then the check-in qualification. Only a Qualified result pushes
 * the creation form, and a successful submit there pushes the new team's screen. LCTeamScreen
 * loads its team, then its members page by page, and joins or quits, reading the user's membership
 * from LMUserInfoStore. Callbacks hold weak pointers, so work on a closed screen is skipped while
 * done callbacks still run.
 */
#include "lum/community/lc_team_screens.h"

#include <utility>

#include "lum/api/lum_api_client.h"
#include "lum/ask/lm_qa_home_screen.h"
#include "lum/platform/log.h"
#include "lum/platform/notification_center.h"
#include "lum/platform/resources.h"
#include "lum/store/lm_user_info_store.h"
#include "lum/ui/global.h"
#include "lum/ui/screen_names.h"
#include "lum/ui/screen_registry.h"

namespace lum {
namespace {

template <class T>
std::weak_ptr<T> weakOf(T* screen) {
  // screen must already be owned by a shared_ptr, or shared_from_this fails.
  return std::static_pointer_cast<T>(screen->shared_from_this());
}

// The key doubles as the fallback, so a missing string shows its key.
std::string text(const char* key) { return LMResourceHelper::localizedString(key, key); }

bool signedIn() { return LMUserInfoStore::getCurrentUserId().has_value(); }

void showError(const Error& error) { Global::sharedGlobal()->showError(error); }

// Accepts signed or unsigned JSON integers that fit int64_t; 2^64-1, strings and floats give none.
std::optional<int64_t> intArgument(const Json& value) {
  if (value.is_number_integer()) return value.get<int64_t>();
  if (value.is_number_unsigned() && value.get<uint64_t>() <= static_cast<uint64_t>(INT64_MAX))
    return static_cast<int64_t>(value.get<uint64_t>());
  return std::nullopt;
}

void pushOver(const std::shared_ptr<Screen>& from, std::shared_ptr<Screen> screen) {
  // The caller's own stack is preferred, then the key window's; with no stack or no screen it only
  // logs.
  auto stack = from ? from->navigationController() : nullptr;
  if (!stack) stack = Window::keyWindow().currentAvailableNavigationController();
  if (!stack || !screen) {
    Log::line("team screens: no navigation stack to open ", screen ? screen->className() : std::string("a screen"));
    return;
  }
  stack->pushViewController(std::move(screen), true);
}

void showConditionPrompt(int64_t type) {
  // Any type other than private uses the open team's day count and title.
  const int64_t days = type == LCTeamTypePrivate ? kPrivateTeamCheckinDays : kOpenTeamCheckinDays;
  const char* title = type == LCTeamTypePrivate ? "team_create_private_team_condition_title"
                                                : "team_create_public_team_condition_title";
  const std::string message =
      LMResourceHelper::localizedFormat("team_create_team_condition_checkin_days", {std::to_string(days)}) + "\n" +
      text("team_create_team_condition_joined_team");
  Global::sharedGlobal()->showAlertViewWithTitle(text(title), message, text("button_confirm"), {});
}

}  // namespace

bool lcTeamCreateQualifies(int64_t type, int64_t checkinDays, bool joined) {
  // Open and private teams need both the join flag and enough check-in days, so an open team with
  // 5 days passes only if kOpenTeamCheckinDays is at most 5; every other type qualifies.
  if (type == LCTeamTypeOpen) return joined && checkinDays >= kOpenTeamCheckinDays;
  if (type == LCTeamTypePrivate) return joined && checkinDays >= kPrivateTeamCheckinDays;
  return true;
}

void LCTeamCreateGate::checkTeamCreation(int64_t type, std::function<void(LCTeamCreateCheck)> done) {
  // done may be null, and every path below ends in exactly one finish call.
  auto finish = [done](LCTeamCreateCheck check) {
    if (done) done(check);
  };
  // Types without conditions skip both requests, and a signed-out user is stopped before any
  // request.
  if (type != LCTeamTypeOpen && type != LCTeamTypePrivate) return finish(LCTeamCreateCheck::Qualified);
  if (!signedIn()) return finish(LCTeamCreateCheck::NotSignedIn);
  auto client = LumAPIClient::sharedClient();
  // The client is captured for the second request, which starts only after the join log returns
  // without error and with the user not in a team.
  client->getUserJoinTeamLogWithBlock([type, finish, client](bool joined, bool inTeam, const OptionalError& error) {
    if (error) {
      showError(*error);
      return finish(LCTeamCreateCheck::Failed);
    }
    if (inTeam) {
      Global::sharedGlobal()->showAlertViewWithMessage(text("team_create_fail_user_is_inteam_content"));
      return finish(LCTeamCreateCheck::InTeam);
    }
    client->checkForPunchQualificationWithBlock(
        [type, joined, finish](ModelResult<LMPunchQualification> result, const OptionalError& qualificationError) {
          if (qualificationError) {
            showError(*qualificationError);
            return finish(LCTeamCreateCheck::Failed);
          }
          const LMPunchQualification* qualification = result.model();
          // A missing record or day count counts as 0 days.
          const int64_t days = qualification ? qualification->num_checkin_days.value_or(0) : 0;
          if (lcTeamCreateQualifies(type, days, joined)) return finish(LCTeamCreateCheck::Qualified);
          showConditionPrompt(type);
          finish(LCTeamCreateCheck::NotQualified);
        });
  });
}

// ---- the creation form ----

LCTeamCreateScreen::LCTeamCreateScreen(Json arguments) : Screen(screens::kTeamCreate, std::move(arguments)) {
  // A missing or non-integer type argument means an open team.
  type_ = intArgument(argument("type")).value_or(LCTeamTypeOpen);
}

// Returns false without sending while a request is pending, when nobody is signed in or when no
// avatar image is set, and returns true once the request is sent.
bool LCTeamCreateScreen::submit(std::function<void(std::optional<LCTeam>, const OptionalError&)> done) {
  if (sending_) return false;
  if (!signedIn()) {
    Log::line("team create: nobody is signed in");
    return false;
  }
  if (!imageData_ || imageData_->empty()) {
    Global::sharedGlobal()->showHUB(text("team_create_team_need_to_upload_team_avatar"), false);
    return false;
  }
  std::string tags;
  // Tags are joined with commas, {"a", "b"} giving "a,b"; an absent privacy code is sent as an
  // empty string.
  for (const std::string& tag : tags_) tags += (tags.empty() ? "" : ",") + tag;
  sending_ = true;
  Global::sharedGlobal()->showLoading();
  std::weak_ptr<LCTeamCreateScreen> weak = weakOf(this);
  LumAPIClient::sharedClient()->createTeamWithType(
      type_, privyCode_.value_or(""), name_, description_, motto_, tags, imageData_,
      [weak, done](std::optional<LCTeam> team, const OptionalError& error) {
        Global::sharedGlobal()->dismissLoading();
        auto self = weak.lock();
        // sending_ is cleared only on a live screen; on success the new team's screen is pushed
        // over it, and done always gets the team and error.
        if (self) self->sending_ = false;
        if (error) {
          showError(*error);
        } else if (team && self) {
          pushOver(self, ScreenRegistry::shared().make(screens::kTeam, {{"team", team->json()}}));
        }
        if (done) done(std::move(team), error);
      });
  return true;
}

// ---- one team ----

LCTeamScreen::LCTeamScreen(Json arguments) : Screen(screens::kTeam, std::move(arguments)) {
  if (argument("team").is_object()) team_ = LCTeam::modelWithJSON(argument("team")).takeModel();
  // The decoded team's id wins when it has one; otherwise the teamId argument is used.
  teamId_ = team_ && team_->team_id ? team_->team_id : intArgument(argument("teamId"));
}

std::optional<int64_t> LCTeamScreen::teamId() const { return teamId_; }

bool LCTeamScreen::isMember() const {
  auto member = LMUserInfoStore::getUserTeamMember();
  return teamId_ && member && member->team && member->team->team_id == teamId_;
}

void LCTeamScreen::viewDidLoad() {
  if (!teamId_) {
    Log::line("team screen: no team id");
    return;
  }
  // A team passed in the arguments skips the team request and goes straight to the first member
  // page.
  if (!team_) reload();
  else loadMembers(1);
}

void LCTeamScreen::reload() {
  if (!teamId_) return;
  std::weak_ptr<LCTeamScreen> weak = weakOf(this);
  LumAPIClient::sharedClient()->teamWithID(std::to_string(*teamId_),
                                          [weak](ModelResult<LCTeam> result, const OptionalError& error) {
                                            auto self = weak.lock();
                                            if (!self) return;
                                            if (error) return showError(*error);
                                            // An answer that does not decode keeps the old team,
                                            // and the first member page is still loaded.
                                            if (auto team = result.takeModel()) self->team_ = std::move(team);
                                            self->loadMembers(1);
                                          });
}

void LCTeamScreen::loadMembers(int64_t page) {
  if (!teamId_) return;
  std::weak_ptr<LCTeamScreen> weak = weakOf(this);
  LumAPIClient::sharedClient()->membersWithTeamID(
      std::to_string(*teamId_), page,
      [weak, page](std::optional<LMObjectsModel<LCTeamMember>> result, const OptionalError& error) {
        auto self = weak.lock();
        if (!self) return;
        if (error) return showError(*error);
        if (!result) return;
        // Page 1 replaces the list and later pages add only members not already present;
        // membersPage_ and hasMoreMembers_ change only on a usable answer.
        if (page == 1) self->members_.clear();
        auto fresh = LCTeamMember::removeDuplicated(result->objects, self->members_);
        self->members_.insert(self->members_.end(), fresh.begin(), fresh.end());
        self->membersPage_ = page;
        self->hasMoreMembers_ = result->hasNextPageForCurrentPage(page);
      });
}

bool LCTeamScreen::loadMoreMembers() {
  if (!hasMoreMembers_) return false;
  hasMoreMembers_ = false;  // one request at a time
  // The answer to this page sets hasMoreMembers_ again.
  loadMembers(membersPage_ + 1);
  return true;
}

bool LCTeamScreen::join(const std::optional<std::string>& privyCode, std::function<void(const OptionalError&)> done) {
  if (!teamId_) return false;
  // A team not yet loaded counts as open; a private team needs a non-empty code, and the code is
  // sent only for a private team.
  const bool isPrivate = team_ && team_->team_type == LCTeamTypePrivate;
  if (isPrivate && (!privyCode || privyCode->empty())) return false;
  std::weak_ptr<LCTeamScreen> weak = weakOf(this);
  auto client = LumAPIClient::sharedClient();
  client->joinTeam(std::to_string(*teamId_), isPrivate ? privyCode : std::nullopt,
                   [weak, done, client](bool, const OptionalError& error) {
                     if (error) {
                       showError(*error);
                       if (done) done(error);
                       return;
                     }
                     // After joining, the stored membership is refreshed and then the team
                     // reloaded; the refresh's result and error are ignored, and done reports
                     // success.
                     client->memberWithBlock([weak, done](ModelResult<LCTeamMember>, const OptionalError&) {
                       if (auto self = weak.lock()) self->reload();
                       if (done) done(std::nullopt);
                     });
                   });
  return true;
}

bool LCTeamScreen::quit(std::function<void(const OptionalError&)> done) {
  if (!teamId_) return false;
  // The id is copied so the callback needs no screen.
  const int64_t teamId = *teamId_;
  LumAPIClient::sharedClient()->quitTeam(std::to_string(teamId), [teamId, done](bool, const OptionalError& error) {
    if (error) {
      showError(*error);
    } else {
      auto member = LMUserInfoStore::getUserTeamMember();
      // The stored membership is cleared only if it still names this team, and the notification
      // carries the team id.
      if (member && member->team && member->team->team_id == teamId) LMUserInfoStore::setUserTeamMember(nullptr);
      Global::sharedGlobal()->showHUD(text("team_quit_success"), kTeamQuitSuccessSeconds);
      NotificationCenter::defaultCenter().post(LCTeamQuitSuccessNotification,
                                               Json{{LCTeamQuitSuccessTeamIdKey, teamId}});
    }
    if (done) done(error);
  });
  return true;
}

// ---- the team home ----

LCTeamHomeScreen::LCTeamHomeScreen(Json arguments) : Screen(screens::kTeamHome, std::move(arguments)) {}

void LCTeamHomeScreen::viewDidLoad() {
  auto client = LumAPIClient::sharedClient();
  // Refreshes the stored membership only for a signed-in user; nothing here waits for or reads the
  // answer.
  if (signedIn()) client->memberWithBlock(nullptr);  // refreshes the stored membership
  std::weak_ptr<LCTeamHomeScreen> weak = weakOf(this);
  client->recommendTeamWithBlock([weak](ModelResult<LCTeam> result, const OptionalError& error) {
    auto self = weak.lock();
    if (!self || error) return;  // the list is an extra; an error leaves it empty
    // Accepts either an array or a single team.
    if (auto teams = result.takeArray()) self->recommended_ = std::move(*teams);
    else if (auto team = result.takeModel()) self->recommended_ = {std::move(*team)};
  });
}

std::optional<LCTeam> LCTeamHomeScreen::myTeam() const {
  auto member = LMUserInfoStore::getUserTeamMember();
  // A membership without a team or a team id gives none.
  if (!member || !member->team || !member->team->team_id) return std::nullopt;
  return member->team;
}

bool LCTeamHomeScreen::openTeam(const LCTeam& team) {
  if (!team.team_id) return false;
  pushOver(shared_from_this(), ScreenRegistry::shared().make(screens::kTeam, {{"team", team.json()}}));
  return true;
}

void LCTeamHomeScreen::createTeam(int64_t type, std::function<void(LCTeamCreateCheck)> done) {
  std::weak_ptr<LCTeamHomeScreen> weak = weakOf(this);
  LCTeamCreateGate::checkTeamCreation(type, [weak, type, done](LCTeamCreateCheck check) {
    auto self = weak.lock();
    // The creation form opens only on Qualified and while the home screen exists; done gets every
    // result.
    if (check == LCTeamCreateCheck::Qualified && self)
      pushOver(self, ScreenRegistry::shared().make(screens::kTeamCreate, {{"type", type}}));
    if (done) done(check);
  });
}

void registerTeamScreens() {
  ScreenRegistry& registry = ScreenRegistry::shared();
  registry.registerScreen(screens::kTeam, [](const Json& a) { return std::make_shared<LCTeamScreen>(a); });
  registry.registerScreen(screens::kTeamHome, [](const Json& a) { return std::make_shared<LCTeamHomeScreen>(a); });
  registry.registerScreen(screens::kTeamCreate, [](const Json& a) { return std::make_shared<LCTeamCreateScreen>(a); });
  registry.registerScreen(screens::kQAHome, [](const Json& a) { return std::make_shared<LMQAHomeScreen>(a); });
}

}  // namespace lum
