// Study teams: the team lists (new, ranked, lively, recommended, by tag, the
// square of tags, search), one team with its members, badges and threads,
// creating, joining (an open team at once, a private one with its privy
// code) and leaving, the membership log, the signed-in user's membership,
// the team's notices, posting in a team (members only), the study room's
// message count, avatars and reports.
//
// A user belongs to at most one team. Privy codes are kept as SHA-256
// digests and compared in constant time. Three open teams and their tags
// are seeded on first use; private teams exist only when someone creates
// one. Texts are searched with instr(), so "%" and "_" match themselves.
#include "sandbox_internal.h"

namespace lum::sandbox {
namespace {

// Byte limits, not character counts. kMaxText caps descriptions, mottos and the tag list, and
// posts get twice that. kMaxName * 4, which is 160 bytes, caps team names and search targets.
// kMaxImage is 4 MiB for emblems and avatars. kQuota is the member cap that joinTeam enforces and
// teamJson reports.
constexpr size_t kMaxText = 2000;
constexpr size_t kMaxName = 40;
constexpr size_t kMaxImage = 4 * 1024 * 1024;
constexpr int64_t kQuota = 100;

// Nearly every handler calls this first, and the CREATE statements do nothing after the first run.
// user_id is the primary key of team_members, so a user holds at most one membership row.
// team_membership_log keeps only a user's first join. reports is unique per user, kind and target.
void ensureSchema(Context& context) {
  context.db.run(R"(CREATE TABLE IF NOT EXISTS teams (
    id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL UNIQUE, description TEXT NOT NULL DEFAULT '',
    motto TEXT NOT NULL DEFAULT '', team_type INTEGER NOT NULL, privy_code_hash TEXT NOT NULL DEFAULT '',
    leader_id INTEGER, points INTEGER NOT NULL DEFAULT 0, emblem TEXT NOT NULL DEFAULT '',
    created_at INTEGER NOT NULL))");
  context.db.run(R"(CREATE TABLE IF NOT EXISTS team_tags (
    id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL UNIQUE))");
  context.db.run(R"(CREATE TABLE IF NOT EXISTS team_tag_links (
    team_id INTEGER NOT NULL, tag_id INTEGER NOT NULL, PRIMARY KEY (team_id, tag_id)))");
  context.db.run(R"(CREATE TABLE IF NOT EXISTS team_members (
    user_id INTEGER PRIMARY KEY, team_id INTEGER NOT NULL, points INTEGER NOT NULL DEFAULT 0,
    joined_at INTEGER NOT NULL))");
  context.db.run(R"(CREATE TABLE IF NOT EXISTS team_membership_log (
    user_id INTEGER PRIMARY KEY, first_joined_at INTEGER NOT NULL))");
  context.db.run(R"(CREATE TABLE IF NOT EXISTS team_badges (
    id INTEGER PRIMARY KEY AUTOINCREMENT, team_id INTEGER NOT NULL, title TEXT NOT NULL, points INTEGER NOT NULL))");
  context.db.run(R"(CREATE TABLE IF NOT EXISTS team_threads (
    id INTEGER PRIMARY KEY AUTOINCREMENT, team_id INTEGER NOT NULL, user_id INTEGER NOT NULL, title TEXT NOT NULL,
    body TEXT NOT NULL, starred INTEGER NOT NULL DEFAULT 0, created_at INTEGER NOT NULL))");
  context.db.run(R"(CREATE TABLE IF NOT EXISTS team_notices (
    id INTEGER PRIMARY KEY AUTOINCREMENT, team_id INTEGER NOT NULL, content TEXT NOT NULL,
    created_at INTEGER NOT NULL))");
  context.db.run(R"(CREATE TABLE IF NOT EXISTS studyroom_messages (
    id INTEGER PRIMARY KEY AUTOINCREMENT, user_id INTEGER NOT NULL, body TEXT NOT NULL,
    unread INTEGER NOT NULL DEFAULT 1))");
  context.db.run(R"(CREATE TABLE IF NOT EXISTS reports (
    id INTEGER PRIMARY KEY AUTOINCREMENT, user_id INTEGER NOT NULL, kind TEXT NOT NULL, target_id INTEGER NOT NULL,
    reason_id INTEGER NOT NULL, created_at INTEGER NOT NULL, UNIQUE (user_id, kind, target_id)))");
  // Seeding runs only while teams is empty, inside one transaction, so the three sample teams
  // appear together or not at all.
  if (context.db.one("SELECT 1 FROM teams LIMIT 1")) return;
  context.db.transaction([&] {
    const char* tags[] = {"考研", "四级", "雅思"};
    for (const char* tag : tags) context.db.run("INSERT OR IGNORE INTO team_tags (name) VALUES (?)", {std::string(tag)});
    struct Seed {
      const char* name;
      const char* motto;
      int64_t points;
      const char* tag;
    };
    const Seed seeds[] = {{"早起背单词", "一日之计在于晨", 320, "四级"},
                          {"考研英语互助", "一起上岸", 510, "考研"},
                          {"雅思口语角", "Speak up", 180, "雅思"}};
    // Each seed links its tag by name through INSERT ... SELECT and gets a 100-point badge and a
    // welcome notice. Seeded teams have no leader_id, so teamJson sends leader null. Their points
    // (320, 510, 180) all reach 100, so teamBadges reports the badge as awarded.
    for (const Seed& s : seeds) {
      context.db.run("INSERT INTO teams (name, motto, description, team_type, points, created_at) VALUES (?, ?, ?, 0, ?, ?)",
                     {std::string(s.name), std::string(s.motto), std::string("沙盒里的示例小组"), s.points,
                      nowSeconds()});
      const int64_t id = context.db.lastInsertId();
      context.db.run("INSERT INTO team_tag_links SELECT ?, id FROM team_tags WHERE name = ?", {id, std::string(s.tag)});
      context.db.run("INSERT INTO team_badges (team_id, title, points) VALUES (?, '百日坚持', 100)", {id});
      context.db.run("INSERT INTO team_notices (team_id, content, created_at) VALUES (?, '欢迎加入小组', ?)",
                     {id, nowSeconds()});
    }
    return true;
  });
}

