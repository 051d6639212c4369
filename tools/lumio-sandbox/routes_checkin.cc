// The daily check-in: the day's qualification from the user's task progress,
// checking in (the "X-API-TOKEN" header must carry the day's token, and a
// captcha when one is asked for), the calendar, the time machine and the
// days still to make up, the check-in page address and short share links,
// the user's time zone from an encrypted location, notes with comments and
// favours, and both reminders.
//
// Days are counted in the user's zone (users.timezone). Three sandbox-only
// routes let tests and the demo shape a user's day: "/sandbox/checkin/task/"
// (a task's counters), "/sandbox/checkin/captcha/" (ask for a captcha) and
// "/sandbox/checkin/history/" (a check-in some days ago).
#include <cmath>

#include "lum/platform/url.h"
#include "lum/punch/lm_punch_token.h"
#include "sandbox_internal.h"

namespace lum::sandbox {
namespace {

// Seconds in one day. dayOf subtracts daysAgo times this from the current time before formatting
// the result in the user's zone, so dayOf(…, 3) is the local date of the moment exactly 72 hours
// ago.
constexpr int64_t kDay = 86400;
// Page size for the note list in userCheckins. For example, page 3 uses OFFSET 20 and LIMIT 10.
constexpr int64_t kNotesPerPage = 10;

// Creates every check-in table if it is missing, so repeated calls cost nothing. Each handler that
// reads or writes these tables calls it first. The UNIQUE (user_id, day) rule on checkins allows
// one row per user per local day. done = 0 marks a time-machine day that has been opened but not
// yet punched.
void ensureSchema(Context& context) {
  context.db.run(R"(CREATE TABLE IF NOT EXISTS checkin_tasks (
    user_id INTEGER NOT NULL, name TEXT NOT NULL, num_today INTEGER NOT NULL, num_left INTEGER NOT NULL,
    in_plan INTEGER NOT NULL, PRIMARY KEY (user_id, name)))");
  context.db.run(R"(CREATE TABLE IF NOT EXISTS checkins (
    id INTEGER PRIMARY KEY AUTOINCREMENT, user_id INTEGER NOT NULL, day TEXT NOT NULL, note TEXT NOT NULL DEFAULT '',
    done INTEGER NOT NULL DEFAULT 1, created_at INTEGER NOT NULL, UNIQUE (user_id, day)))");
  // One row per user, created by seedTasks. wechat_time is minutes after midnight, as
  // setWechatRemind checks, so the default 1200 means 20:00. A NULL remind_hour is reported as
  // hour 20 by remindJson.
  context.db.run(R"(CREATE TABLE IF NOT EXISTS checkin_flags (
    user_id INTEGER PRIMARY KEY, need_captcha INTEGER NOT NULL DEFAULT 0, remind_hour INTEGER,
    remind_disabled INTEGER NOT NULL DEFAULT 0, wechat_time INTEGER NOT NULL DEFAULT 1200,
    wechat_enable INTEGER NOT NULL DEFAULT 0, wechat_bound INTEGER NOT NULL DEFAULT 0))");
  // Each captcha row is keyed by a random hex key. checkIn deletes the row once its code matches,
  // so a code works only once.
  context.db.run(R"(CREATE TABLE IF NOT EXISTS checkin_captchas (
    key TEXT PRIMARY KEY, code TEXT NOT NULL, created_at INTEGER NOT NULL))");
  // recipient_id stays NULL when a comment answers no one in particular. comments only adds a
  // "recipient" object when it is set.
  context.db.run(R"(CREATE TABLE IF NOT EXISTS checkin_comments (
    id INTEGER PRIMARY KEY AUTOINCREMENT, checkin_id INTEGER NOT NULL, user_id INTEGER NOT NULL,
    recipient_id INTEGER, comment TEXT NOT NULL, day TEXT NOT NULL))");
  // The primary key allows one favour per user per note. favor's INSERT OR IGNORE turns a repeat
  // into a no-op.
  context.db.run(R"(CREATE TABLE IF NOT EXISTS checkin_favors (
    checkin_id INTEGER NOT NULL, user_id INTEGER NOT NULL, day TEXT NOT NULL, PRIMARY KEY (checkin_id, user_id)))");
}

// If the user has no row, this falls back to "Asia/Shanghai". All day arithmetic in this file goes
// through this zone.
std::string zoneOf(Context& context, int64_t userId) {
  auto row = context.db.one("SELECT timezone FROM users WHERE id = ?", {userId});
  return row ? text((*row)[0]) : "Asia/Shanghai";
}

// Returns the user's local date. Other code in this file compares these strings directly (day <
// since, day <= ?) and slices them (substr 1..8, substr 5..2). That only works because every
// stored day has the same fixed year-month-day layout.
std::string dayOf(Context& context, int64_t userId, int64_t daysAgo = 0) {
  return localDate(nowSeconds() - daysAgo * kDay, zoneOf(context, userId));
}

