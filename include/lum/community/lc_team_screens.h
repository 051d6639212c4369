// The study-team screens. Each keeps the class name and the arguments it was
// made with (lum/ui/screen_names.h), so the presenters draw and record them
// like any screen; the logic a user drives lives here. Screens make no
// request when they are made: whoever shows one calls viewDidLoad().
//
//   LCTeamHomeScreen   (kTeamHome)   the user's team, recommended teams, and
//                                    the way into creating a team
//   LCTeamScreen       (kTeam)       one team: its record and members,
//                                    joining and leaving
//   LCTeamCreateScreen (kTeamCreate) the creation form
//
// Creating a team. The form opens at once for the third kind of team
// (LCTeamTypeOther). For an open (0) or private (1) team, LCTeamCreateGate
// first asks the membership log and the day's check-in qualification:
//   - nobody signed in: nothing is asked, nothing opens;
//   - "in_team": the prompt "team_create_fail_user_is_inteam_content";
//   - otherwise the user qualifies when the log's "joined" flag is set (the
//     user has been in a team before) and "num_checkin_days" reaches 30 for
//     an open team or 7 for a private one; a user who does not qualify gets
//     the condition prompt ("team_create_public_team_condition_title" or
//     "team_create_private_team_condition_title") listing both conditions.
// Submitting the form needs a signed-in user and a team picture (else the
// warning "team_create_team_need_to_upload_team_avatar"); an absent privy
// code is sent as an empty text.
//
// Leaving a team shows "team_quit_success" for one second and posts
// "LCTeamQuitSuccessNotification" with "LCTeamQuitSuccessTeamIdKey" -> the
// team's id (an integer); a stored membership of that team is removed.
//
// Errors: the API client's, shown with Global::showError.
// Threads: main thread only, like every screen; API blocks arrive on the
// main queue. Persists through the user store only (the membership the
// member requests store).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lum/model/community/lc_team.h"
#include "lum/model/community/lc_team_member.h"
#include "lum/platform/error.h"
#include "lum/platform/json.h"
#include "lum/ui/screen.h"

namespace lum::screens {
// The team-creation form {"type": integer}.
inline constexpr const char* kTeamCreate = "LCTeamCreateViewController";
}  // namespace lum::screens

namespace lum {

inline constexpr const char* LCTeamQuitSuccessNotification = "LCTeamQuitSuccessNotification";
inline constexpr const char* LCTeamQuitSuccessTeamIdKey = "LCTeamQuitSuccessTeamIdKey";
inline constexpr double kTeamQuitSuccessSeconds = 1.0;
inline constexpr int64_t kOpenTeamCheckinDays = 30;
inline constexpr int64_t kPrivateTeamCheckinDays = 7;

enum LCTeamType : int64_t {
  LCTeamTypeOpen = 0,     // joined without a code
  LCTeamTypePrivate = 1,  // joined with the privy code
  LCTeamTypeOther = 2,    // the third kind the create screen offers; no checks
};

// What the checks before the create form decided.
enum class LCTeamCreateCheck {
  NotSignedIn,   // nothing asked
  InTeam,        // the in-team prompt is up
  NotQualified,  // the condition prompt is up
  Qualified,     // the form may open
  Failed,        // a request failed; its error is shown
};

// The rule alone: whether a user with `checkinDays` and the log's `joined`
// flag may create a team of `type`. The third kind always qualifies.
bool lcTeamCreateQualifies(int64_t type, int64_t checkinDays, bool joined);

class LCTeamCreateGate {
 public:
  // Runs the checks for `type` (showing the prompts) and calls `done` once
  // with the decision, on the main thread.
  static void checkTeamCreation(int64_t type, std::function<void(LCTeamCreateCheck)> done);
};

class LCTeamCreateScreen final : public Screen {
 public:
  explicit LCTeamCreateScreen(Json arguments);

  int64_t type() const { return type_; }
  void setName(std::string name) { name_ = std::move(name); }
  void setDescription(std::string description) { description_ = std::move(description); }
  void setMotto(std::string motto) { motto_ = std::move(motto); }
  void setPrivyCode(std::optional<std::string> code) { privyCode_ = std::move(code); }
  void setSelectedTags(std::vector<std::string> tags) { tags_ = std::move(tags); }
  void setImageData(std::optional<std::string> jpeg) { imageData_ = std::move(jpeg); }

  // Sends the form unless a check refuses it (false: nothing sent). `done`
  // (optional) gets the created team or the error, after the screen has
  // opened the new team (pushed on this screen's stack) or shown the error.
  bool submit(std::function<void(std::optional<LCTeam>, const OptionalError&)> done = {});

 private:
  int64_t type_ = LCTeamTypeOpen;
  std::string name_, description_, motto_;
  std::optional<std::string> privyCode_;
  std::vector<std::string> tags_;
  std::optional<std::string> imageData_;
  bool sending_ = false;
};

class LCTeamScreen final : public Screen {
 public:
  // {"teamId": integer} or {"team": {...}}; "tab", "fromNotification" and
  // "notices" are kept for the host's drawing.
  explicit LCTeamScreen(Json arguments);

  // Loads the team (when only its id was given) and the first page of members.
  void viewDidLoad();
  void reload();

  std::optional<int64_t> teamId() const;
  const std::optional<LCTeam>& team() const { return team_; }
  const std::vector<LCTeamMember>& members() const { return members_; }
  // Whether the stored membership is of this team.
  bool isMember() const;

  // Asks for the next page of members when there is one; false otherwise.
  bool loadMoreMembers();

  // Joins: an open team without a code, a private team with `privyCode`
  // (false and nothing sent when it is empty). On success the stored
  // membership is refreshed and the team reloaded.
  bool join(const std::optional<std::string>& privyCode = std::nullopt,
            std::function<void(const OptionalError&)> done = {});
  // Leaves the team (see the header comment). False when no team id is known.
  bool quit(std::function<void(const OptionalError&)> done = {});

 private:
  void loadMembers(int64_t page);

  std::optional<int64_t> teamId_;
  std::optional<LCTeam> team_;
  std::vector<LCTeamMember> members_;
  int64_t membersPage_ = 0;
  bool hasMoreMembers_ = false;
};

class LCTeamHomeScreen final : public Screen {
 public:
  explicit LCTeamHomeScreen(Json arguments);

  // Loads the user's membership and the recommended teams.
  void viewDidLoad();

  // The team of the stored membership, if any.
  std::optional<LCTeam> myTeam() const;
  const std::vector<LCTeam>& recommendedTeams() const { return recommended_; }

  // Pushes the team screen of `team` (false without an id).
  bool openTeam(const LCTeam& team);
  // Runs the creation checks for `type` and pushes the form when they pass;
  // `done` (optional) gets the decision.
  void createTeam(int64_t type, std::function<void(LCTeamCreateCheck)> done = {});

 private:
  std::vector<LCTeam> recommended_;
};

// Puts the team screens and the Q&A home in the screen registry (called by
// startLumFoundation()).
void registerTeamScreens();

}  // namespace lum