// Turns the UTC text into ISO form. The character at index 10, just after a ten-character date,
// becomes 'T', and 'Z' is appended. Text of ten or fewer characters only gets the 'Z'.
std::string isoTime(int64_t seconds) {
  std::string text = localDateTime(seconds, "UTC");
  if (text.size() > 10) text[10] = 'T';
  return text + "Z";
}

// Returns the first column of the first row as an integer, or 0 when the query yields no row.
int64_t count(Context& context, const std::string& sql, const std::vector<Value>& params) {
  auto row = context.db.one(sql, params);
  return row ? integer((*row)[0]) : 0;
}

// Refuses instead of clamping: ipp must be 1..100 and page 1..100000, else 400. The largest offset
// is therefore (100000 - 1) * 100 = 9999900.
std::pair<int64_t, int64_t> paging(const Call& call, int64_t defaultIpp) {
  const int64_t ipp = optInt(call, "ipp").value_or(defaultIpp);
  const int64_t page = optInt(call, "page").value_or(1);
  if (ipp < 1 || ipp > 100 || page < 1 || page > 100000) fail(400, "page and ipp must be positive");
  return {ipp, page};
}

Json pageJson(int64_t ipp, int64_t page, int64_t total, const char* key, Json list) {
  return Json{{"ipp", ipp}, {"page", page}, {"total", total}, {key, std::move(list)}};
}

std::optional<int64_t> teamOf(Context& context, int64_t userId) {
  auto row = context.db.one("SELECT team_id FROM team_members WHERE user_id = ?", {userId});
  if (!row) return std::nullopt;
  return integer((*row)[0]);
}

// teamJson reads these columns by position (0 id through 8 created_at, then 9 size), so their
// order must stay. size is the live member count, and ORDER BY can use it by its alias. The
// trailing space lets callers append WHERE, JOIN or ORDER BY directly.
constexpr const char* kTeamColumns =
    "SELECT t.id, t.name, t.description, t.motto, t.team_type, t.leader_id, t.points, t.emblem, t.created_at, "
    "(SELECT COUNT(*) FROM team_members m WHERE m.team_id = t.id) AS size FROM teams t ";