// A new user studies words (done) and sentences (not in the plan).
void seedTasks(Context& context, int64_t userId) {
  // The 'lexio' task is in the plan with nothing left, so it counts as done. The 'phrasa' task is
  // outside the plan, so its 10 remaining items never block the day. A fresh user therefore
  // qualifies at once. INSERT OR IGNORE keeps any counters that setTask has already written.
  context.db.run("INSERT OR IGNORE INTO checkin_tasks VALUES (?, 'lexio', 20, 0, 1)", {userId});
  context.db.run("INSERT OR IGNORE INTO checkin_tasks VALUES (?, 'phrasa', 10, 10, 0)", {userId});
  // Makes sure the flags row exists. wechatJson and remindJson dereference their query result
  // without checking it, and rely on this row being there.
  context.db.run("INSERT OR IGNORE INTO checkin_flags (user_id) VALUES (?)", {userId});
}

// Lists the user's tasks. *finished is set to true only when every in-plan task has num_left == 0;
// tasks outside the plan never block it. Example: lexio (in plan, 0 left) plus phrasa (out of
// plan, 10 left) gives true. With no in-plan task at all, it stays true.
Json tasksJson(Context& context, int64_t userId, bool* finished) {
  seedTasks(context, userId);
  std::vector<Row> rows;
  // Orders by rowid, which is insertion order. In SQLite, setTask's INSERT OR REPLACE deletes the
  // old row and inserts a new one with a new rowid, so a rewritten task can move to the end of the
  // list.
  context.db.run("SELECT name, num_today, num_left, in_plan FROM checkin_tasks WHERE user_id = ? ORDER BY rowid",
                 {userId}, &rows);
  Json tasks = Json::array();
  bool allDone = true;
  for (const Row& row : rows) {
    // A task counts as finished whenever nothing is left, whatever num_today says.
    const bool done = integer(row[2]) == 0;
    if (integer(row[3]) != 0 && !done) allDone = false;
    tasks.push_back({{"name", text(row[0])},
                     {"task_name_en", text(row[0])},
                     {"task_name_cn", text(row[0])},
                     {"is_in_plan", integer(row[3])},
                     {"finished", done},
                     {"meta", {{"num_today", integer(row[1])}, {"num_left", integer(row[2])}}}});
  }
  // finished may be null for callers that only want the JSON.
  if (finished) *finished = allDone;
  return tasks;
}

// Counts only done check-ins. An opened but unpunched time-machine row (done = 0) does not raise
// the total.
int64_t checkinCount(Context& context, int64_t userId) {
  auto row = context.db.one("SELECT COUNT(*) FROM checkins WHERE user_id = ? AND done = 1", {userId});
  return row ? integer((*row)[0]) : 0;
}

// Builds the state for one given day. "checked" comes from that day's done row. "tasks" and
// "finished" always come from the current counters, even when makeup asks about a past day.
// "num_checkin_days" is the lifetime total, not a total up to that day.
Json qualificationJson(Context& context, int64_t userId, const std::string& day) {
  bool finished = false;
  Json tasks = tasksJson(context, userId, &finished);
  auto checkin = context.db.one("SELECT id, note FROM checkins WHERE user_id = ? AND day = ? AND done = 1",
                                {userId, day});
  auto flags = context.db.one("SELECT need_captcha FROM checkin_flags WHERE user_id = ?", {userId});
  Json q{{"tasks", tasks},
         {"finished", finished},
         {"checked", checkin.has_value()},
         {"num_checkin_days", checkinCount(context, userId)},
         {"need_captcha", flags && integer((*flags)[0]) != 0},
         {"share_type", "image"},
         {"share_image", "https://" + context.options.webHost + "/static/checkin.png"},
         {"msgs", Json::object()}};
  // The id, user_note and track_object fields appear only once the day is checked in. The share
  // URL embeds the check-in id.
  if (checkin) {
    q["id"] = integer((*checkin)[0]);
    q["user_note"] = text((*checkin)[1]);
    q["track_object"] = {{"code", "checkin"},
                         {"share_url", "https://" + context.options.webHost + "/checkin/" + std::to_string(integer((*checkin)[0]))},
                         {"object_id", integer((*checkin)[0])}};
  }
  return q;
}

// The check-in token must be today's, sent as the app encrypted it.
void needCheckinToken(Context& context, const Call& call, int64_t userId) {
  // The header must be present. It is parsed into parts, then decrypted. A failure at either step
  // leaves token empty, which ends in the same 403 below.
  const std::string header = call.http.get_header_value(kPunchTokenHeaderName);
  if (header.empty()) fail(403, "缺少打卡令牌", 403);
  auto parts = LMPunchToken::parseHeader(header);
  std::optional<std::string> token = parts ? LMPunchToken::decrypt(*parts) : std::nullopt;
  // The expected token is the hex HMAC-SHA256, under the sandbox's tokenSecret, of
  // "checkin:<userId>:<day>" with the day in the user's zone. For user 7 the message is
  // "checkin:7:" followed by today's local date. A token stops matching once the user's local
  // midnight passes or their zone changes.
  const std::string expected =
      hmacSha256Hex(context.tokenSecret, "checkin:" + std::to_string(userId) + ":" + dayOf(context, userId));
  if (!token || !sameSecret(*token, expected)) fail(403, "打卡令牌无效", 403);
}

// Read-only apart from the seeding that tasksJson performs.
Reply qualification(Context& context, Call& call) {
  ensureSchema(context);
  const Account& account = needAccount(call);
  return ok(qualificationJson(context, account.id, dayOf(context, account.id)));
}

