// Notifications: the user's unread notifications with their read marks, the
// switches of the kinds a user may turn off, and the active broadcasts.
//
// Every notification kind has a fixed id (its position in the catalogue
// below, from 1), which is also the id of a user's copy of it. A new account
// has kinds 1 and 2 unread; the sandbox-only control
// "POST /sandbox/notifications/" (`event`, optional `content`) raises any
// kind for the signed-in user, unread again if it was read. A kind the user
// switched off is not listed. Kinds 1 and 2 are the ones a user may switch.
#include "sandbox_internal.h"

namespace lum::sandbox {
namespace {

// Runs on each request that reads raised notifications or broadcasts. The CREATE statements do
// nothing once the tables exist. The one seed broadcast is added only while the broadcasts table
// is empty, so deleting every broadcast row brings it back on the next call.
void ensureTables(Context& context) {
  // The key (user_id, notification_id) holds one raised copy per user and kind, which
  // raiseNotification overwrites.
  context.db.run(R"(CREATE TABLE IF NOT EXISTS notification_raised (
    user_id INTEGER NOT NULL, notification_id INTEGER NOT NULL, content TEXT NOT NULL, raised_at INTEGER NOT NULL,
    PRIMARY KEY (user_id, notification_id)))");
  context.db.run(R"(CREATE TABLE IF NOT EXISTS broadcasts (
    id INTEGER PRIMARY KEY AUTOINCREMENT, content TEXT NOT NULL, redirect_url TEXT NOT NULL,
    active INTEGER NOT NULL DEFAULT 1))");
  if (!context.db.one("SELECT 1 FROM broadcasts LIMIT 1")) {
    context.db.run("INSERT INTO broadcasts (content, redirect_url) VALUES (?, ?)",
                   {std::string("欢迎使用 lumio sandbox"), "https://" + context.options.webHost + "/"});
  }
}

// One catalogue entry. kindJson reads it by position, and an empty redirectPath turns into an
// empty redirect_url.
struct Kind {
  const char* event;
  const char* name;
  const char* redirectPath;  // on the web host; empty for none
};

// Kinds 1 and 2 come first: unread for a new account, and switchable.
constexpr Kind kKinds[] = {
    {"event.subscribe_message", "活动通知", ""},
    {"weekly.newarticle", "周刊更新", ""},
    {"feedback.replied", "反馈回复", ""},
    {"checkin.makeup", "补打卡", ""},
    {"checkin.month_calendar", "打卡月历", ""},
    {"message.receive_message", "新私信", ""},
    {"forum.mentions", "论坛提到我", ""},
    {"badger.deferredaward", "新徽章", ""},
    {"team.notification.team_badge", "小组徽章", ""},
    {"team.notification.new_thread", "小组新帖", ""},
    {"team.notification", "小组通知", ""},
    {"weekly.new_comment_reply", "周刊评论回复", ""},
    {"broadcast.broadcast", "广播", ""},
    {"auris.plan_failed", "听力计划失败", ""},
    {"auris.plan_finished", "听力计划完成", ""},
    {"phrasa.plan_failed", "句子计划失败", ""},
    {"phrasa.plan_finished", "句子计划完成", ""},
    {"lectra.lectraplan_will_expired", "阅读计划即将到期", ""},
    {"lectra.lectraplan_expired", "阅读计划失败", ""},
    {"lectra.plan_finished", "阅读计划完成", ""},
    {"lumio.announcement", "公告", "/announcement/"},
};
// Counts the entries of kKinds (21 here). Every range check and the listing loop use it, so a kind
// appended to the table is picked up by all of them.
constexpr int64_t kKindCount = static_cast<int64_t>(sizeof kKinds / sizeof kKinds[0]);
// Kinds 1..kSwitchableKinds are the only ones that notificationSettings lists and
// changeSubscription accepts.
constexpr int64_t kSwitchableKinds = 2;

Json kindJson(const Context& context, int64_t id) {
  const Kind& kind = kKinds[id - 1];
  const std::string redirect = *kind.redirectPath ? "https://" + context.options.webHost + kind.redirectPath : "";
  return Json{{"id", std::to_string(id)},
              {"event", kind.event},
              {"event_name", kind.name},
              {"redirect_url", redirect},
              {"priority", 1}};
}

// Exact match, scanned in catalogue order, never a prefix match. "team.notification" finds only
// kind 11, and "team.notification.new_thread" finds kind 10.
std::optional<int64_t> kindOfEvent(const std::string& event) {
  for (int64_t id = 1; id <= kKindCount; ++id) {
    if (event == kKinds[id - 1].event) return id;
  }
  return std::nullopt;
}

// A missing settings row counts as subscribed. Every kind is on until changeSubscription stores a
// 0 for it.
bool isSubscribed(Context& context, int64_t userId, int64_t id) {
  auto row = context.db.one("SELECT subscribed FROM notification_settings WHERE user_id = ? AND notification_id = ?",
                            {userId, id});
  return !row || integer((*row)[0]) != 0;
}