// Builds one team's reply with extra queries for its tags, its rank and its leader. Tags are
// joined with commas in tag id order. rank is 1 plus the number of teams with strictly more
// points, so ties share a rank: points 510, 320, 320 give ranks 1, 2, 2. The forum id is 1000 plus
// the team id, and an empty emblem falls back to the static image.
Json teamJson(Context& context, const Row& row) {
  const int64_t id = integer(row[0]);
  std::vector<Row> tags;
  context.db.run("SELECT g.name FROM team_tags g JOIN team_tag_links l ON l.tag_id = g.id WHERE l.team_id = ? "
                 "ORDER BY g.id",
                 {id}, &tags);
  std::string tagText;
  for (const auto& t : tags) tagText += (tagText.empty() ? "" : ",") + text(t[0]);
  const std::string web = "https://" + context.options.webHost;
  const std::string idText = std::to_string(id);
  const int64_t rank = 1 + count(context, "SELECT COUNT(*) FROM teams WHERE points > ?", {integer(row[6])});
  return Json{{"id", id},
              {"name", text(row[1])},
              {"description", text(row[2])},
              {"motto", text(row[3])},
              {"team_type", integer(row[4])},
              {"leader", isNull(row[5]) ? Json(nullptr) : userJson(context, integer(row[5]))},
              {"points", integer(row[6])},
              {"emblem_url", text(row[7]).empty() ? web + "/static/team.png" : web + "/media/" + text(row[7])},
              {"create_time", isoTime(integer(row[8]))},
              {"size", integer(row[9])},
              {"quota", kQuota},
              {"rank", rank},
              {"checkin_rate", "0%"},
              {"tags", tagText},
              {"forum", {{"id", 1000 + id}, {"title", text(row[1])}, {"slug", "team_" + idText}, {"team_id", id}}},
              {"share_urls", {{"default", web + "/team/detail/" + idText + "/"}}},
              {"qrcode_url", web + "/team/qrcode/" + idText + "/"},
              {"welcome_msg", "欢迎加入" + text(row[1])}};
}

Json teamsJson(Context& context, const std::vector<Row>& rows) {
  Json list = Json::array();
  for (const auto& r : rows) list.push_back(teamJson(context, r));
  return list;
}

// Answers 404 when the id is absent. Several handlers call it only for that check before acting.
Json teamById(Context& context, int64_t id) {
  auto row = context.db.one(std::string(kTeamColumns) + "WHERE t.id = ?", {id});
  if (!row) fail(404, "小组不存在");
  return teamJson(context, *row);
}

// The rank inside the team follows teamJson's rule: 1 plus the members with strictly more points.
// Each member carries the full team JSON, so a page of members costs one teamById per row.
Json memberJson(Context& context, int64_t userId, int64_t teamId, int64_t points) {
  const int64_t rank =
      1 + count(context, "SELECT COUNT(*) FROM team_members WHERE team_id = ? AND points > ?", {teamId, points});
  return Json{{"user", userJson(context, userId)},
              {"team", teamById(context, teamId)},
              {"points", points},
              {"rank", rank},
              {"checkin_rate", "0%"}};
}

// ---- lists ----

Reply teamList(Context& context, Call& call) {
  ensureSchema(context);
  const auto& p = call.params;
  // recommend returns the three open teams (team_type 0) with the most points. It ignores paging
  // and every other filter.
  if (p.contains("recommend")) {
    std::vector<Row> rows;
    context.db.run(std::string(kTeamColumns) + "WHERE t.team_type = 0 ORDER BY t.points DESC, t.id LIMIT 3", {}, &rows);
    return ok(teamsJson(context, rows));
  }
  // The liveness list pages 10 by default; the others page 20.
  const int64_t defaultIpp = p.contains("liveness") ? 10 : 20;
  const auto [ipp, page] = paging(call, defaultIpp);
  std::string where = "", order = "t.id DESC";
  std::vector<Value> params;
  // tag takes precedence over rank and liveness, and a tagged list keeps the newest-first id
  // order. liveness orders by thread count, then member count, then id.
  if (p.contains("tag")) {
    where = "WHERE t.id IN (SELECT l.team_id FROM team_tag_links l JOIN team_tags g ON g.id = l.tag_id WHERE g.name = ?) ";
    params.emplace_back(std::in_place_type<std::string>, needText(call, "tag"));
  } else if (p.contains("rank")) {
    order = "t.points DESC, t.id";
  } else if (p.contains("liveness")) {
    order = "(SELECT COUNT(*) FROM team_threads h WHERE h.team_id = t.id) DESC, size DESC, t.id";
  }
  // total uses the same where and its tag parameter, before ipp and the offset are pushed.
  const int64_t total = count(context, "SELECT COUNT(*) FROM teams t " + where, params);
  int64_t pageNumber = page;
  if (p.contains("user_page")) {
    // The ranking page that holds the user's team (the first page without one).
    const Account& account = needAccount(call);
    pageNumber = 1;
    if (auto mine = teamOf(context, account.id)) {
      auto points = context.db.one("SELECT points FROM teams WHERE id = ?", {*mine});
      // Counts the teams that sort ahead of the user's team in points order: more points, or equal
      // points and a lower id, matching "t.points DESC, t.id". With 25 teams ahead and ipp 10, the
      // page is 25 / 10 + 1 = 3.
      const int64_t before = count(context, "SELECT COUNT(*) FROM teams WHERE points > ? OR (points = ? AND id < ?)",
                                   {integer((*points)[0]), integer((*points)[0]), *mine});
      pageNumber = before / ipp + 1;
    }
  }
  std::vector<Row> rows;
  // ipp and the offset come after any tag parameter, matching the placeholder order of where, then
  // LIMIT, then OFFSET.
  params.push_back(ipp);
  params.push_back((pageNumber - 1) * ipp);
  context.db.run(std::string(kTeamColumns) + where + "ORDER BY " + order + " LIMIT ? OFFSET ?", params, &rows);
  return ok(pageJson(ipp, pageNumber, total, "teams", teamsJson(context, rows)));
}

