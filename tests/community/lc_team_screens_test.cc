// The team screens and the Q&A home over the service double, drawn on the
// recording presenters: the checks before creating a team, the creation
// form, joining and leaving, and the registry entries the dispatcher opens.
#include <gtest/gtest.h>

#include "lum/api/lum_api_client.h"
#include "lum/ask/lm_qa_home_screen.h"
#include "lum/community/lc_team_screens.h"
#include "lum/platform/notification_center.h"
#include "lum/platform/resources.h"
#include "lum/router/lm_controller_dispatcher.h"
#include "lum/store/lm_user_info_store.h"
#include "lum/ui/recording_presenters.h"
#include "lum/ui/screen_names.h"
#include "lum/ui/screen_registry.h"
#include "support/api_fixture.h"

namespace lum {
namespace {

using test::ScriptedResponse;

// Builds the success envelope from a Json value. Unlike the forum tests, it carries no msg.
std::string envelope(const Json& data) { return toJsonText(Json{{"status_code", 0}, {"data", data}}); }

class LCTeamScreensTest : public test::ApiTest {
 protected:
  // The user is signed in before anything else, because the team screens read the stored user when
  // checking and joining.
  LCTeamScreensTest() : ui_(installRecordingPresentation()) {
    signIn();
    stack_ = std::make_shared<NavigationController>(std::make_shared<Screen>("HomeViewController"));
    Window::keyWindow().setRootViewController(stack_);
  }
  void signIn() {
    LMUser user;
    user.user_id = 42;
    user.username = "ann";
    // A failed store ends only this helper, so the test goes on with whatever user is stored.
    ASSERT_TRUE(LMUserInfoStore::storeUser(user, true));
  }
  void on(const std::string& method, const std::string& path, const Json& data) {
    service_.on(method, path, ScriptedResponse{200, {}, envelope(data)});
  }
  // HTTP 200 with the given non-zero status_code and a msg, so the failure comes from the envelope
  // and not from the transport.
  void refuse(const std::string& method, const std::string& path, int code) {
    service_.on(method, path,
                ScriptedResponse{200, {}, toJsonText(Json{{"status_code", code}, {"msg", "不行"}})});
  }
  template <class T>
  std::shared_ptr<T> make(const char* className, const Json& arguments) {
    auto screen = std::dynamic_pointer_cast<T>(ScreenRegistry::shared().make(className, arguments));
    EXPECT_TRUE(screen) << className;
    // Pushing the made screen makes it topViewController, which the navigation checks compare
    // against.
    if (screen) stack_->pushViewController(screen, false);
    return screen;
  }
  // Runs the main queue until `done`, then lets stray answers arrive.
  void settle(const std::function<bool()>& done) {
    // After the condition holds, the drain lets answers still queued arrive, so later request
    // counts and alerts are complete.
    ASSERT_TRUE(waitFor(done));
    MainQueue::shared()->drain();
  }
  std::vector<std::string> requestLines() const {
    std::vector<std::string> out;
    // One "METHOD path?query" line per recorded request, oldest first, without the "?" when the
    // query is empty.
    for (const auto& r : service_.requests()) out.push_back(r.method + " " + r.path + (r.query.empty() ? "" : "?" + r.query));
    return out;
  }