// The order of checks matters. The token is checked first. An already checked day then returns its
// current state without error, so a repeat needs only a valid token. After that come unfinished
// tasks (code 2), a wrong or missing captcha (code 3), and finally the insert.
Reply checkIn(Context& context, Call& call) {
  ensureSchema(context);
  const Account& account = needAccount(call);
  needCheckinToken(context, call, account.id);
  const std::string day = dayOf(context, account.id);
  Json q = qualificationJson(context, account.id, day);
  if (q["checked"].get<bool>()) return ok(q);
  if (!q["finished"].get<bool>()) fail(2, "今天的任务还没有完成");
  if (q["need_captcha"].get<bool>()) {
    auto key = optText(call, "captcha_key");
    auto code = optText(call, "captcha_code");
    // A missing key, an unknown key, a missing code or a mismatched code all fail the same way. A
    // failed try leaves the captcha row in place, so the user can retry it.
    auto row = key ? context.db.one("SELECT code FROM checkin_captchas WHERE key = ?", {*key}) : std::nullopt;
    if (!row || !code || !sameSecret(text((*row)[0]), *code)) fail(3, "验证码错误");
    // Deleted only after a match, which makes each captcha single-use.
    context.db.run("DELETE FROM checkin_captchas WHERE key = ?", {*key});
  }
  // done takes its default of 1. A missing user_note is stored as an empty string.
  context.db.run("INSERT INTO checkins (user_id, day, note, created_at) VALUES (?, ?, ?, ?)",
                 {account.id, day, optText(call, "user_note").value_or(""), nowSeconds()});
  return ok(qualificationJson(context, account.id, day));
}

// Also requires today's token. Because the UPDATE matches on both id and user_id, both an unknown
// id and someone else's note change nothing and end in the "no such check-in" failure.
Reply editNote(Context& context, Call& call) {
  ensureSchema(context);
  const Account& account = needAccount(call);
  needCheckinToken(context, call, account.id);
  const int64_t id = needInt(call, "checkin_id");
  context.db.run("UPDATE checkins SET note = ? WHERE id = ? AND user_id = ?", {needText(call, "user_note"), id, account.id});
  if (context.db.changes() == 0) fail(404, "没有这条打卡");
  return ok();
}

Reply captcha(Context& context, Call&) {
  ensureSchema(context);
  const std::string key = randomHex(8);
  // Always yields six digits, from 100000 to 999999. The hex value x is reduced mod 900000 and
  // then offset. For example, x = 1234567 gives 334567, which becomes 434567.
  std::string code = std::to_string(100000 + std::stoll(randomHex(3), nullptr, 16) % 900000);
  context.db.run("INSERT INTO checkin_captchas VALUES (?, ?, ?)", {key, code, nowSeconds()});
  // When an announce hook is set, it publishes the code, so tests and the demo can read the answer
  // without the image.
  if (context.announce) context.announce("verification code for captcha:" + key + " (captcha): " + code);
  return ok(Json{{"image_url", "https://" + context.options.webHost + "/captcha/" + key + ".png"}, {"key", key}});
}

// ---- Calendar

int64_t userIdSegment(const Call& call, size_t index) {
  // Accepts 1 to 15 decimal digits only. That keeps stoll far below the int64 limit; "007" gives
  // 7. An empty segment or one like "12a" becomes a 404.
  const std::string& segment = call.captures.at(index);
  if (segment.empty() || segment.find_first_not_of("0123456789") != std::string::npos || segment.size() > 15) {
    fail(404, "没有这个用户", 404);
  }
  return std::stoll(segment);
}

// Expects a row of (id, user_id, day, note) as selected by needNote and userCheckins. Comment and
// favour totals cover the whole note.
Json noteJson(Context& context, const Row& row, std::optional<int64_t> viewer) {
  // id, user_id, day, note
  const int64_t id = integer(row[0]);
  const int64_t owner = integer(row[1]);
  auto comments = context.db.one("SELECT COUNT(*) FROM checkin_comments WHERE checkin_id = ?", {id});
  auto favors = context.db.one("SELECT COUNT(*) FROM checkin_favors WHERE checkin_id = ?", {id});
  // A running total: the owner's done check-ins up to and including this note's day. With
  // check-ins on three days, the note for the middle day reports 2.
  auto days = context.db.one("SELECT COUNT(*) FROM checkins WHERE user_id = ? AND done = 1 AND day <= ?",
                             {owner, text(row[2])});
  // Only looked up when a viewer is known. Anonymous callers always see is_favored 0.
  auto favored = viewer ? context.db.one("SELECT 1 FROM checkin_favors WHERE checkin_id = ? AND user_id = ?",
                                         {id, *viewer})
                        : std::nullopt;
  return Json{{"id", id},
              {"checkin_date", text(row[2])},
              {"note", text(row[3])},
              {"info", "学习了 20 个单词"},
              {"comment_num", comments ? integer((*comments)[0]) : 0},
              {"favorite_num", favors ? integer((*favors)[0]) : 0},
              {"num_checkin_days", days ? integer((*days)[0]) : 0},
              {"is_favored", favored ? 1 : 0},
              {"user", userJson(context, owner)},
              {"share_urls", Json::object()}};
}