Reply recommendedTeams(Context& context, Call&) {
  ensureSchema(context);
  std::vector<Row> rows;
  // No team_type filter here: the five teams with the most members, then the most points, then the
  // lowest id.
  context.db.run(std::string(kTeamColumns) + "ORDER BY size DESC, t.points DESC, t.id LIMIT 5", {}, &rows);
  return ok(teamsJson(context, rows));
}

Reply taggedSquare(Context& context, Call& call) {
  ensureSchema(context);
  // Pages over tags, not teams. Each tag shows at most six of its teams by points, and total is
  // the number of tags.
  const auto [ipp, page] = paging(call, 10);
  std::vector<Row> tags;
  context.db.run("SELECT id, name FROM team_tags ORDER BY id LIMIT ? OFFSET ?", {ipp, (page - 1) * ipp}, &tags);
  Json objects = Json::array();
  for (const auto& tag : tags) {
    std::vector<Row> rows;
    context.db.run(std::string(kTeamColumns) +
                       "JOIN team_tag_links l ON l.team_id = t.id WHERE l.tag_id = ? ORDER BY t.points DESC LIMIT 6",
                   {integer(tag[0])}, &rows);
    objects.push_back({{"tag_name", text(tag[1])}, {"tag_teams", teamsJson(context, rows)}});
  }
  return ok(pageJson(ipp, page, count(context, "SELECT COUNT(*) FROM team_tags", {}), "objects", objects));
}

Reply teamTags(Context& context, Call&) {
  ensureSchema(context);
  std::vector<Row> rows;
  // Lists every tag in id order, with no paging.
  context.db.run("SELECT id, name FROM team_tags ORDER BY id", {}, &rows);
  Json list = Json::array();
  for (const auto& r : rows) list.push_back({{"id", integer(r[0])}, {"name", text(r[1])}});
  return ok(list);
}

Reply searchTeams(Context& context, Call& call) {
  ensureSchema(context);
  const std::string target = needText(call, "target");
  // target must be 1 to 160 bytes. instr() is a plain substring test on name or motto. The same
  // where with the same two parameters gives total.
  if (target.empty() || target.size() > kMaxName * 4) fail(400, "target must be 1 to 160 bytes");
  const auto [ipp, page] = paging(call, 20);
  const std::string where = "WHERE instr(t.name, ?) > 0 OR instr(t.motto, ?) > 0 ";
  std::vector<Row> rows;
  context.db.run(std::string(kTeamColumns) + where + "ORDER BY t.points DESC, t.id LIMIT ? OFFSET ?",
                 {target, target, ipp, (page - 1) * ipp}, &rows);
  return ok(pageJson(ipp, page, count(context, "SELECT COUNT(*) FROM teams t " + where, {target, target}), "objects",
                     teamsJson(context, rows)));
}

// ---- one team ----

Reply oneTeam(Context& context, Call& call) {
  ensureSchema(context);
  return ok(teamById(context, captureInt(call, 0)));
}

