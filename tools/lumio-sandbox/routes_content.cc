// Everything but accounts: app start and version, the session date with its
// check-in token, daily quotes, badges and points, share logs and the
// check-in share mode (plans, notifications, feedback and help have files of
// their own).
#include "sandbox_internal.h"

namespace lum::sandbox {
namespace {

// Always reports init_status 0, whatever the request.
Reply appInit(Context&, Call&) { return ok(Json{{"init_status", 0}}); }

Reply appVersion(Context& context, Call& call) {
  // code_name is required but its value is not used.
  needText(call, "code_name");
  return ok(Json{{"status", 1},
                 {"version", context.options.latestVersion},
                 {"changelog", "sandbox build"},
                 {"default_download_url", "https://" + context.options.webHost + "/download/"}});
}

Reply sessionDate(Context& context, Call& call) {
  const Account& account = needAccount(call);
  auto row = context.db.one("SELECT timezone FROM users WHERE id = ?", {account.id});
  // Falls back to Asia/Shanghai only when the user row is missing.
  const std::string zone = row ? text((*row)[0]) : "Asia/Shanghai";
  const int64_t now = nowSeconds();
  // The session day is the calendar date in the user's own zone, so it changes at that zone's
  // midnight.
  const std::string day = localDate(now, zone);
  // The token is derived, not stored: the same user and day give the same token.
  return ok(Json{{"channels", Json::array()},
                 {"local_time", localDateTime(now, zone)},
                 {"session_date", day},
                 {"timezone", zone},
                 {"token", hmacSha256Hex(context.tokenSecret, "checkin:" + std::to_string(account.id) + ":" + day)}});
}

// ---- quotes ----

Reply soup(Context&, Call& call) {
  // The key is the route's [a-z_]+ capture; any key outside these four gets a 404.
  static const std::map<std::string, std::string> texts = {
      {"web_checkin", "Every day is a fresh start."},
      {"ask", "Questions are the beginning of wisdom."},
      {"discover", "The world is a book."},
      {"word", "One word a day keeps forgetting away."}};
  auto it = texts.find(call.captures[0]);
  if (it == texts.end()) fail(404, "not found", 404);
  return ok(Json{{"type", it->first}, {"content", it->second}, {"author", "lumio"}});
}

// ---- badges and points ----

const Json& badgeCatalogue() {
  // awardBadge and badgeShare index this array by id - 1, so ids must stay equal to position + 1.
  static const Json badges = Json::array({
      {{"id", 1}, {"title", "初来乍到"}, {"description", "第一次打卡"}, {"img", ""}, {"share_img", ""},
       {"badge_type_name", "checkin"}, {"coins", 5}, {"amount", 1}},
      {{"id", 2}, {"title", "坚持不懈"}, {"description", "连续打卡7天"}, {"img", ""}, {"share_img", ""},
       {"badge_type_name", "checkin"}, {"coins", 20}, {"amount", 7}},
  });
  return badges;
}

// Runs one lookup per catalogue badge. achieved selects awarded (true) or not-yet-awarded (false)
// badges, and count is 1 or 0 accordingly.
Json badgesOf(Context& context, int64_t userId, bool achieved) {
  Json out = Json::array();
  for (const auto& b : badgeCatalogue()) {
    const bool has = context.db.one("SELECT 1 FROM awarded_badges WHERE user_id = ? AND badge_id = ?",
                                    {userId, b["id"].get<int64_t>()})
                         .has_value();
    if (has != achieved) continue;
    Json record = b;
    record["count"] = has ? 1 : 0;
    record["is_hidden"] = false;
    out.push_back(record);
  }
  return out;
}

// Awards waiting to be collected: the first badge waits for every account
// until it is collected (POST /api/v1/badger/award/badge/1).
Json deferredBadgesOf(Context& context, int64_t userId) {
  Json out = Json::array();
  for (const auto& b : badgeCatalogue()) {
    // Only badge 1 can be deferred; it drops out once an awarded_badges row exists for it.
    if (b["id"] != 1) continue;
    if (context.db.one("SELECT 1 FROM awarded_badges WHERE user_id = ? AND badge_id = 1", {userId})) continue;
    Json record = b;
    record["count"] = 0;
    record["is_hidden"] = false;
    out.push_back(record);
  }
  return out;
}

Reply awards(Context& context, Call& call) {
  const Account& account = needAccount(call);
  // Takes everything after the first '?' raw, without parsing it into keys.
  const std::string query = call.http.target.substr(call.http.target.find('?') == std::string::npos
                                                        ? call.http.target.size()
                                                        : call.http.target.find('?') + 1);
  // The whole raw query is compared, so "?deferred" matches but "?filter=deferred" or "?today&x=1"
  // reaches the 400 below.
  if (query == "notachieve") return ok(badgesOf(context, account.id, false));
  if (query == "deferred") return ok(deferredBadgesOf(context, account.id));
  // No query, or a bare "?", gives the achieved list, the same as "today".
  if (query == "today" || query.empty()) return ok(badgesOf(context, account.id, true));
  fail(400, "unknown filter");
}

Reply userAwards(Context& context, Call& call) {
  needAccount(call);
  const int64_t userId = captureInt(call, 0);
  // Any signed-in caller may list another user's badges; only an unknown user id gets a 404.
  if (userJson(context, userId).is_null()) fail(404, "用户不存在");
  return ok(badgesOf(context, userId, true));
}

Reply awardBadge(Context& context, Call& call) {
  const Account& account = needAccount(call);
  const int64_t badgeId = captureInt(call, 0);
  // Accepts only ids 1 to the catalogue size, currently 1 and 2.
  if (badgeId < 1 || badgeId > static_cast<int64_t>(badgeCatalogue().size())) fail(404, "徽章不存在");
  // INSERT OR IGNORE lets re-awarding an existing badge succeed quietly; the reply is the
  // catalogue entry either way.
  context.db.run("INSERT OR IGNORE INTO awarded_badges (user_id, badge_id, awarded_at) VALUES (?, ?, ?)",
                 {account.id, badgeId, nowSeconds()});
  return ok(badgeCatalogue()[static_cast<size_t>(badgeId - 1)]);
}

Reply badgeShare(Context& context, Call& call) {
  const int64_t badgeId = captureInt(call, 0);
  // No account is needed; the same bounds as awardBadge apply.
  if (badgeId < 1 || badgeId > static_cast<int64_t>(badgeCatalogue().size())) fail(404, "徽章不存在");
  return ok(Json{{"badge", badgeCatalogue()[static_cast<size_t>(badgeId - 1)]},
                 {"share_url", "https://" + context.options.webHost + "/badge/" + std::to_string(badgeId) + "/"}});
}

Reply points(Context& context, Call& call) {
  const int64_t userId = captureInt(call, 0);
  if (userJson(context, userId).is_null()) fail(404, "用户不存在");
  auto row = context.db.one("SELECT COUNT(*) FROM awarded_badges WHERE user_id = ?", {userId});
  // Points are 10 per awarded badge, so 2 badges give 20; levels are fixed thresholds independent
  // of the user.
  const int64_t total = row ? integer((*row)[0]) * 10 : 0;
  return ok(Json{{"points", total}, {"levels", {{"1", 0}, {"2", 100}, {"3", 500}, {"4", 2000}}}});
}

// ---- sharing ----

Reply shareRecord(Context& context, Call& call) {
  const Account& account = needAccount(call);
  const std::string service = needText(call, "service");
  // The trailing underscore keeps the local from clashing with the text() helper.
  const std::string text_ = needText(call, "text");
  context.db.run("INSERT INTO shares (user_id, kind, service, text, url, img_url, created_at) VALUES (?, 'share', ?, ?, ?, ?, ?)",
                 {account.id, service, text_, optText(call, "url") ? Value(*optText(call, "url")) : Value(nullptr),
                  optText(call, "img_url") ? Value(*optText(call, "img_url")) : Value(nullptr), nowSeconds()});
  return ok();
}

Reply shareLog(Context& context, Call& call) {
  const std::string url = needText(call, "url");
  context.db.run("INSERT INTO shares (user_id, kind, url, created_at) VALUES (?, 'log', ?, ?)",
                 {call.account ? Value(call.account->id) : Value(nullptr), url, nowSeconds()});
  return ok();
}

Reply shareImage(Context& context, Call&) {
  return ok(Json{{"image_url", "https://" + context.options.webHost + "/static/share.png"}});
}

Reply shareType(Context& context, Call& call) {
  const Account& account = needAccount(call);
  auto row = context.db.one("SELECT share_is_link FROM users WHERE id = ?", {account.id});
  // Returns 0 when the user row is missing.
  return ok(Json{{"is_link", row ? integer((*row)[0]) : 0}});
}

Reply updateShareType(Context& context, Call& call) {
  const Account& account = needAccount(call);
  // Without is_link nothing is written and the current value is just read back; any other value
  // than 0 or 1 is a 400.
  if (auto isLink = optInt(call, "is_link")) {
    if (*isLink != 0 && *isLink != 1) fail(400, "is_link must be 0 or 1");
    context.db.run("UPDATE users SET share_is_link = ? WHERE id = ?", {*isLink, account.id});
  }
  auto row = context.db.one("SELECT share_is_link FROM users WHERE id = ?", {account.id});
  return ok(Json{{"is_link", row ? integer((*row)[0]) : 0}});
}

Reply recommends(Context& context, Call&) {
  return ok(Json::array({{{"name", "lumio 读书"},
                          {"app_code", "lectra"},
                          {"url", "https://" + context.options.webHost + "/apps/lectra/"}}}));
}
// Always an empty list.
Reply promotions(Context&, Call&) { return ok(Json::array()); }
// Always reports zh-Hans.
Reply language(Context&, Call&) { return ok(Json{{"language_code", "zh-Hans"}}); }

}  // namespace

void addContentRoutes(std::vector<Route>& routes) {
  auto add = [&](const char* method, const char* pattern, Handler handler) {
    routes.push_back({method, std::regex(pattern), std::move(handler)});
  };
  add("GET", "/api/v1/lexio/init/", appInit);
  add("GET", "/api/v1/mobile/app/version/", appVersion);
  add("GET", "/api/v1/checkin/date/", sessionDate);
  add("GET", "/api/v1/display/devices/iphone/", recommends);
  add("GET", "/api/v1/mobile/promotion/log/", promotions);
  add("GET", "/api/v1/lang_prefer/preference/", language);
  add("GET", "/api/v2/soup/([a-z_]+)/campaigns/today/", soup);
  add("GET", "/api/v1/badger/award/", awards);
  // This pattern has no trailing slash, unlike the listing route above it.
  add("GET", "/api/v1/badger/award/([0-9]+)", userAwards);
  add("POST", "/api/v1/badger/award/badge/([0-9]+)", awardBadge);
  add("GET", "/api/v1/badger/([0-9]+)", badgeShare);
  add("GET", "/api/v1/points/([0-9]+)", points);
  add("POST", "/api/v1/common/share/", shareRecord);
  add("POST", "/api/v1/share/log/", shareLog);
  add("GET", "/api/v1/mobile/product/image/ios", shareImage);
  add("GET", "/api/v1/checkin/sharetype/", shareType);
  add("PUT", "/api/v1/checkin/sharetype/", updateShareType);
}

}  // namespace lum::sandbox