// Works in two modes. If either year or month is present, it returns a month calendar and then
// both are required. Otherwise it returns a page of notes, filtered by the optional comment or
// favor flag.
Reply userCheckins(Context& context, Call& call) {
  ensureSchema(context);
  const int64_t userId = userIdSegment(call, 0);
  // The user must exist even for the calendar. A user with no check-ins yields empty results, not
  // a 404.
  if (!userJson(context, userId).is_object()) fail(404, "没有这个用户", 404);
  if (call.params.contains("year") || call.params.contains("month")) {
    const int64_t year = needInt(call, "year");
    const int64_t month = needInt(call, "month");
    if (month < 1 || month > 12 || year < 1970 || year > 9999) fail(400, "month must be 1..12");
    // With year limited to 1970..9999 and month to 1..12, the "YYYY-MM-" prefix is always 8
    // characters plus the terminator, which fits in 16.
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "%04lld-%02lld-", static_cast<long long>(year), static_cast<long long>(month));
    std::vector<Row> rows;
    // SQLite's substr is 1-based, so substr(day, 1, 8) is the year-month prefix of each stored
    // day.
    context.db.run("SELECT id, day FROM checkins WHERE user_id = ? AND done = 1 AND substr(day, 1, 8) = ? ORDER BY day",
                   {userId, std::string(prefix)}, &rows);
    Json dates = Json::object();
    for (const Row& row : rows) {
      // Each date carries the running count of done check-ins up to it, matching noteJson's
      // num_checkin_days.
      auto count = context.db.one("SELECT COUNT(*) FROM checkins WHERE user_id = ? AND done = 1 AND day <= ?",
                                  {userId, text(row[1])});
      dates[text(row[1])] = {{"id", integer(row[0])}, {"num_checkin_days", count ? integer((*count)[0]) : 0}};
    }
    return ok(Json{{"dates", dates},
                   {"user_id", userId},
                   {"days", std::to_string(checkinCount(context, userId))},
                   {"share_urls", Json::object()},
                   {"image_url", "https://" + context.options.webHost + "/static/calendar.png"}});
  }
  // Pages start at 1. A smaller value is raised to 1, so the offset is never negative.
  const int64_t page = std::max<int64_t>(1, optInt(call, "page").value_or(1));
  std::vector<Row> rows;
  std::string sql = "SELECT id, user_id, day, note FROM checkins c WHERE done = 1 AND ";
  // The user id in the path fills the single placeholder in each branch. "comment" lists notes
  // that user commented on, "favor" lists notes they favoured, and the default lists their own
  // notes. comment wins if both flags are sent.
  if (call.params.contains("comment")) {
    sql += "EXISTS (SELECT 1 FROM checkin_comments m WHERE m.checkin_id = c.id AND m.user_id = ?)";
  } else if (call.params.contains("favor")) {
    sql += "EXISTS (SELECT 1 FROM checkin_favors f WHERE f.checkin_id = c.id AND f.user_id = ?)";
  } else {
    sql += "user_id = ?";
  }
  // Newest day first. id breaks ties between rows for the same day.
  sql += " ORDER BY day DESC, id DESC LIMIT ? OFFSET ?";
  context.db.run(sql, {userId, kNotesPerPage, (page - 1) * kNotesPerPage}, &rows);
  Json notes = Json::array();
  // The viewer is the signed-in caller, if any. It only affects is_favored.
  std::optional<int64_t> viewer;
  if (call.account) viewer = call.account->id;
  for (const Row& row : rows) notes.push_back(noteJson(context, row, viewer));
  return ok(notes);
}

// Uses the latest done day, or today when the user has none. It keeps the year and month digits
// and drops the hyphen, giving six characters.
Reply latestMonth(Context& context, Call& call) {
  ensureSchema(context);
  const Account& account = needAccount(call);
  auto row = context.db.one("SELECT MAX(day) FROM checkins WHERE user_id = ? AND done = 1", {account.id});
  std::string day = row && !isNull((*row)[0]) ? text((*row)[0]) : dayOf(context, account.id);
  return ok(Json{{"notified_month", day.substr(0, 4) + day.substr(5, 2)}});
}

// ---- Time machine and make-up days

std::vector<std::string> missedDays(Context& context, int64_t userId, int64_t window) {
  // Walks back from yesterday for up to `window` days and collects each day without a done
  // check-in, newest first. Example: window 21, first check-in 3 days ago, check-ins 1 and 3 days
  // ago gives just the day 2 days ago. A zero or negative window gives nothing.
  std::vector<std::string> missed;
  auto first = context.db.one("SELECT MIN(day) FROM checkins WHERE user_id = ? AND done = 1", {userId});
  // A user who has never checked in has nothing to make up.
  if (!first || isNull((*first)[0])) return missed;
  const std::string since = text((*first)[0]);
  for (int64_t ago = 1; ago <= window; ++ago) {
    const std::string day = dayOf(context, userId, ago);
    // Stops at the first day before the earliest check-in. Fixed-width date strings sort in date
    // order, so this string comparison works.
    if (day < since) break;
    // Only done rows count here, so a day opened in the time machine but not yet punched stays
    // missed.
    if (!context.db.one("SELECT 1 FROM checkins WHERE user_id = ? AND day = ? AND done = 1", {userId, day})) {
      missed.push_back(day);
    }
  }
  return missed;
}

// Every time-machine route except the punch requires today's check-in first (code 1).
void needCheckedInToday(Context& context, int64_t userId) {
  if (!context.db.one("SELECT 1 FROM checkins WHERE user_id = ? AND day = ? AND done = 1",
                      {userId, dayOf(context, userId)})) {
    fail(1, "今天还没有打卡");
  }
}