Reply teamMembers(Context& context, Call& call) {
  ensureSchema(context);
  const int64_t teamId = captureInt(call, 0);
  // Called only for its 404 when the team is absent; the result is dropped.
  teamById(context, teamId);
  const auto [ipp, page] = paging(call, 20);
  int64_t pageNumber = page;
  // user_page jumps to the page holding the signed-in user's row in this team, ordered by points,
  // then user_id. A user outside this team gets page 1. With 40 members ahead and ipp 20, the page
  // is 3.
  if (call.params.contains("user_page")) {
    const Account& account = needAccount(call);
    pageNumber = 1;
    if (auto mine = context.db.one("SELECT points FROM team_members WHERE user_id = ? AND team_id = ?",
                                   {account.id, teamId})) {
      const int64_t before = count(
          context, "SELECT COUNT(*) FROM team_members WHERE team_id = ? AND (points > ? OR (points = ? AND user_id < ?))",
          {teamId, integer((*mine)[0]), integer((*mine)[0]), account.id});
      pageNumber = before / ipp + 1;
    }
  }
  std::vector<Row> rows;
  context.db.run("SELECT user_id, points FROM team_members WHERE team_id = ? ORDER BY points DESC, user_id "
                 "LIMIT ? OFFSET ?",
                 {teamId, ipp, (pageNumber - 1) * ipp}, &rows);
  Json list = Json::array();
  for (const auto& r : rows) list.push_back(memberJson(context, integer(r[0]), teamId, integer(r[1])));
  return ok(pageJson(ipp, pageNumber, count(context, "SELECT COUNT(*) FROM team_members WHERE team_id = ?", {teamId}),
                     "members", list));
}

Reply teamBadges(Context& context, Call& call) {
  ensureSchema(context);
  const int64_t teamId = captureInt(call, 0);
  // The team's current points decide is_awarded: a badge counts as awarded while the team has at
  // least the badge's points. It is worked out again on every read, never stored.
  const Json team = teamById(context, teamId);
  std::vector<Row> rows;
  context.db.run("SELECT id, title, points FROM team_badges WHERE team_id = ? ORDER BY id", {teamId}, &rows);
  Json list = Json::array();
  const std::string web = "https://" + context.options.webHost;
  for (const auto& r : rows) {
    const std::string idText = std::to_string(integer(r[0]));
    list.push_back({{"id", idText},  // the service sends badge ids as text
                    {"team_id", teamId},
                    {"title", text(r[1])},
                    {"points", integer(r[2])},
                    {"description", "小组积分达到 " + std::to_string(integer(r[2]))},
                    {"img", web + "/static/badge/" + idText + ".png"},
                    {"share_img", web + "/static/badge/" + idText + "-share.png"},
                    {"is_awarded", team["points"].get<int64_t>() >= integer(r[2])},
                    {"share_urls", {{"default", web + "/team/badge/" + idText + "/"}}},
                    {"share_content", text(r[1])}});
  }
  return ok(list);
}

// row must follow the column order of the SELECT in teamThreads and the RETURNING clause in
// postTeamThread. posts is fixed at 1, and the body is not sent.
Json threadJson(Context& context, const Row& row, const Json& team) {
  // row: id, user_id, title, starred, created_at
  return Json{{"id", integer(row[0])},
              {"title", text(row[2])},
              {"author", userJson(context, integer(row[1]))},
              {"posts", 1},
              {"starred", integer(row[3]) != 0},
              {"latest_post_time", isoTime(integer(row[4]))},
              {"forum", team["forum"]},
              {"share_urls", {{"default", "https://" + context.options.webHost + "/team/thread/" +
                                              std::to_string(team["id"].get<int64_t>()) + "/" +
                                              std::to_string(integer(row[0])) + "/"}}}};
}

Reply teamThreads(Context& context, Call& call) {
  ensureSchema(context);
  const int64_t teamId = captureInt(call, 0);
  const Json team = teamById(context, teamId);
  const auto [ipp, page] = paging(call, 10);
  // Any nonzero starred keeps starred threads only. The same where, with only the team id bound,
  // gives total.
  const bool starred = optInt(call, "starred").value_or(0) != 0;
  const std::string where = starred ? "WHERE team_id = ? AND starred = 1 " : "WHERE team_id = ? ";
  std::vector<Row> rows;
  context.db.run("SELECT id, user_id, title, starred, created_at FROM team_threads " + where +
                     "ORDER BY id DESC LIMIT ? OFFSET ?",
                 {teamId, ipp, (page - 1) * ipp}, &rows);
  Json list = Json::array();
  for (const auto& r : rows) list.push_back(threadJson(context, r, team));
  return ok(pageJson(ipp, page, count(context, "SELECT COUNT(*) FROM team_threads " + where, {teamId}), "objects",
                     list));
}