  RecordingPresentation ui_;
  std::shared_ptr<NavigationController> stack_;
};

TEST_F(LCTeamScreensTest, TheDispatcherOpensTheRealScreens) {
  for (const char* name : {screens::kTeam, screens::kTeamHome, screens::kTeamCreate, screens::kQAHome}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(ScreenRegistry::shared().contains(name));
    EXPECT_FALSE(ScreenRegistry::shared().isPlaceholder(name));
  }
  // The dispatcher pushes on the next main-queue turn, so the queue is drained before reading the
  // top screen.
  ASSERT_TRUE(LMControllerDispatcher::defaultDispatcher()->openTeamForTeamId(7));
  MainQueue::shared()->drain();  // the dispatcher pushes on the next turn
  auto team = std::dynamic_pointer_cast<LCTeamScreen>(stack_->topViewController());
  ASSERT_TRUE(team);
  EXPECT_EQ(team->teamId(), 7);
  EXPECT_EQ(service_.requestCount(), 0u);  // nothing is asked before the screen loads

  on("GET", "/api/v1/team/7/", {{"id", 7}, {"name", "早起"}, {"team_type", 0}});
  on("GET", "/api/v1/team/7/member/",
     {{"ipp", 20}, {"total", 21}, {"members", Json::array({{{"user", {{"id", 1}}}}, {{"user", {{"id", 2}}}}})}});
  // Loading asks for the team and the first page of members. With ipp 20 and total 21, one more
  // page remains.
  team->viewDidLoad();
  settle([&] { return team->members().size() == 2; });
  EXPECT_EQ(team->team()->name, "早起");
  on("GET", "/api/v1/team/7/member/",
     {{"ipp", 20}, {"total", 21}, {"members", Json::array({{{"user", {{"id", 2}}}}, {{"user", {{"id", 3}}}}})}});
  ASSERT_TRUE(team->loadMoreMembers());
  // Page 2 repeats member 2, so only member 3 is added.
  settle([&] { return team->members().size() == 3; });  // the repeated member is merged away
  EXPECT_FALSE(team->loadMoreMembers());                  // 2 x 20 >= 21
  // The exact query text sent for the second page is matched as it stands.
  EXPECT_EQ(service_.requests().back().query, "page=2&&ipp=20");
}

TEST_F(LCTeamScreensTest, CreationChecksDecidePerTeamKind) {
  struct Case {
    std::string name;
    int64_t type;
    Json log;           // the membership log's answer; null: refused
    Json checkinDays;   // "num_checkin_days" of the qualification
    LCTeamCreateCheck expected;
    std::string alertTitle;  // the prompt shown, if any
    bool signedIn = true;
  };
  const Json joined = {{"joined", true}, {"in_team", false}};
  const Json newcomer = {{"joined", false}, {"in_team", false}};
  const Json inTeam = {{"joined", true}, {"in_team", true}};
  const std::string open = LMResourceHelper::localizedString("team_create_public_team_condition_title");
  const std::string privy = LMResourceHelper::localizedString("team_create_private_team_condition_title");
  // An open team needs 30 check-in days and at least one earlier team. A private team needs 7 days
  // and an earlier team. Being in a team now wins over the day count. A refused log fails. The
  // third kind and a signed-out user skip the requests entirely.
  const Case cases[] = {
      {"open, 30 days", LCTeamTypeOpen, joined, 30, LCTeamCreateCheck::Qualified, ""},
      {"open, 29 days", LCTeamTypeOpen, joined, 29, LCTeamCreateCheck::NotQualified, open},
      {"open, never in a team", LCTeamTypeOpen, newcomer, 300, LCTeamCreateCheck::NotQualified, open},
      {"open, no count", LCTeamTypeOpen, joined, nullptr, LCTeamCreateCheck::NotQualified, open},
      {"private, 7 days", LCTeamTypePrivate, joined, 7, LCTeamCreateCheck::Qualified, ""},
      {"private, 6 days", LCTeamTypePrivate, joined, 6, LCTeamCreateCheck::NotQualified, privy},
      {"private, never in a team", LCTeamTypePrivate, newcomer, 7, LCTeamCreateCheck::NotQualified, privy},
      {"in a team", LCTeamTypeOpen, inTeam, 100, LCTeamCreateCheck::InTeam, ""},
      {"log refused", LCTeamTypePrivate, nullptr, 100, LCTeamCreateCheck::Failed, ""},
      {"third kind skips the checks", LCTeamTypeOther, nullptr, nullptr, LCTeamCreateCheck::Qualified, ""},
      {"signed out", LCTeamTypeOpen, joined, 100, LCTeamCreateCheck::NotSignedIn, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.signedIn) signIn();
    else LMUserInfoStore::logoutThisUser();
    // A refused log is scripted with code 500, which the error alert is expected to carry as its
    // tag.
    if (c.log.is_null()) refuse("GET", "/api/v1/team/membership_log/", 500);
    else on("GET", "/api/v1/team/membership_log/", c.log);
    Json qualification = {{"checked", false}, {"finished", false}};
    // A null count leaves num_checkin_days out of the answer, and a missing count does not
    // qualify.
    if (!c.checkinDays.is_null()) qualification["num_checkin_days"] = c.checkinDays;
    on("GET", "/api/v1/checkin/", qualification);
    // The stack is reset and a fresh home pushed for each case, so the top-screen check only sees
    // this case's push. Alerts are cleared after the push.
    stack_->popToRootViewControllerAnimated(false);
    auto home = make<LCTeamHomeScreen>(screens::kTeamHome, Json::object());
    ui_.alerts->clear();
    const size_t requestsBefore = service_.requestCount();

    std::optional<LCTeamCreateCheck> decided;
    home->createTeam(c.type, [&](LCTeamCreateCheck check) { decided = check; });
    settle([&] { return decided.has_value(); });
    EXPECT_EQ(decided, c.expected);

    const bool asked = c.signedIn && c.type != LCTeamTypeOther;
    // No requests when signed out or for the third kind. Only the log is asked for when it is
    // refused or shows the user already in a team. Otherwise the log and the check-in are both
    // asked for.
    EXPECT_EQ(service_.requestCount() - requestsBefore,
              !asked ? 0u : (c.log.is_null() || c.expected == LCTeamCreateCheck::InTeam) ? 1u : 2u);
    auto top = stack_->topViewController();
    if (c.expected == LCTeamCreateCheck::Qualified) {
      ASSERT_EQ(top->className(), screens::kTeamCreate);
      EXPECT_EQ(std::dynamic_pointer_cast<LCTeamCreateScreen>(top)->type(), c.type);
    } else {
      EXPECT_EQ(top, home);
    }
    auto alert = ui_.alerts->lastAlert();
    if (c.expected == LCTeamCreateCheck::NotQualified) {
      ASSERT_TRUE(alert);
      EXPECT_EQ(alert->title(), c.alertTitle);
      // The message must name the required number of days and hold a newline, because both
      // conditions are listed.
      const std::string days = c.type == LCTeamTypePrivate ? "7" : "30";
      EXPECT_NE(alert->message().find(days), std::string::npos) << alert->message();
      EXPECT_NE(alert->message().find("\n"), std::string::npos);  // both conditions are listed
    } else if (c.expected == LCTeamCreateCheck::InTeam) {
      ASSERT_TRUE(alert);
      EXPECT_EQ(alert->message(), LMResourceHelper::localizedString("team_create_fail_user_is_inteam_content"));
    } else if (c.expected == LCTeamCreateCheck::Failed) {
      ASSERT_TRUE(alert);
      EXPECT_EQ(alert->tag(), 500);  // the error alert carries the code
    } else {
      EXPECT_FALSE(alert);
    }
  }
  // The third kind qualifies even with 0 days and no earlier team.
  EXPECT_TRUE(lcTeamCreateQualifies(LCTeamTypeOther, 0, false));
}

TEST_F(LCTeamScreensTest, CreateFormNeedsAPictureAndOpensTheNewTeam) {
  auto form = make<LCTeamCreateScreen>(screens::kTeamCreate, {{"type", 1}});
  form->setName("早起");
  form->setSelectedTags({"考研", "雅思"});
  // Without a picture, submit shows one short message and sends nothing.
  EXPECT_FALSE(form->submit());
  ASSERT_EQ(ui_.alerts->messages().size(), 1u);
  EXPECT_EQ(ui_.alerts->messages()[0].text, "请上传小组头像");
  EXPECT_EQ(service_.requestCount(), 0u);

  LMUserInfoStore::logoutThisUser();
  form->setImageData("\xff\xd8pic");
  // With a picture but no stored user, submit is still refused locally.
  EXPECT_FALSE(form->submit());  // nobody signed in
  EXPECT_EQ(service_.requestCount(), 0u);
  signIn();

  service_.on("POST", "/api/v1/team/", ScriptedResponse{200, {}, envelope({{"id", 70}, {"name", "早起"}})});
  // The outer optional is set when the callback runs. The inner one holds the created team, or
  // nothing on failure.
  std::optional<std::optional<LCTeam>> created;
  ASSERT_TRUE(form->submit([&](std::optional<LCTeam> team, const OptionalError&) { created = std::move(team); }));
  // While a submission is pending, another submit is refused.
  EXPECT_FALSE(form->submit());  // one at a time
  settle([&] { return created.has_value(); });
  ASSERT_TRUE(*created);
  // Success pushes a team screen for the new id, filled from the answer.
  auto team = std::dynamic_pointer_cast<LCTeamScreen>(stack_->topViewController());
  ASSERT_TRUE(team);
  EXPECT_EQ(team->teamId(), 70);
  EXPECT_EQ(team->team()->name, "早起");
  const auto request = service_.requests().back();
  std::map<std::string, std::string> fields;
  for (const auto& part : request.parts) fields[part.name] = part.content;
  // The multipart fields: privy_code is sent as an empty text, tags are joined with a comma,
  // team_type is the form's type, and emblem holds the image bytes unchanged.
  EXPECT_EQ(fields["privy_code"], "");  // no code typed: an empty text
  EXPECT_EQ(fields["tags"], "考研,雅思");
  EXPECT_EQ(fields["team_type"], "1");
  EXPECT_EQ(fields["emblem"], "\xff\xd8pic");
  EXPECT_FALSE(ui_.alerts->isLoadingVisible());

  // A refusal is shown and nothing opens.
  service_.on("POST", "/api/v1/team/", ScriptedResponse{200, {}, R"({"status_code":2,"msg":"名字已被占用"})"});
  // The new team screen is popped so that the form is on top again before the refused attempt.
  stack_->popViewControllerAnimated(false);
  created.reset();
  ASSERT_TRUE(form->submit([&](std::optional<LCTeam> answer, const OptionalError&) { created = std::move(answer); }));
  settle([&] { return created.has_value(); });
  EXPECT_EQ(stack_->topViewController(), form);
  ASSERT_TRUE(ui_.alerts->lastAlert());
  EXPECT_EQ(ui_.alerts->lastAlert()->message(), "名字已被占用");
}

TEST_F(LCTeamScreensTest, JoiningAndLeavingATeam) {
  auto team = make<LCTeamScreen>(screens::kTeam, {{"team", {{"id", 7}, {"team_type", 1}}}});
  // Team type 1 is private. Joining without a code, or with an empty one, is refused before any
  // request.
  EXPECT_FALSE(team->join());    // a private team needs its code
  EXPECT_FALSE(team->join(""));
  EXPECT_EQ(service_.requestCount(), 0u);
  EXPECT_FALSE(team->isMember());

  on("POST", "/api/v1/team/7/member/", nullptr);
  on("GET", "/api/v1/team/member/", {{"team", {{"id", 7}}}, {"user", {{"id", 42}}}});
  on("GET", "/api/v1/team/7/", {{"id", 7}, {"team_type", 1}, {"size", 2}});
  on("GET", "/api/v1/team/7/member/", {{"members", Json::array({{{"user", {{"id", 42}}}}})}});
  bool joined = false;
  // A join sends the code as privy_code. It then reads the user's membership, the team and the
  // first members page, in that order.
  ASSERT_TRUE(team->join("abc", [&](const OptionalError& e) { joined = !e; }));
  settle([&] { return joined && team->members().size() == 1; });
  EXPECT_TRUE(team->isMember());
  EXPECT_EQ(service_.requests().front().formFields, (test::Pairs{{"privy_code", "abc"}}));
  EXPECT_EQ(requestLines(), (std::vector<std::string>{"POST /api/v1/team/7/member/", "GET /api/v1/team/member/",
                                                      "GET /api/v1/team/7/", "GET /api/v1/team/7/member/?page=1&&ipp=20"}));

  std::vector<Json> posted;
  ScopedObserver observer(NotificationCenter::defaultCenter(), LCTeamQuitSuccessNotification,
                          [&](const Notification& n) { posted.push_back(n.userInfo); });
  // A refused quit reports an error, posts nothing, keeps the membership and shows no short
  // message.
  refuse("DELETE", "/api/v1/team/7/member/", 403);
  std::optional<OptionalError> quit;
  ASSERT_TRUE(team->quit([&](const OptionalError& e) { quit = e; }));
  settle([&] { return quit.has_value(); });
  EXPECT_TRUE(*quit);
  EXPECT_TRUE(posted.empty());
  EXPECT_TRUE(team->isMember());
  EXPECT_TRUE(ui_.alerts->messages().empty());

  on("DELETE", "/api/v1/team/7/member/", nullptr);
  quit.reset();
  // A successful quit posts the notification with the team id, shows "已退出小组" for one second, and
  // clears the stored team membership.
  ASSERT_TRUE(team->quit([&](const OptionalError& e) { quit = e; }));
  settle([&] { return quit.has_value(); });
  EXPECT_FALSE(*quit);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0], (Json{{"LCTeamQuitSuccessTeamIdKey", 7}}));
  ASSERT_EQ(ui_.alerts->messages().size(), 1u);
  EXPECT_EQ(ui_.alerts->messages()[0].text, "已退出小组");
  EXPECT_EQ(ui_.alerts->messages()[0].seconds, 1.0);
  EXPECT_FALSE(team->isMember());
  EXPECT_FALSE(LMUserInfoStore::getUserTeamMember());