// The window comes from "days" and defaults to 21. num_left is the count of missed days within it.
Reply timeMachineStatus(Context& context, Call& call) {
  ensureSchema(context);
  const Account& account = needAccount(call);
  needCheckedInToday(context, account.id);
  const auto missed = missedDays(context, account.id, optInt(call, "days").value_or(21));
  return ok(Json{{"num_left", missed.size()}, {"can_open", !missed.empty()}});
}

// Always opens the most recent missed day. INSERT OR IGNORE reuses a pending done = 0 row for that
// day, so repeated starts return the same id until it is punched.
Reply timeMachineStart(Context& context, Call& call) {
  ensureSchema(context);
  const Account& account = needAccount(call);
  needCheckedInToday(context, account.id);
  const auto missed = missedDays(context, account.id, optInt(call, "days").value_or(21));
  if (missed.empty()) fail(4, "没有可以补打卡的日子");
  context.db.run("INSERT OR IGNORE INTO checkins (user_id, day, done, created_at) VALUES (?, ?, 0, ?)",
                 {account.id, missed.front(), nowSeconds()});
  // The row is sure to exist here, either just inserted or already pending. That is why the result
  // is dereferenced directly.
  auto row = context.db.one("SELECT id FROM checkins WHERE user_id = ? AND day = ?", {account.id, missed.front()});
  return ok(Json{{"id", std::to_string(integer((*row)[0]))}, {"time_machine_date", missed.front()}});
}

// Does not check the token or today's check-in, but the current in-plan tasks must be finished.
// Only the caller's own pending row flips to done. A row already done, someone else's row or an
// unknown id changes nothing and fails.
Reply timeMachinePunch(Context& context, Call& call) {
  ensureSchema(context);
  const Account& account = needAccount(call);
  const int64_t id = captureInt(call, 0);
  bool finished = false;
  tasksJson(context, account.id, &finished);
  if (!finished) fail(2, "请先完成剩余的任务");
  context.db.run("UPDATE checkins SET done = 1 WHERE id = ? AND user_id = ? AND done = 0", {id, account.id});
  if (context.db.changes() == 0) fail(404, "没有这次时光机打卡");
  return ok(Json{{"id", id}});
}

// Returns today plus up to 7 missed days, keyed by date. Missed days start at yesterday, so no key
// repeats today's. Each entry's tasks reflect the current counters.
Reply makeup(Context& context, Call& call) {
  ensureSchema(context);
  const Account& account = needAccount(call);
  Json days = Json::object();
  days[dayOf(context, account.id)] = qualificationJson(context, account.id, dayOf(context, account.id));
  for (const std::string& day : missedDays(context, account.id, 7)) {
    Json q = qualificationJson(context, account.id, day);
    days[day] = q;
  }
  return ok(days);
}

// ---- Page, share links, time zone

Reply checkinURL(Context& context, Call&) { return ok(Json{{"url", "https://" + context.options.webHost + "/gimp/checkin"}}); }

// The base is the first 8 hex digits of SHA-256 over code followed by share_url. The same inputs
// always give the same links, and each channel gets its own one-letter suffix.
Reply shortURLs(Context& context, Call& call) {
  const std::string code = needText(call, "code");
  const std::string base = "https://" + context.options.webHost + "/s/" + sha256Hex(code + optText(call, "share_url").value_or("")).substr(0, 8);
  return ok(Json{{"wechat_timeline", base + "t"}, {"wechat_session", base + "s"}, {"weibo", base + "w"}, {"qq", base + "q"}});
}

// The zone of a "lat,lng" location, by longitude.
std::string zoneForLocation(const std::string& location) {
  // Only the text after the first comma is used. The latitude is neither parsed nor checked.
  const size_t comma = location.find(',');
  if (comma == std::string::npos) fail(400, "gps must be lat,lng");
  double longitude = 0;
  try {
    // stod reads a leading number and ignores the rest, so "31,121.4xyz" gives 121.4. Text with no
    // number throws, and that becomes the 400.
    longitude = std::stod(location.substr(comma + 1));
  } catch (...) {
    fail(400, "gps must be lat,lng");
  }
  // stod also accepts "nan" and "inf". isfinite turns those away along with anything outside ±180.
  if (!std::isfinite(longitude) || longitude < -180 || longitude > 180) fail(400, "gps must be lat,lng");
  // Three longitude bands map to named zones and are checked before the fixed-offset fallback. For
  // example, 121.4 gives Asia/Shanghai.
  if (longitude >= 112.5 && longitude < 127.5) return "Asia/Shanghai";
  if (longitude >= 127.5 && longitude < 142.5) return "Asia/Tokyo";
  if (longitude >= -82.5 && longitude < -67.5) return "America/New_York";
  // Rounds longitude to whole hours at 15 degrees per hour. Etc zones use inverted signs, so 100
  // becomes 6.67, rounds to 7, and gives "Etc/GMT-7" (UTC+7). -100 gives "Etc/GMT+7", 5 gives
  // "Etc/GMT", and 180 gives "Etc/GMT-12".
  const int hours = static_cast<int>(std::lround(longitude / 15));
  if (hours == 0) return "Etc/GMT";
  return std::string("Etc/GMT") + (hours > 0 ? "-" : "+") + std::to_string(std::abs(hours));
}