// Rejects empty or over-long values with 400; limit counts bytes.
std::string needShortText(const Call& call, const char* key, size_t limit) {
  std::string value = needText(call, key);
  if (value.empty()) fail(400, std::string(key) + " is required");
  if (value.size() > limit) fail(400, std::string(key) + " is too long");
  return value;
}

// Only members post in a team.
Reply postTeamThread(Context& context, Call& call) {
  ensureSchema(context);
  const Account& account = needAccount(call);
  const int64_t teamId = captureInt(call, 0);
  const Json team = teamById(context, teamId);
  // teamOf has no value for a user outside every team, and an empty optional never equals teamId.
  // Such a user gets 403 as well.
  if (teamOf(context, account.id) != teamId) fail(403, "只有小组成员才能发帖");
  const std::string title = needShortText(call, "title", 200);
  // The title may take 200 bytes and the body kMaxText * 2 = 4000 bytes.
  const std::string body = needShortText(call, "body", kMaxText * 2);
  std::vector<Row> rows;
  context.db.run("INSERT INTO team_threads (team_id, user_id, title, body, created_at) VALUES (?, ?, ?, ?, ?) "
                 "RETURNING id, user_id, title, starred, created_at",
                 {teamId, account.id, title, body, nowSeconds()}, &rows);
  // RETURNING yields the inserted row; an empty result answers 500.
  if (rows.empty()) fail(500, "internal error", 500);
  return ok(threadJson(context, rows.front(), team));
}

// ---- membership ----

void joinLogged(Context& context, int64_t userId, int64_t teamId) {
  // Each join goes through here. The membership row starts at 0 points. The log insert is ignored
  // after the first join, so first_joined_at keeps the earliest time.
  context.db.run("INSERT INTO team_members (user_id, team_id, joined_at) VALUES (?, ?, ?)", {userId, teamId, nowSeconds()});
  context.db.run("INSERT OR IGNORE INTO team_membership_log (user_id, first_joined_at) VALUES (?, ?)",
                 {userId, nowSeconds()});
}

Reply createTeam(Context& context, Call& call) {
  ensureSchema(context);
  const Account& account = needAccount(call);
  const std::string name = needShortText(call, "name", kMaxName * 4);
  const int64_t type = needInt(call, "team_type");
  // Only type 1 is private and needs a code; types 0 and 2 are joined without one.
  if (type < 0 || type > 2) fail(400, "team_type must be 0, 1 or 2");
  const std::string code = optText(call, "privy_code").value_or("");
  if (type == 1 && code.empty()) fail(400, "私密小组需要设置口令");
  const std::string description = optText(call, "description").value_or("");
  const std::string motto = optText(call, "motto").value_or("");
  if (description.size() > kMaxText || motto.size() > kMaxText) fail(400, "内容过长");
  std::string emblem;
  if (call.http.has_file("emblem")) {
    const auto file = call.http.get_file_value("emblem");
    if (file.content.size() > kMaxImage) fail(413, "图片过大");
    // The emblem name is the first 32 hex digits of the content's SHA-256 plus ".jpg", so
    // identical files share a name. An empty upload keeps the default image.
    if (!file.content.empty()) emblem = sha256Hex(file.content).substr(0, 32) + ".jpg";
  }
  int64_t teamId = 0;
  bool taken = false, member = false;
  // Each refusal sets a flag and returns false to roll back, and the 409 is raised only after the
  // transaction has finished. The membership check comes first, so a user already in a team gets
  // that answer even when the name is also taken.
  context.db.transaction([&] {
    if (teamOf(context, account.id)) {
      member = true;
      return false;
    }
    if (context.db.one("SELECT 1 FROM teams WHERE name = ?", {name})) {
      taken = true;
      return false;
    }
    context.db.run("INSERT INTO teams (name, description, motto, team_type, privy_code_hash, leader_id, emblem, "
                   "created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                   {name, description, motto, type, type == 1 ? sha256Hex(code) : std::string(), account.id, emblem,
                    nowSeconds()});
    teamId = context.db.lastInsertId();
    const std::string tags = optText(call, "tags").value_or("");
    // Splits the tag list on commas and skips empty pieces: "a,,b," stores a and b. The loop runs
    // only when the whole list fits in kMaxText bytes. start <= size lets the piece after the last
    // comma be read. Each tag is created if new and linked once.
    for (size_t start = 0; start <= tags.size() && tags.size() <= kMaxText;) {
      size_t end = tags.find(',', start);
      if (end == std::string::npos) end = tags.size();
      const std::string tag = tags.substr(start, end - start);
      if (!tag.empty()) {
        context.db.run("INSERT OR IGNORE INTO team_tags (name) VALUES (?)", {tag});
        context.db.run("INSERT OR IGNORE INTO team_tag_links SELECT ?, id FROM team_tags WHERE name = ?", {teamId, tag});
      }
      start = end + 1;
    }
    // The creator joins as the first member, and the team gets a founding notice, in the same
    // transaction as its creation.
    joinLogged(context, account.id, teamId);
    context.db.run("INSERT INTO team_notices (team_id, content, created_at) VALUES (?, ?, ?)",
                   {teamId, "小组「" + name + "」成立了", nowSeconds()});
    return true;
  });
  if (member) fail(409, "已经在小组中了");
  if (taken) fail(409, "小组名已被占用");
  return ok(teamById(context, teamId));
}

