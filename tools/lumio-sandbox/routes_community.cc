// Questions and answers (the daily answers, their comments and votes), book
// comments, experiment groups and image uploads.
#include "sandbox_internal.h"

namespace lum::sandbox {
namespace {

// Cap in bytes (std::string::size counts bytes, not characters) that needBody applies to both ask
// comment bodies and book comment content; anything longer gets a 400.
constexpr size_t kMaxBody = 5000;
// Upload cap of 4 MiB, checked against the received file's byte length; a larger file gets a 413.
constexpr size_t kMaxImage = 4 * 1024 * 1024;

// The answers are fixed content; the newest one is today's.
const Json& answerCatalogue() {
  // A function-local static, built on the first call and shared afterwards. Ids equal position +
  // 1, and answerJson dates each entry by its id, so the order and ids must stay in step.
  static const Json answers = Json::array({
      {{"id", 1}, {"question", "How do I remember new words?"}, {"body", "Review them the next day."}},
      {{"id", 2}, {"question", "Is reading aloud useful?"}, {"body", "Yes: it trains the ear too."}},
      {{"id", 3}, {"question", "How long should I study a day?"}, {"body", "Twenty minutes, every day."}},
  });
  return answers;
}

// Linear scan. The returned pointer points into the static catalogue, so it stays valid for the
// program's lifetime; no match gives nullptr.
const Json* findAnswer(int64_t id) {
  for (const auto& a : answerCatalogue()) {
    if (a["id"] == id) return &a;
  }
  return nullptr;
}

// Anonymous callers short-circuit to false without a query. Answer and comment votes share one
// table, told apart by kind.
bool voted(Context& context, const Call& call, const char* kind, int64_t id) {
  return call.account &&
         context.db.one("SELECT 1 FROM ask_votes WHERE user_id = ? AND kind = ? AND target_id = ?",
                        {call.account->id, std::string(kind), id})
             .has_value();
}

// Reads column 0 of the first row; no row yields 0.
int64_t count(Context& context, const std::string& sql, const std::vector<Value>& params) {
  auto row = context.db.one(sql, params);
  return row ? integer((*row)[0]) : 0;
}

Json answerJson(Context& context, const Call& call, const Json& a) {
  const int64_t id = a["id"].get<int64_t>();
  // Dates each answer back from now by (3 - id) days: id 3 is today, id 2 yesterday, id 1 two days
  // ago. The 3 matches the catalogue's highest id.
  const std::string day = localDate(nowSeconds() - (3 - id) * 86400, "Asia/Shanghai");
  // Works on a copy, so the static catalogue entry is never modified.
  Json out = a;
  out["created_at"] = day + " 08:00:00";
  out["updated_at"] = day + " 08:00:00";
  out["published_date"] = day;
  // Comment and vote counts are queried live on every call: two COUNTs plus the voted lookup per
  // answer.
  out["num_comment"] = count(context, "SELECT COUNT(*) FROM ask_comments WHERE answer_id = ?", {id});
  out["num_vote"] = count(context, "SELECT COUNT(*) FROM ask_votes WHERE kind = 'answer' AND target_id = ?", {id});
  out["voted"] = voted(context, call, "answer", id);
  out["share_text"] = a["question"];
  out["share_urls"] = {{"default", "https://" + context.options.webHost + "/ask/" + std::to_string(id) + "/"}};
  return out;
}

// The capture index selects the regex group holding the answer id; an id absent from the catalogue
// ends in a 404.
const Json& needAnswer(const Call& call, size_t capture) {
  const Json* a = findAnswer(captureInt(call, capture));
  if (!a) fail(404, "回答不存在");
  return *a;
}

// Only the first three columns are read, so commentById's extra answer_id column is harmless here.
Json commentJson(Context& context, const Call& call, const Row& row) {
  // row: id, body, user_id
  const int64_t id = integer(row[0]);
  Json user = userJson(context, integer(row[2]));
  // The public author object is cut down to four fields; when userJson returns null the comment's
  // user is null.
  Json askUser = user.is_null() ? Json(nullptr)
                                : Json{{"id", user["id"]}, {"avatar", user["avatar"]}, {"username", user["username"]},
                                       {"nickname", user["nickname"]}};
  return Json{{"id", id},
              {"body", text(row[1])},
              {"user", askUser},
              {"report_url", "/api/v1/report/ask/" + std::to_string(id) + "/"},
              {"voted", voted(context, call, "comment", id)},
              {"num_vote", count(context, "SELECT COUNT(*) FROM ask_votes WHERE kind = 'comment' AND target_id = ?", {id})}};
}

// answer_id is fetched as column 3; commentJson ignores it and needOwnComment uses only columns 0
// and 2.
std::optional<Row> commentById(Context& context, int64_t id) {
  return context.db.one("SELECT id, body, user_id, answer_id FROM ask_comments WHERE id = ?", {id});
}

std::string needBody(const Call& call, const char* key) {
  // The length check runs after needText, so a missing key fails before the size is considered.
  std::string body = needText(call, key);
  if (body.size() > kMaxBody) fail(400, "内容过长");
  return body;
}

// "?ipp=&page=" with sane bounds.
std::pair<int64_t, int64_t> paging(const Call& call, int64_t defaultIpp) {
  // Missing values fall back to defaultIpp and page 1. Example: no parameters with default 10
  // gives {10, 1}; ipp=0 or ipp=101 or page=0 gives a 400.
  const int64_t ipp = optInt(call, "ipp").value_or(defaultIpp);
  const int64_t page = optInt(call, "page").value_or(1);
  if (ipp < 1 || ipp > 100 || page < 1) fail(400, "page and ipp must be positive");
  return {ipp, page};
}

// back() is the newest entry, which the catalogue treats as today's.
Reply todayAnswer(Context& context, Call& call) { return ok(answerJson(context, call, answerCatalogue().back())); }

Reply allAnswers(Context& context, Call& call) {
  const auto [ipp, page] = paging(call, 10);
  Json objects = Json::array();
  const auto& all = answerCatalogue();
  // Walks backwards so the newest comes first. With 3 answers and ipp=2: page 1 starts at i=2 (ids
  // 3, 2), page 2 at i=0 (id 1), and page 3 at i=-2, which returns an empty list. total is always
  // the catalogue size.
  for (int64_t i = static_cast<int64_t>(all.size()) - 1 - (page - 1) * ipp, n = 0; i >= 0 && n < ipp; --i, ++n)
    objects.push_back(answerJson(context, call, all[static_cast<size_t>(i)]));
  return ok(Json{{"ipp", ipp}, {"page", page}, {"total", all.size()}, {"objects", objects}});
}

Reply oneAnswer(Context& context, Call& call) { return ok(answerJson(context, call, needAnswer(call, 0))); }

Reply myComment(Context& context, Call& call) {
  const Account& account = needAccount(call);
  // The answer is validated first, so an unknown answer yields "回答不存在" rather than "还没有评论". db.one
  // returns a single row even if several match.
  const int64_t answerId = needAnswer(call, 0)["id"].get<int64_t>();
  auto row = context.db.one("SELECT id, body, user_id FROM ask_comments WHERE answer_id = ? AND user_id = ?",
                            {answerId, account.id});
  if (!row) fail(404, "还没有评论");
  return ok(commentJson(context, call, *row));
}

Reply comments(Context& context, Call& call) {
  const int64_t answerId = needAnswer(call, 0)["id"].get<int64_t>();
  // Paging is switched on by the presence of "page" alone. Without it, up to 1000 of the newest
  // comments come back as a bare array instead of the paged object.
  const bool paged = call.params.contains("page");
  // Called even when unpaged, so an out-of-range ipp is still rejected.
  const auto [ipp, page] = paging(call, 8);
  std::vector<Row> rows;
  context.db.run("SELECT id, body, user_id FROM ask_comments WHERE answer_id = ? ORDER BY id DESC LIMIT ? OFFSET ?",
                 {answerId, paged ? ipp : int64_t{1000}, paged ? (page - 1) * ipp : int64_t{0}}, &rows);
  Json objects = Json::array();
  for (const auto& r : rows) objects.push_back(commentJson(context, call, r));
  if (!paged) return ok(objects);
  return ok(Json{{"ipp", ipp},
                 {"page", page},
                 {"total", count(context, "SELECT COUNT(*) FROM ask_comments WHERE answer_id = ?", {answerId})},
                 {"objects", objects}});
}

Reply topComment(Context& context, Call& call) {
  const int64_t answerId = needAnswer(call, 0)["id"].get<int64_t>();
  // The LEFT JOIN keeps comments with no votes, and COUNT(v.user_id) counts only matched votes, so
  // such comments count 0. Ties go to the lowest, oldest id.
  auto row = context.db.one(
      "SELECT c.id, c.body, c.user_id FROM ask_comments c LEFT JOIN ask_votes v "
      "ON v.kind = 'comment' AND v.target_id = c.id WHERE c.answer_id = ? "
      "GROUP BY c.id ORDER BY COUNT(v.user_id) DESC, c.id LIMIT 1",
      {answerId});
  if (!row) fail(404, "还没有评论");
  return ok(commentJson(context, call, *row));
}

Reply createComment(Context& context, Call& call) {
  const Account& account = needAccount(call);
  const int64_t answerId = needAnswer(call, 0)["id"].get<int64_t>();
  const std::string body = needBody(call, "body");
  std::vector<Row> rows;
  // Any failed insert, or one that returns no row, is reported as 409 "已经评论过了". RETURNING hands
  // back the same three columns commentJson expects.
  if (!context.db.run("INSERT INTO ask_comments (answer_id, user_id, body, created_at) VALUES (?, ?, ?, ?) "
                      "RETURNING id, body, user_id",
                      {answerId, account.id, body, nowSeconds()}, &rows) ||
      rows.empty())
    fail(409, "已经评论过了");
  return ok(commentJson(context, call, rows.front()));
}

// Checks run in order of existence (404) before ownership (403); the returned row carries all four
// commentById columns.
Row needOwnComment(Context& context, const Call& call) {
  const Account& account = needAccount(call);
  auto row = commentById(context, captureInt(call, 0));
  if (!row) fail(404, "评论不存在");
  if (integer((*row)[2]) != account.id) fail(403, "只能修改自己的评论");
  return *row;
}

Reply updateComment(Context& context, Call& call) {
  const Row row = needOwnComment(context, call);
  const std::string body = needBody(call, "body");
  // The run result is not checked. The row is re-read so the reply reflects what is stored, and
  // the dereference assumes it still exists.
  context.db.run("UPDATE ask_comments SET body = ? WHERE id = ?", {body, integer(row[0])});
  return ok(commentJson(context, call, *commentById(context, integer(row[0]))));
}

Reply deleteComment(Context& context, Call& call) {
  const Row row = needOwnComment(context, call);
  // Votes on the comment are removed before the comment itself, so no vote row is left pointing at
  // a deleted id.
  context.db.run("DELETE FROM ask_votes WHERE kind = 'comment' AND target_id = ?", {integer(row[0])});
  context.db.run("DELETE FROM ask_comments WHERE id = ?", {integer(row[0])});
  return ok();
}

// kind decides what must exist: answers are checked against the catalogue, comments against the
// database. on chooses between adding and removing the caller's vote.
Reply vote(Context& context, Call& call, const char* kind, bool on) {
  const Account& account = needAccount(call);
  int64_t id;
  if (std::string(kind) == "answer") {
    id = needAnswer(call, 0)["id"].get<int64_t>();
  } else {
    id = captureInt(call, 0);
    if (!commentById(context, id)) fail(404, "评论不存在");
  }
  if (on) {
    // INSERT OR IGNORE lets a repeated vote succeed without an error, and removing an absent vote
    // also just returns ok.
    context.db.run("INSERT OR IGNORE INTO ask_votes (user_id, kind, target_id) VALUES (?, ?, ?)",
                   {account.id, std::string(kind), id});
  } else {
    context.db.run("DELETE FROM ask_votes WHERE user_id = ? AND kind = ? AND target_id = ?",
                   {account.id, std::string(kind), id});
  }
  return ok();
}

// ---- book comments ----

Json bookCommentJson(Context& context, const Row& row) {
  // row: id, book_id, user_id, content, title, created_at
  return Json{{"id", integer(row[0])},       {"book_id", text(row[1])}, {"user", userJson(context, integer(row[2]))},
              {"content", text(row[3])},     {"title", text(row[4])},   {"created_at", text(row[5])}};
}

// The trailing space lets callers append a WHERE clause directly. Column order matches what
// bookCommentJson reads.
constexpr const char* kBookCommentColumns = "SELECT id, book_id, user_id, content, title, created_at FROM book_comments ";

Reply bookComments(Context& context, Call& call) {
  // Capture 0 is the app name, capture 1 the book id, and capture 2 one of mine, all or
  // pagination, as the route regex allows.
  const std::string& app = call.captures[0];
  const std::string& book = call.captures[1];
  const std::string& kind = call.captures[2];
  std::vector<Row> rows;
  if (kind == "mine") {
    // Only "mine" requires an account; "all" and the paged listing are open to anonymous callers.
    const Account& account = needAccount(call);
    context.db.run(std::string(kBookCommentColumns) + "WHERE app_name = ? AND book_id = ? AND user_id = ? ORDER BY id DESC",
                   {app, book, account.id}, &rows);
  } else if (kind == "all") {
    context.db.run(std::string(kBookCommentColumns) + "WHERE app_name = ? AND book_id = ? ORDER BY id DESC", {app, book},
                   &rows);
  } else {
    // Only the "pagination" branch pages, and its reply shape differs: {total, comments} instead
    // of a bare array.
    const auto [ipp, page] = paging(call, 10);
    context.db.run(std::string(kBookCommentColumns) +
                       "WHERE app_name = ? AND book_id = ? ORDER BY id DESC LIMIT ? OFFSET ?",
                   {app, book, ipp, (page - 1) * ipp}, &rows);
    Json list = Json::array();
    for (const auto& r : rows) list.push_back(bookCommentJson(context, r));
    return ok(Json{{"total", count(context, "SELECT COUNT(*) FROM book_comments WHERE app_name = ? AND book_id = ?",
                                   {app, book})},
                   {"comments", list}});
  }
  Json list = Json::array();
  for (const auto& r : rows) list.push_back(bookCommentJson(context, r));
  return ok(list);
}

Reply postBookComment(Context& context, Call& call) {
  const Account& account = needAccount(call);
  // content is size-checked through needBody; book_id comes from the parameters while the app name
  // comes from the path.
  const std::string content = needBody(call, "content");
  const std::string book = needText(call, "book_id");
  // A missing title is stored as an empty string.
  const std::string title = optText(call, "title").value_or("");
  std::vector<Row> rows;
  context.db.run("INSERT INTO book_comments (app_name, book_id, user_id, content, title, created_at) "
                 "VALUES (?, ?, ?, ?, ?, ?) RETURNING id, book_id, user_id, content, title, created_at",
                 {call.captures[0], book, account.id, content, title, localDateTime(nowSeconds(), "Asia/Shanghai")},
                 &rows);
  // A successful insert always returns one row via RETURNING, so an empty result is treated as a
  // server error.
  if (rows.empty()) fail(500, "internal error", 500);
  return ok(bookCommentJson(context, rows.front()));
}

Reply updateBookComment(Context& context, Call& call) {
  const Account& account = needAccount(call);
  const int64_t id = captureInt(call, 0);
  const std::string content = needBody(call, "content");
  auto row = context.db.one("SELECT user_id FROM book_comments WHERE id = ?", {id});
  if (!row) fail(404, "评论不存在");
  // Ownership is compared against the stored user_id; a missing comment yields 404 before any 403.
  if (integer((*row)[0]) != account.id) fail(403, "只能修改自己的评论");
  context.db.run("UPDATE book_comments SET content = ? WHERE id = ?", {content, id});
  // Re-selects the full column set so the reply carries the updated content.
  return ok(bookCommentJson(context, *context.db.one(std::string(kBookCommentColumns) + "WHERE id = ?", {id})));
}

// ---- experiments and uploads ----

Reply experiments(Context& context, Call& call) {
  const std::string device = needText(call, "device_id");
  // A stable group per device: the same device always lands in the same one.
  const bool inExperiment = hmacSha256Hex(context.tokenSecret, "experiment:" + device)[0] < '8';
  return ok(Json::array({{{"experiment", "sandbox_demo"}, {"group", inExperiment ? "experiment" : "control"}}}));
}

// An account is required, but its identity plays no part in the result.
Reply uploadImage(Context& context, Call& call) {
  needAccount(call);
  if (!call.http.has_file("image_file")) fail(400, "image_file is required");
  const auto file = call.http.get_file_value("image_file");
  if (file.content.empty()) fail(400, "image_file is empty");
  if (file.content.size() > kMaxImage) fail(413, "图片过大");
  // type is optional; when present it must be 1 or 2, and it affects nothing else.
  if (auto type = optInt(call, "type"); type && *type != 1 && *type != 2) fail(400, "type must be 1 or 2");
  // The name is the first 32 hex digits of the content's SHA-256, so identical bytes always get
  // the same name. ".jpg" is appended regardless of the actual format, and nothing here writes the
  // file anywhere.
  const std::string name = sha256Hex(file.content).substr(0, 32) + ".jpg";
  return ok(Json{{"url", "https://" + context.options.webHost + "/media/" + name}, {"name", name}});
}

// Sandbox accounts have no study room.
Reply ownStudyRoom(Context&, Call& call) {
  needAccount(call);
  return ok(Json{{"created", false}});
}

Reply studyRoomOf(Context& context, Call& call) {
  needAccount(call);
  // Only an unknown user changes the answer (404); every known user reports no room.
  if (userJson(context, captureInt(call, 0)).is_null()) fail(404, "用户不存在");
  return ok(Json{{"created", false}});
}

}  // namespace

// Each pattern is compiled once here. Capture groups are numbered from 0 as captureInt and
// call.captures use them.
void addCommunityRoutes(std::vector<Route>& routes) {
  auto add = [&](const char* method, const char* pattern, Handler handler) {
    routes.push_back({method, std::regex(pattern), std::move(handler)});
  };
  add("GET", "/api/v2/ask/answers/today/", todayAnswer);
  add("GET", "/api/v2/ask/answers/", allAnswers);
  add("GET", "/api/v2/ask/answers/([0-9]+)/", oneAnswer);
  add("GET", "/api/v2/ask/user/answers/([0-9]+)/comment/", myComment);
  add("GET", "/api/v2/ask/answers/([0-9]+)/comments/", comments);
  add("POST", "/api/v2/ask/answers/([0-9]+)/comments/", createComment);
  add("GET", "/api/v2/ask/answers/([0-9]+)/comments/top/", topComment);
  add("PUT", "/api/v2/ask/comments/([0-9]+)/", updateComment);
  add("DELETE", "/api/v2/ask/comments/([0-9]+)/", deleteComment);
  // These lambdas fix kind and on, so one vote function serves all four vote routes.
  add("POST", "/api/v2/ask/answers/([0-9]+)/vote/", [](Context& c, Call& k) { return vote(c, k, "answer", true); });
  add("DELETE", "/api/v2/ask/answers/([0-9]+)/vote/", [](Context& c, Call& k) { return vote(c, k, "answer", false); });
  add("POST", "/api/v2/ask/comments/([0-9]+)/vote/", [](Context& c, Call& k) { return vote(c, k, "comment", true); });
  add("DELETE", "/api/v2/ask/comments/([0-9]+)/vote/", [](Context& c, Call& k) { return vote(c, k, "comment", false); });
  // The app segment is lowercase letters only, the book id any run of non-slash characters, and
  // the last group one of the three listing kinds.
  add("GET", "/api/v1/libra/comment/([a-z]+)/([^/]+)/(mine|all|pagination)/", bookComments);
  add("POST", "/api/v1/libra/comment/([a-z]+)/", postBookComment);
  add("PUT", "/api/v1/libra/comment/([0-9]+)/", updateBookComment);
  add("GET", "/api/v2/experiment/user_experiment/", experiments);
  // The trailing "/?" makes the final slash optional.
  add("POST", "/api/v1/media/image/user/upload/?", uploadImage);
  add("GET", "/api/v2/studyroom/user/active/", ownStudyRoom);
  add("GET", "/api/v2/studyroom/users/([0-9]+)/active/", studyRoomOf);
}

}  // namespace lum::sandbox