// Borrows the other parts of the check-in token header. The header must parse and carry no cipher
// of its own, or the call fails with 403. The gps parameter then becomes the cipher and is
// decrypted with those parts.
std::string decryptLocation(const Call& call, const std::string& gps) {
  auto parts = LMPunchToken::parseHeader(call.http.get_header_value(kPunchTokenHeaderName));
  if (!parts || parts->cipher) fail(403, "缺少时区令牌", 403);
  parts->cipher = gps;
  auto location = LMPunchToken::decrypt(*parts);
  if (!location) fail(400, "gps 无法解密");
  return *location;
}

// Reports the zone with its current UTC offset written as "+HH:MM" or "-HH:MM".
Json zoneJson(const std::string& zone) {
  const int64_t now = nowSeconds();
  // The offset as the service writes it, from the zone's wall clock.
  const std::string local = localDateTime(now, zone);
  // Both wall clocks come from the same `now`, so their seconds cancel out. Because the date is
  // included, offsets that cross midnight still come out right.
  const std::string utc = localDateTime(now, "UTC");
  // Treats a "Y-M-D H:M:S" string as UTC through timegm. Differencing two such values recovers the
  // zone's offset. For Asia/Tokyo, local 09:00 against UTC 00:00 on the same day gives 540
  // minutes, written "+09:00"; -300 minutes is written "-05:00".
  auto seconds = [](const std::string& t) {
    std::tm tm{};
    std::sscanf(t.c_str(), "%d-%d-%d %d:%d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour, &tm.tm_min,
                &tm.tm_sec);
    // struct tm counts years from 1900 and months from 0, so the parsed fields are shifted before
    // timegm.
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    return static_cast<int64_t>(timegm(&tm));
  };
  const int64_t offset = (seconds(local) - seconds(utc)) / 60;
  char text[48];
  std::snprintf(text, sizeof text, "%c%02lld:%02lld", offset < 0 ? '-' : '+', static_cast<long long>(std::llabs(offset) / 60),
                static_cast<long long>(std::llabs(offset) % 60));
  return Json{{"timezone", zone}, {"utc_offset", text}};
}

// Only reads users, so it needs no check-in schema.
Reply savedTimeZone(Context& context, Call& call) {
  const Account& account = needAccount(call);
  return ok(zoneJson(zoneOf(context, account.id)));
}

// Saves the new zone. From then on dayOf follows it, which changes what counts as today for
// check-ins, tokens and the time machine.
Reply updateTimeZone(Context& context, Call& call) {
  const Account& account = needAccount(call);
  const std::string zone = zoneForLocation(decryptLocation(call, needText(call, "gps")));
  context.db.run("UPDATE users SET timezone = ? WHERE id = ?", {zone, account.id});
  return ok(zoneJson(zone));
}

// Converts a location without storing anything. The account check only requires the caller to be
// signed in.
Reply convertTimeZone(Context&, Call& call) {
  needAccount(call);
  return ok(Json{{"timezone", zoneForLocation(decryptLocation(call, needText(call, "gps")))}});
}

// ---- Notes: one note, favours and comments

Row needNote(Context& context, int64_t id) {
  // Only done check-ins count as notes. A pending time-machine row answers 404 here.
  auto row = context.db.one("SELECT id, user_id, day, note FROM checkins WHERE id = ? AND done = 1", {id});
  if (!row) fail(404, "没有这条打卡日记", 404);
  return *row;
}

// Capture 0 is the owner's id and capture 1 is the note's id. A note asked for under the wrong
// user is treated as missing.
Reply oneNote(Context& context, Call& call) {
  ensureSchema(context);
  const Row row = needNote(context, captureInt(call, 1));
  if (integer(row[1]) != captureInt(call, 0)) fail(404, "没有这条打卡日记", 404);
  return ok(noteJson(context, row, call.account ? std::optional<int64_t>(call.account->id) : std::nullopt));
}

// Newest favour first, by insertion order. ipp is clamped to 1..100 and defaults to 20. total
// counts every favour, not just those on this page.
Reply favors(Context& context, Call& call) {
  ensureSchema(context);
  const int64_t id = captureInt(call, 0);
  needNote(context, id);
  const int64_t page = std::max<int64_t>(1, optInt(call, "page").value_or(1));
  const int64_t ipp = std::clamp<int64_t>(optInt(call, "ipp").value_or(20), 1, 100);
  std::vector<Row> rows;
  context.db.run("SELECT user_id, day FROM checkin_favors WHERE checkin_id = ? ORDER BY rowid DESC LIMIT ? OFFSET ?",
                 {id, ipp, (page - 1) * ipp}, &rows);
  Json list = Json::array();
  for (const Row& row : rows) list.push_back({{"date", text(row[1])}, {"user", userJson(context, integer(row[0]))}});
  auto total = context.db.one("SELECT COUNT(*) FROM checkin_favors WHERE checkin_id = ?", {id});
  return ok(Json{{"favors", list}, {"total", integer((*total)[0])}});
}

// checkin_user_id must equal the owner's id exactly as a decimal string, so "007" does not match
// owner 7. The stored day is the favouring user's local date.
Reply favor(Context& context, Call& call) {
  ensureSchema(context);
  const Account& account = needAccount(call);
  const Row note = needNote(context, captureInt(call, 0));
  if (std::to_string(integer(note[1])) != needText(call, "checkin_user_id")) fail(400, "checkin_user_id does not match");
  context.db.run("INSERT OR IGNORE INTO checkin_favors VALUES (?, ?, ?)",
                 {integer(note[0]), account.id, dayOf(context, account.id)});
  return ok();
}