// False when the team is missing or the code is empty. Otherwise sameSecret compares the SHA-256
// of the given code with the stored digest.
bool codeMatches(Context& context, int64_t teamId, const std::string& code) {
  auto row = context.db.one("SELECT privy_code_hash FROM teams WHERE id = ?", {teamId});
  return row && !code.empty() && sameSecret(sha256Hex(code), text((*row)[0]));
}

Reply validatePrivyCode(Context& context, Call& call) {
  ensureSchema(context);
  needAccount(call);
  const int64_t teamId = needInt(call, "team_id");
  const Json team = teamById(context, teamId);
  // A team that is not private answers validate false, whatever the code.
  const bool valid = team["team_type"] == 1 && codeMatches(context, teamId, needText(call, "privy_code"));
  return ok(Json{{"validate", valid}});
}

Reply joinTeam(Context& context, Call& call) {
  ensureSchema(context);
  const Account& account = needAccount(call);
  const int64_t teamId = captureInt(call, 0);
  const Json team = teamById(context, teamId);
  // The quota check uses the size read before this join. A team at 99 members still accepts one
  // more; at 100 it answers 409.
  if (team["team_type"] == 1 && !codeMatches(context, teamId, optText(call, "privy_code").value_or("")))
    fail(403, "口令错误");
  if (team["size"].get<int64_t>() >= kQuota) fail(409, "小组已满");
  bool member = false;
  // The one-team rule is checked inside the transaction. A user in any team, including this one,
  // gets 409 and must leave first.
  context.db.transaction([&] {
    if (teamOf(context, account.id)) {
      member = true;
      return false;
    }
    joinLogged(context, account.id, teamId);
    return true;
  });
  if (member) fail(409, "已经在小组中了");
  return ok();
}

Reply quitTeam(Context& context, Call& call) {
  ensureSchema(context);
  const Account& account = needAccount(call);
  const int64_t teamId = captureInt(call, 0);
  teamById(context, teamId);
  // The team must exist (404 otherwise) and must be the user's own. The delete leaves
  // team_membership_log alone, so membershipLog still reports joined after a quit.
  if (teamOf(context, account.id) != teamId) fail(404, "不是小组成员");
  // Deleting by user_id alone is enough, since a user has at most one membership row.
  context.db.run("DELETE FROM team_members WHERE user_id = ?", {account.id});
  return ok();
}

Reply membershipLog(Context& context, Call& call) {
  ensureSchema(context);
  const Account& account = needAccount(call);
  // joined means the user has ever joined a team; in_team means they are in one now.
  const bool joined = context.db.one("SELECT 1 FROM team_membership_log WHERE user_id = ?", {account.id}).has_value();
  return ok(Json{{"joined", joined}, {"in_team", teamOf(context, account.id).has_value()}});
}

// The signed-in user's membership, or another user's with "?u=".
Reply member(Context& context, Call& call) {
  ensureSchema(context);
  const Account& account = needAccount(call);
  // u must be an integer when it is present. Without it, the signed-in user's own membership is
  // returned.
  const int64_t userId = call.params.contains("u") ? needInt(call, "u") : account.id;
  auto row = context.db.one("SELECT team_id, points FROM team_members WHERE user_id = ?", {userId});
  if (!row) fail(404, "还没有加入小组");
  return ok(memberJson(context, userId, integer((*row)[0]), integer((*row)[1])));
}