Reply userNotifications(Context& context, Call& call) {
  const Account& account = needAccount(call);
  ensureTables(context);
  Json out = Json::array();
  // Walks the kinds in id order. A kind is listed when it was raised or is kind 1 or 2, has no
  // read mark, and is subscribed. Example: a new account with nothing raised and nothing read gets
  // kinds 1 and 2, with their catalogue names as content.
  for (int64_t id = 1; id <= kKindCount; ++id) {
    auto raised = context.db.one("SELECT content FROM notification_raised WHERE user_id = ? AND notification_id = ?",
                                 {account.id, id});
    if (!raised && id > 2) continue;
    if (context.db.one("SELECT 1 FROM notification_reads WHERE user_id = ? AND notification_id = ?", {account.id, id}))
      continue;
    if (!isSubscribed(context, account.id, id)) continue;
    // Every listed item says subscribed 1, because unsubscribed kinds were skipped above. Raised
    // content takes the place of the catalogue name.
    out.push_back({{"id", std::to_string(id)},
                   {"user_id", std::to_string(account.id)},
                   {"content", raised ? text((*raised)[0]) : std::string(kKinds[id - 1].name)},
                   {"notification", kindJson(context, id)},
                   {"subscribed", 1}});
  }
  return ok(out);
}

Reply clearNotification(Context& context, Call& call) {
  const Account& account = needAccount(call);
  const int64_t id = captureInt(call, 0);
  if (id < 1 || id > kKindCount) fail(404, "通知不存在");
  // INSERT OR IGNORE makes a repeated clear answer ok without any change. Clearing a kind that was
  // never raised still stores a read mark. That hides kind 1 or 2 until it is raised again.
  context.db.run("INSERT OR IGNORE INTO notification_reads (user_id, notification_id) VALUES (?, ?)", {account.id, id});
  return ok();
}

Reply notificationSettings(Context& context, Call& call) {
  const Account& account = needAccount(call);
  Json out = Json::array();
  for (int64_t id = 1; id <= kSwitchableKinds; ++id) {
    out.push_back({{"id", std::to_string(id)},
                   {"user_id", std::to_string(account.id)},
                   {"notification", kindJson(context, id)},
                   {"subscribed", isSubscribed(context, account.id, id) ? 1 : 0}});
  }
  return ok(out);
}

Reply changeSubscription(Context& context, Call& call) {
  const Account& account = needAccount(call);
  const int64_t id = needInt(call, "notification_id");
  const bool subscribed = needBool(call, "subscribed");
  // The range checks run after both fields are read. Out of range answers 404, and in range but
  // not switchable answers 400. Kind 30 gets 404; kind 5 gets 400.
  if (id < 1 || id > kKindCount) fail(404, "通知不存在");
  if (id > kSwitchableKinds) fail(400, "该通知不能关闭");
  // subscribed is stored as 1 or 0, which isSubscribed reads back as nonzero or zero.
  context.db.run("INSERT OR REPLACE INTO notification_settings (user_id, notification_id, subscribed) VALUES (?, ?, ?)",
                 {account.id, id, int64_t{subscribed ? 1 : 0}});
  return ok();
}

// Needs no sign-in. Only rows with active = 1 are listed, oldest id first.
Reply broadcasts(Context& context, Call&) {
  ensureTables(context);
  std::vector<Row> rows;
  context.db.run("SELECT id, content, redirect_url FROM broadcasts WHERE active = 1 ORDER BY id", {}, &rows);
  Json out = Json::array();
  for (const Row& r : rows) {
    out.push_back({{"id", std::to_string(integer(r[0]))}, {"content", text(r[1])}, {"redirect_url", text(r[2])}});
  }
  return ok(out);
}

Reply raiseNotification(Context& context, Call& call) {
  const Account& account = needAccount(call);
  ensureTables(context);
  const std::string event = needText(call, "event");
  const std::optional<int64_t> id = kindOfEvent(event);
  if (!id) fail(404, "通知不存在");
  const std::string content = optText(call, "content").value_or(kKinds[*id - 1].name);
  // content.size() counts bytes, so the limit is 1000 bytes, not characters.
  if (content.size() > 1000) fail(400, "content is too long");
  // The read mark is deleted first, so the raised kind lists again even after a clear. The raise
  // row is then replaced with the new content and time. A kind the user switched off is still
  // stored but stays unlisted.
  context.db.run("DELETE FROM notification_reads WHERE user_id = ? AND notification_id = ?", {account.id, *id});
  context.db.run("INSERT OR REPLACE INTO notification_raised (user_id, notification_id, content, raised_at) "
                 "VALUES (?, ?, ?, ?)",
                 {account.id, *id, content, nowSeconds()});
  return ok(kindJson(context, *id));
}

}  // namespace

void addNoticesRoutes(std::vector<Route>& routes) {
  auto add = [&](const char* method, const char* pattern, Handler handler) {
    routes.push_back({method, std::regex(pattern), std::move(handler)});
  };
  add("GET", "/api/v2/notification/usernotifications/", userNotifications);
  // At most 18 digits keeps the captured id within int64 range before captureInt reads it.
  add("POST", "/api/v2/notification/usernotifications/([0-9]{1,18})/clear/", clearNotification);
  add("GET", "/api/v2/notification/settings/", notificationSettings);
  add("PUT", "/api/v2/notification/settings/", changeSubscription);
  add("GET", "/api/v2/notification/broadcasts/active/", broadcasts);
  add("POST", "/sandbox/notifications/", raiseNotification);
}

}  // namespace lum::sandbox