// Newest comment first. The ipp actually used, after clamping, is echoed back so clients can page.
Reply comments(Context& context, Call& call) {
  ensureSchema(context);
  const int64_t id = captureInt(call, 0);
  const Row note = needNote(context, id);
  const int64_t page = std::max<int64_t>(1, optInt(call, "page").value_or(1));
  const int64_t ipp = std::clamp<int64_t>(optInt(call, "ipp").value_or(20), 1, 100);
  std::vector<Row> rows;
  context.db.run(
      "SELECT id, user_id, recipient_id, comment, day FROM checkin_comments WHERE checkin_id = ? ORDER BY id DESC "
      "LIMIT ? OFFSET ?",
      {id, ipp, (page - 1) * ipp}, &rows);
  Json list = Json::array();
  for (const Row& row : rows) {
    Json c{{"id", integer(row[0])},        {"comment", text(row[3])}, {"checkin_id", id},
           {"checkin_user_id", integer(note[1])}, {"date", text(row[4])}, {"user", userJson(context, integer(row[1]))}};
    if (!isNull(row[2])) c["recipient"] = userJson(context, integer(row[2]));
    list.push_back(std::move(c));
  }
  auto total = context.db.one("SELECT COUNT(*) FROM checkin_comments WHERE checkin_id = ?", {id});
  return ok(Json{{"comments", list}, {"total", integer((*total)[0])}, {"ipp", ipp}});
}

// Goes through the same owner check as favor. The comment's day is the commenter's local date.
Reply comment(Context& context, Call& call) {
  ensureSchema(context);
  const Account& account = needAccount(call);
  const Row note = needNote(context, captureInt(call, 0));
  if (std::to_string(integer(note[1])) != needText(call, "checkin_user_id")) fail(400, "checkin_user_id does not match");
  const std::string text_ = needText(call, "comment");
  // The limit counts bytes, so text made of multibyte UTF-8 characters fits fewer than 2000
  // characters.
  if (text_.empty() || text_.size() > 2000) fail(400, "comment must be 1..2000 bytes");
  std::optional<int64_t> recipient;
  // "user" is optional. When given, it must be 1 to 15 digits, like userIdSegment, and it becomes
  // the recipient.
  if (auto user = optText(call, "user")) {
    if (user->empty() || user->find_first_not_of("0123456789") != std::string::npos || user->size() > 15) {
      fail(400, "user must be a user id");
    }
    recipient = std::stoll(*user);
  }
  context.db.run("INSERT INTO checkin_comments (checkin_id, user_id, recipient_id, comment, day) VALUES (?, ?, ?, ?, ?)",
                 {integer(note[0]), account.id, recipient ? Value(*recipient) : Value(nullptr), text_,
                  dayOf(context, account.id)});
  return ok();
}

// ---- Reminders

Json wechatJson(Context& context, int64_t userId) {
  // Called for its flags row, so the dereference below always has a row. time_point is minutes
  // after midnight, and is_mocked stays true while wechat_bound is 0.
  seedTasks(context, userId);
  auto row = context.db.one("SELECT wechat_time, wechat_enable, wechat_bound FROM checkin_flags WHERE user_id = ?",
                            {userId});
  return Json{{"time_point", integer((*row)[0])},
              {"is_enable", integer((*row)[1]) != 0},
              {"is_mocked", integer((*row)[2]) == 0}};
}

Reply wechatRemind(Context& context, Call& call) {
  ensureSchema(context);
  const Account& account = needAccount(call);
  return ok(wechatJson(context, account.id));
}

// is_enable is required and time_point is optional. For example, 1230 (20:30) is accepted, while
// 1245 and 1440 are refused.
Reply setWechatRemind(Context& context, Call& call) {
  ensureSchema(context);
  const Account& account = needAccount(call);
  seedTasks(context, account.id);
  const bool enable = needBool(call, "is_enable");
  if (auto minutes = optInt(call, "time_point")) {
    if (*minutes < 0 || *minutes >= 24 * 60 || *minutes % 30 != 0) fail(400, "time_point must be a half hour");
    context.db.run("UPDATE checkin_flags SET wechat_time = ? WHERE user_id = ?", {*minutes, account.id});
  }
  context.db.run("UPDATE checkin_flags SET wechat_enable = ? WHERE user_id = ?", {enable ? 1 : 0, account.id});
  return ok(wechatJson(context, account.id));
}

// An unset hour reads as 20.
Json remindJson(Context& context, int64_t userId) {
  seedTasks(context, userId);
  auto row = context.db.one("SELECT remind_hour, remind_disabled FROM checkin_flags WHERE user_id = ?", {userId});
  Json reminder{{"disabled", integer((*row)[1]) != 0}};
  reminder["hour"] = isNull((*row)[0]) ? 20 : integer((*row)[0]);
  return reminder;
}

Reply remind(Context& context, Call& call) {
  ensureSchema(context);
  const Account& account = needAccount(call);
  return ok(remindJson(context, account.id));
}