// A user outside a team has no notices: the service answers 404.
Reply teamNotices(Context& context, Call& call) {
  ensureSchema(context);
  const Account& account = needAccount(call);
  auto teamId = teamOf(context, account.id);
  if (!teamId) fail(404, "还没有加入小组");
  std::vector<Row> rows;
  // Only the 20 latest notices, newest first.
  context.db.run("SELECT content, created_at FROM team_notices WHERE team_id = ? ORDER BY id DESC LIMIT 20",
                 {*teamId}, &rows);
  Json list = Json::array();
  for (const auto& r : rows)
    list.push_back({{"content", text(r[0])}, {"create_at", isoTime(integer(r[1]))}, {"team_id", *teamId}});
  return ok(list);
}

// ---- study room, avatar, reports ----

Reply studyRoomMessageCount(Context& context, Call& call) {
  ensureSchema(context);
  const Account& account = needAccount(call);
  // Counts only the user's messages still marked unread.
  return ok(Json{{"count", count(context, "SELECT COUNT(*) FROM studyroom_messages WHERE user_id = ? AND unread = 1",
                                 {account.id})}});
}

// Touches no database. The URL comes from the SHA-256 of the content, so the same image always
// gives the same URL. Missing, empty and over-4 MiB uploads are refused first.
Reply uploadAvatar(Context& context, Call& call) {
  needAccount(call);
  if (!call.http.has_file("avatar")) fail(400, "avatar is required");
  const auto file = call.http.get_file_value("avatar");
  if (file.content.empty()) fail(400, "avatar is empty");
  if (file.content.size() > kMaxImage) fail(413, "图片过大");
  const std::string name = sha256Hex(file.content).substr(0, 32) + ".jpg";
  return ok(Json{{"avatar", "https://" + context.options.webHost + "/media/avatar/" + name}});
}

Reply report(Context& context, Call& call) {
  ensureSchema(context);
  const Account& account = needAccount(call);
  const int64_t reason = needInt(call, "reason_id");
  // reason_id must be 1 to 9.
  if (reason < 1 || reason > 9) fail(400, "reason_id must be 1 to 9");
  // kind is the route capture, which admits only comment, post, thread, ask and message. A repeat
  // report of the same kind and target by the same user breaks the unique key of reports, and the
  // failed insert answers 409.
  if (!context.db.run("INSERT INTO reports (user_id, kind, target_id, reason_id, created_at) VALUES (?, ?, ?, ?, ?)",
                      {account.id, call.captures[0], captureInt(call, 1), reason, nowSeconds()}))
    fail(409, "已经举报过了");
  return ok();
}

}  // namespace

void addTeamRoutes(std::vector<Route>& routes) {
  auto add = [&](const char* method, const char* pattern, Handler handler) {
    routes.push_back({method, std::regex(pattern), std::move(handler)});
  };
  add("GET", "/api/v1/team/", teamList);
  add("POST", "/api/v1/team/", createTeam);
  add("GET", "/api/v1/team/recommended/", recommendedTeams);
  add("GET", "/api/v1/team/main/", taggedSquare);
  add("GET", "/api/v1/team/tag/", teamTags);
  add("GET", "/api/v1/team/search/", searchTeams);
  add("GET", "/api/v1/team/membership_log/", membershipLog);
  add("POST", "/api/v1/team/privy_code/", validatePrivyCode);
  add("GET", "/api/v1/team/member/", member);
  add("GET", "/api/v1/team/notification/", teamNotices);
  add("GET", "/api/v1/team/([0-9]+)/", oneTeam);
  add("GET", "/api/v1/team/([0-9]+)/member/", teamMembers);
  add("POST", "/api/v1/team/([0-9]+)/member/", joinTeam);
  add("DELETE", "/api/v1/team/([0-9]+)/member/", quitTeam);
  add("GET", "/api/v1/team/([0-9]+)/badge/", teamBadges);
  add("GET", "/api/v1/team/([0-9]+)/thread/", teamThreads);
  add("POST", "/api/v1/team/([0-9]+)/thread/", postTeamThread);
  add("GET", "/api/v2/studyroom/messages/count/", studyRoomMessageCount);
  add("POST", "/api/v1/avatar/", uploadAvatar);
  add("POST", "/api/v1/report/(comment|post|thread|ask|message)/([0-9]+)/", report);
}

}  // namespace lum::sandbox