  // An open team is joined without a body.
  auto open = make<LCTeamScreen>(screens::kTeam, {{"team", {{"id", 8}, {"team_type", 0}}}});
  on("POST", "/api/v1/team/8/member/", nullptr);
  on("GET", "/api/v1/team/8/", {{"id", 8}});
  on("GET", "/api/v1/team/8/member/", {{"members", Json::array()}});
  joined = false;
  ASSERT_TRUE(open->join("ignored", [&](const OptionalError& e) { joined = !e; }));
  settle([&] { return joined; });
  for (const auto& r : service_.requests()) {
    if (r.method == "POST" && r.path == "/api/v1/team/8/member/") {
      EXPECT_EQ(r.body, "");
    }
  }
}

TEST_F(LCTeamScreensTest, QAHomeShowsTodaysAnswerAndVotes) {
  auto home = make<LMQAHomeScreen>(screens::kQAHome, Json::object());
  // Before the answer loads, the counts are empty and voting is refused.
  EXPECT_EQ(home->voteCountText(), "");
  EXPECT_FALSE(home->toggleVote());
  on("GET", "/api/v2/ask/answers/today/", {{"id", 3}, {"num_vote", 12345}, {"num_comment", 9}});
  home->viewDidLoad();
  settle([&] { return home->answer().has_value(); });
  // 12345 votes show as " 1.2万", in units of ten thousand with one decimal and a leading space.
  // Small counts show as they are, with the same space.
  EXPECT_EQ(home->voteCountText(), " 1.2万");
  EXPECT_EQ(home->commentCountText(), " 9");

  on("POST", "/api/v2/ask/answers/3/vote/", nullptr);
  std::optional<OptionalError> voted;
  // Voting POSTs and on success marks the answer voted and adds one to the count.
  ASSERT_TRUE(home->toggleVote([&](const OptionalError& e) { voted = e; }));
  settle([&] { return voted.has_value(); });
  EXPECT_TRUE(home->answer()->voted());
  EXPECT_EQ(home->answer()->numVote, 12346);

  // The second toggle undoes the vote with DELETE. When it is refused, the vote and the count are
  // kept and an alert is shown.
  refuse("DELETE", "/api/v2/ask/answers/3/vote/", 500);
  voted.reset();
  ASSERT_TRUE(home->toggleVote([&](const OptionalError& e) { voted = e; }));
  settle([&] { return voted.has_value(); });
  EXPECT_TRUE(home->answer()->voted());  // the service refused: nothing changes
  EXPECT_EQ(home->answer()->numVote, 12346);
  ASSERT_TRUE(ui_.alerts->lastAlert());
}

}  // namespace
}  // namespace lum
