/*
 * Maps the library's own URL patterns to LMControllerDispatcher methods through one static table.
 * Each row joins a group, its patterns, the method's name and pointer, and how the method's single
 * argument comes from the matched parameters. mapGroup() maps every pattern of a group into the
 * shared HHRouter with a block that runs the row. When a route fires, run() prepares the argument,
 * fetches the factory's dispatcher and calls the method; decisionForMatch() prepares the same
 * argument to describe a match without calling anything. mapFoundationControllersOnce() maps all
 * groups at most once, until the singleton reset clears its flag.
 */
#include "lum/router/lum_router.h"

#include <limits>
#include <variant>

#include "lum/platform/settings.h"
#include "lum/router/lm_controller_dispatcher.h"
#include "lum/router/lm_url_helper.h"
#include "lum/service/lm_singleton_factory.h"

namespace lum {

// Digits only, with an optional leading "-": "+5", " 5", "" and "-" are all refused.
std::optional<int64_t> strictInt64(std::string_view text) {
  bool negative = false;
  if (!text.empty() && text.front() == '-') {
    negative = true;
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // Accumulate as a negative number so that the minimum fits.
  int64_t value = 0;
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    // value * 10 - digit must stay at or above the minimum; (kMin + digit) / 10 rounds toward
    // zero, which makes it the smallest value allowed, so "-9223372036854775808" parses and one
    // more digit is refused.
    if (value < (kMin + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (negative) return value;
  // The positive form of the minimum does not fit: "9223372036854775808" accumulates to kMin and
  // is refused, while "12" goes 0, -1, -12 and returns 12.
  if (value == kMin) return std::nullopt;
  return -value;
}

namespace {

using D = LMControllerDispatcher;
using NoArgument = bool (D::*)();
using TextArgument = bool (D::*)(const std::string&);
using IntegerArgument = bool (D::*)(std::optional<int64_t>);

// Order matters: foundationPatterns walks from StudyRoom to Intro by number, so these two must
// stay first and last.
enum class Group {
  StudyRoom, Profile, Footprints, CheckinPlan, Forum, Punch, Team, Coin,
  Message, Insurance, LectraPlan, Course, Shop, Quote, Intro,
};

enum class Argument {
  None,      // no argument
  Text,      // the parameter `key` as text (empty when absent)
  Integer,   // the parameter `key`, read by strictInt64
  Constant,  // the text `key` itself
};

struct Row {
  Group group;
  // Every pattern of a row runs the same call.
  std::vector<const char*> patterns;
  const char* operation;
  Argument argument;
  const char* key;
  // Must agree with `argument`: None uses NoArgument, Text and Constant use TextArgument, and
  // Integer uses IntegerArgument; run() picks the call by the type held, not by `argument`.
  std::variant<NoArgument, TextArgument, IntegerArgument> call;
};

const std::vector<Row>& table() {
  // Function-local static, so the rows live for the whole program and the blocks mapGroup makes
  // can hold references to them. "/footprints/" and "/footprints" end at the same router node, so
  // the later text is the pattern a match reports.
  static const std::vector<Row> rows = {
      {Group::StudyRoom, {"/studyroom/posts/:postId", "/studyroom/mobile/posts/:postId"}, "openStudyroomPost",
       Argument::Text, "postId", &D::openStudyroomPost},
      {Group::StudyRoom, {"/studyroom/tags/:tagId", "/studyroom/mobile/tags/:tagId"}, "openStudyroomTag",
       Argument::Text, "tagId", &D::openStudyroomTag},
      {Group::StudyRoom, {"/studyroom"}, "enterStudyRoom", Argument::None, nullptr, &D::enterStudyRoom},
      {Group::Profile, {"/lexio/review/progress/:userId"}, "openUserForUserId", Argument::Integer, "userId",
       &D::openUserForUserId},
      {Group::Footprints, {"/footprints/", "/footprints", "/footprints/categories/", "/collection"},
       "openFootprintHome", Argument::None, nullptr, &D::openFootprintHome},
      {Group::Footprints, {"/footprints/article/:articleId/", "/collection/articles/:articleId"},
       "openFootprintWithId", Argument::Integer, "articleId", &D::openFootprintWithId},
      {Group::Footprints, {"/collection/articles/latest"}, "openNewWeekly", Argument::None, nullptr,
       &D::openNewWeekly},
      {Group::Footprints, {"/collection/replies"}, "openWeeklyCommentReplied", Argument::None, nullptr,
       &D::openWeeklyCommentReplied},
      {Group::CheckinPlan, {"/checkin/plan/"}, "openCheckinPlan", Argument::None, nullptr, &D::openCheckinPlan},
      {Group::Forum, {"/forum/uses/"}, "openForumForSlug", Argument::Constant, "uses", &D::openForumForSlug},
      {Group::Forum, {"/forum/reply_to_me/"}, "openForumMentioned", Argument::None, nullptr, &D::openForumMentioned},
      {Group::Forum, {"/web/forum"}, "openForum", Argument::None, nullptr, &D::openForum},
      {Group::Forum, {"/thread/:threadId/", "/forum/thread/:threadId/", "/team/thread/:teamId/:threadId/"},
       "openThreadForThreadId", Argument::Integer, "threadId", &D::openThreadForThreadId},
      {Group::Punch, {"/checkin/user/favor_mine/"}, "openFavoredUserPunchNotes", Argument::None, nullptr,
       &D::openFavoredUserPunchNotes},
      {Group::Punch, {"/checkin/user/comment_mine/"}, "openCommentedUserPunchNotes", Argument::None, nullptr,
       &D::openCommentedUserPunchNotes},
      {Group::Punch, {"/web/checkin/calendar"}, "openPunchCalendar", Argument::None, nullptr, &D::openPunchCalendar},
      {Group::Punch, {"/web/checkin/diary"}, "openUserPunchNoteForPunchId", Argument::Text, "checkin_id",
       &D::openUserPunchNoteForPunchId},
      {Group::Punch, {"/web/checkin/diaries"}, "openUserPunchNotes", Argument::None, nullptr, &D::openUserPunchNotes},
      {Group::Punch, {"/web/checkin/today"}, "openTodayPunch", Argument::None, nullptr, &D::openTodayPunch},
      {Group::Punch, {"/checkin/user/calendar/:userId/:date"}, "openPunchCalendarForYearAndMonth", Argument::Text,
       "date", &D::openPunchCalendarForYearAndMonth},
      {Group::Punch, {"/checkin/user/:userId/"}, "openUserPunchNotesForUserId", Argument::Integer, "userId",
       &D::openUserPunchNotesForUserId},
      {Group::Team, {"/team/detail/:teamId/", "/team/rank/:teamId/"}, "openTeamForTeamId", Argument::Integer,
       "teamId", &D::openTeamForTeamId},
      {Group::Team, {"/team/team/"}, "openTeamHome", Argument::None, nullptr, &D::openTeamHome},
      {Group::Team, {"/team/members/"}, "openMyTeam", Argument::None, nullptr, &D::openMyTeam},
      {Group::Coin, {"/coins/charge/"}, "openRecharge", Argument::None, nullptr, &D::openRecharge},
      {Group::Message, {"/message/", "/message/thread/:messageId/"}, "openMessageHome", Argument::None, nullptr,
       &D::openMessageHome},
      {Group::Message, {"/message/compose/"}, "openMessagePost", Argument::None, nullptr, &D::openMessagePost},
      {Group::Insurance, {"/insurance/:placeholder", "/insurance/"}, "openCheckinPlan", Argument::None, nullptr,
       &D::openCheckinPlan},
      {Group::LectraPlan, {"/lectra/plan/"}, "openLearningPlan", Argument::None, nullptr, &D::openLearningPlan},
      {Group::Course, {"/academy"}, "openCourse", Argument::None, nullptr, &D::openCourse},
      {Group::Shop, {"/web/shop"}, "openShop", Argument::None, nullptr, &D::openShop},
      {Group::Quote, {"/soup/mobile/quote/today"}, "openQuote", Argument::None, nullptr, &D::openQuote},
      {Group::Intro, {"/web/apps-intro"}, "openFamily", Argument::None, nullptr, &D::openFamily},
  };
  return rows;
}

// An absent key yields an empty text.
std::string textParameter(const HHRouterParameters& parameters, const char* key) {
  auto it = parameters.find(std::string_view(key));
  return it == parameters.end() ? std::string() : it->second;
}

// The argument of `row` for `parameters`; a refusal text when the handler
// calls nothing.
struct Prepared {
  std::string text;
  std::optional<int64_t> integer;
  std::optional<std::string> refusal;
};

Prepared prepare(const Row& row, const HHRouterParameters& parameters) {
  Prepared out;
  switch (row.argument) {
    case Argument::None:
      break;
    case Argument::Text:
      out.text = textParameter(parameters, row.key);
      break;
    case Argument::Constant:
      out.text = row.key;
      break;
    case Argument::Integer: {
      const std::string text = textParameter(parameters, row.key);
      out.integer = strictInt64(text);
      // Only Integer rows can refuse; for example "/thread/abc/" gives "threadId is not a whole
      // number in range".
      if (!out.integer) out.refusal = std::string(row.key) + " is not a whole number in range";
      break;
    }
  }
  return out;
}

bool run(const Row& row, const HHRouterParameters& parameters) {
  const Prepared argument = prepare(row, parameters);
  // A refused argument calls nothing, and the block returns false.
  if (argument.refusal) return false;
  // Uses the factory's dispatcher, so a host's replacement receives every routed call; with none
  // registered the route returns false.
  auto dispatcher = LMSingletonFactory::defaultFactory().dispatcher<LMControllerDispatcher>();
  if (!dispatcher) return false;
  D& d = *dispatcher;
  if (auto* none = std::get_if<NoArgument>(&row.call)) return (d.**none)();
  if (auto* text = std::get_if<TextArgument>(&row.call)) return (d.**text)(argument.text);
  // Reached only by Integer rows, whose integer is set because a missing one was refused above.
  return (d.*std::get<IntegerArgument>(row.call))(argument.integer);
}

void mapGroup(Group group) {
  HHRouter& router = HHRouter::shared();
  for (const Row& row : table()) {
    if (row.group != group) continue;
    for (const char* pattern : row.patterns) {
      // Mapping a group again replaces its blocks without adding routes.
      router.map(pattern, [&row](const HHRouterParameters& parameters) { return run(row, parameters); });
    }
  }
}

}  // namespace

void LumRouter::mapFoundationControllers() {
  mapStudyRoom();
  mapProfile();
  mapFootprints();
  mapCheckinPlan();
  mapForum();
  mapPunch();
  mapTeam();
  mapCoin();
  mapMessage();
  mapInsurance();
  mapLectraPlan();
  mapCourse();
  mapShop();
  mapQuote();
  mapIntro();
}

void LumRouter::mapFoundationControllersOnce() {
  static Mutex mu;
  static bool mapped LUM_GUARDED_BY(mu) = false;
  // The reset hook is registered once, on the first call.
  static const bool hooked = [] {
    registerSingletonReset([] {
      MutexLock lock(mu);
      mapped = false;
    });
    return true;
  }();
  (void)hooked;
  // The lock is held through the mapping, so a second caller waits and then finds mapped set.
  MutexLock lock(mu);
  if (mapped) return;
  mapFoundationControllers();
  mapped = true;
}

void registerURLHelperFactoryDefault() {
  LMSingletonFactory::registerDefault(LMSingletonFactory::Slot::UrlHelper, [] {
    // Registered as the default for the factory's UrlHelper slot, handing out the shared helper.
    return LMFactoryObject::of<LMURLHelper>(LMURLHelper::defaultHelper());
  });
}

void registerDispatcherFactoryDefault() {
  LMSingletonFactory::registerDefault(LMSingletonFactory::Slot::Dispatcher, [] {
    return LMFactoryObject::of<LMControllerDispatcher>(LMControllerDispatcher::defaultDispatcher());
  });
}

void LumRouter::mapStudyRoom() { mapGroup(Group::StudyRoom); }
void LumRouter::mapProfile() { mapGroup(Group::Profile); }
void LumRouter::mapFootprints() { mapGroup(Group::Footprints); }
void LumRouter::mapCheckinPlan() { mapGroup(Group::CheckinPlan); }
void LumRouter::mapForum() { mapGroup(Group::Forum); }
void LumRouter::mapPunch() { mapGroup(Group::Punch); }
void LumRouter::mapTeam() { mapGroup(Group::Team); }
void LumRouter::mapCoin() { mapGroup(Group::Coin); }
void LumRouter::mapMessage() { mapGroup(Group::Message); }
void LumRouter::mapInsurance() { mapGroup(Group::Insurance); }
void LumRouter::mapLectraPlan() { mapGroup(Group::LectraPlan); }
void LumRouter::mapCourse() { mapGroup(Group::Course); }
void LumRouter::mapShop() { mapGroup(Group::Shop); }
void LumRouter::mapQuote() { mapGroup(Group::Quote); }
void LumRouter::mapIntro() { mapGroup(Group::Intro); }

std::vector<std::string> LumRouter::foundationPatterns() {
  std::vector<std::string> out;
  // Goes through the groups in enum order, and through the rows in table order within each group.
  for (int g = static_cast<int>(Group::StudyRoom); g <= static_cast<int>(Group::Intro); ++g) {
    for (const Row& row : table()) {
      if (static_cast<int>(row.group) != g) continue;
      for (const char* pattern : row.patterns) out.emplace_back(pattern);
    }
  }
  return out;
}

std::optional<LumRouteDecision> LumRouter::decisionForMatch(const HHRouteMatch& match) {
  for (const Row& row : table()) {
    for (const char* pattern : row.patterns) {
      // Compared against the pattern text exactly as it was mapped, so any other pattern text
      // gives nullopt.
      if (match.pattern != pattern) continue;
      LumRouteDecision decision;
      decision.pattern = match.pattern;
      decision.operation = row.operation;
      const Prepared argument = prepare(row, match.parameters);
      decision.refusal = argument.refusal;
      // An integer argument is listed only when it parsed; otherwise only the refusal reports it.
      if (row.argument == Argument::Integer && argument.integer) {
        decision.arguments[row.key] = *argument.integer;
      } else if (row.argument == Argument::Text || row.argument == Argument::Constant) {
        // A Constant row's text is listed under "slug", for example {"slug":"uses"} for
        // "/forum/uses/".
        decision.arguments[row.argument == Argument::Constant ? "slug" : row.key] = argument.text;
      }
      return decision;
    }
  }
  return std::nullopt;
}

}  // namespace lum