// An hour takes priority and also re-enables the reminder. Without an hour, a non-zero "disabled"
// turns it off. Anything else is a 400, including disabled=0 on its own.
Reply setRemind(Context& context, Call& call) {
  ensureSchema(context);
  const Account& account = needAccount(call);
  seedTasks(context, account.id);
  if (auto hour = optInt(call, "hour")) {
    if (*hour < 5 || *hour > 23) fail(400, "hour must be 5..23");
    context.db.run("UPDATE checkin_flags SET remind_hour = ?, remind_disabled = 0 WHERE user_id = ?",
                   {*hour, account.id});
  } else if (optInt(call, "disabled").value_or(0) != 0) {
    context.db.run("UPDATE checkin_flags SET remind_disabled = 1 WHERE user_id = ?", {account.id});
  } else {
    fail(400, "hour or disabled is required");
  }
  return ok(remindJson(context, account.id));
}

// ---- Sandbox controls

Reply setTask(Context& context, Call& call) {
  // Sandbox control. INSERT OR REPLACE overwrites the named task's counters, or adds a new task
  // under any name. is_in_plan defaults to 1, and num_left may not exceed num_today.
  ensureSchema(context);
  const Account& account = needAccount(call);
  seedTasks(context, account.id);
  const std::string name = needText(call, "name");
  const int64_t today = needInt(call, "num_today");
  const int64_t left = needInt(call, "num_left");
  if (today < 0 || left < 0 || left > today) fail(400, "0 <= num_left <= num_today");
  context.db.run("INSERT OR REPLACE INTO checkin_tasks VALUES (?, ?, ?, ?, ?)",
                 {account.id, name, today, left, optInt(call, "is_in_plan").value_or(1)});
  return ok();
}

// Sandbox control. While need_captcha is set, checkIn demands a captcha key and code.
Reply setCaptcha(Context& context, Call& call) {
  ensureSchema(context);
  const Account& account = needAccount(call);
  seedTasks(context, account.id);
  context.db.run("UPDATE checkin_flags SET need_captcha = ? WHERE user_id = ?",
                 {needBool(call, "need_captcha") ? 1 : 0, account.id});
  return ok();
}

// Adds a done check-in days_ago local days back, from 1 to 400. INSERT OR IGNORE leaves an
// existing row for that day untouched, including a pending time-machine row.
Reply addHistory(Context& context, Call& call) {
  ensureSchema(context);
  const Account& account = needAccount(call);
  const int64_t ago = needInt(call, "days_ago");
  if (ago < 1 || ago > 400) fail(400, "days_ago must be 1..400");
  context.db.run("INSERT OR IGNORE INTO checkins (user_id, day, note, created_at) VALUES (?, ?, ?, ?)",
                 {account.id, dayOf(context, account.id, ago), optText(call, "note").value_or(""), nowSeconds()});
  return ok();
}

}  // namespace

// Each route pairs a method with a path regex. The regex's capture groups fill call.captures in
// order, which captureInt and userIdSegment read by index.
void addCheckinRoutes(std::vector<Route>& routes) {
  auto add = [&](const char* method, const char* pattern, Handler handler) {
    routes.push_back({method, std::regex(pattern), std::move(handler)});
  };
  add("GET", "/api/v1/checkin/", qualification);
  add("POST", "/api/v1/checkin/", checkIn);
  add("PUT", "/api/v1/checkin/", editNote);
  add("GET", "/api/v1/account/captcha/", captcha);
  add("GET", "/api/v1/checkin/user/([^/]+)/", userCheckins);
  add("GET", "/api/v1/checkin/calendar/latest/", latestMonth);
  add("GET", "/api/v1/checkin/timemachine/", timeMachineStatus);
  add("POST", "/api/v1/checkin/timemachine/", timeMachineStart);
  add("PUT", "/api/v1/checkin/timemachine/([0-9]+)", timeMachinePunch);
  add("GET", "/api/v1/checkin/makeup/", makeup);
  add("GET", "/api/v2/gimp/checkin_url/", checkinURL);
  add("POST", "/api/v2/track/short_urls/", shortURLs);
  // One path serves two reads. With a gps parameter it converts without saving; otherwise it
  // returns the saved zone.
  add("GET", "/api/v1/checkin/user_timezone/", [](Context& c, Call& call) {
    return call.params.contains("gps") ? convertTimeZone(c, call) : savedTimeZone(c, call);
  });
  add("PUT", "/api/v1/checkin/user_timezone/", updateTimeZone);
  add("GET", "/api/v1/checkin/([0-9]+)/([0-9]+)/", oneNote);
  add("GET", "/api/v1/checkin/([0-9]+)/favor/", favors);
  add("POST", "/api/v1/checkin/([0-9]+)/favor/", favor);
  add("GET", "/api/v1/checkin/([0-9]+)/comment/", comments);
  add("POST", "/api/v1/checkin/([0-9]+)/comment/", comment);
  add("GET", "/api/v1/checkin/wechat_remind/", wechatRemind);
  add("PUT", "/api/v1/checkin/wechat_remind/", setWechatRemind);
  add("GET", "/api/v1/checkin/remind/", remind);
  add("PUT", "/api/v1/checkin/remind/", setRemind);
  add("PUT", "/sandbox/checkin/task/", setTask);
  add("PUT", "/sandbox/checkin/captcha/", setCaptcha);
  add("POST", "/sandbox/checkin/history/", addHistory);
}

}  // namespace lum::sandbox
