// Feedback and the help centre: feedback threads with replies (pictures ride
// in their markdown, uploaded through the media route), whether feedback is
// open, help categories, articles, frequently asked questions and search.
// The help content lives in SQLite tables of its own, created and seeded on
// first use; the feedback threads in the "feedback" tables of sandbox_db.cc,
// with each thread's state beside them here.
#include "sandbox_internal.h"

namespace lum::sandbox {
namespace {

// Timestamps here are Shanghai local date-time strings, stored and returned as text.
std::string isoNow() { return localDateTime(nowSeconds(), "Asia/Shanghai"); }

// A thread whose state is 2 refuses replies; threads with no feedback_state row read as status 0.
constexpr int64_t kClosed = 2;

// Idempotent: tables, then the seed rows (kept when already there).
void ensureTables(Context& context) {
  // Runs at the start of most feedback and help handlers. CREATE IF NOT EXISTS plus INSERT OR
  // IGNORE on slug primary keys keeps repeat calls from duplicating seed rows or overwriting
  // edited ones.
  context.db.run(R"(CREATE TABLE IF NOT EXISTS help_categories (
      slug TEXT PRIMARY KEY, name TEXT NOT NULL, position INTEGER NOT NULL))");
  // A non-NULL faq_id marks an article as a frequently asked question, which helpFaq and
  // helpSearch rely on.
  context.db.run(R"(CREATE TABLE IF NOT EXISTS help_articles (
      slug TEXT PRIMARY KEY, category TEXT NOT NULL, title TEXT NOT NULL, content TEXT NOT NULL,
      content_html TEXT NOT NULL, faq_id INTEGER, position INTEGER NOT NULL))");
  context.db.run(R"(CREATE TABLE IF NOT EXISTS feedback_state (
      feedback_id INTEGER PRIMARY KEY, status INTEGER NOT NULL DEFAULT 0))");
  context.db.run("INSERT OR IGNORE INTO help_categories (slug, name, position) VALUES ('general', '常见问题', 1)");
  context.db.run(
      "INSERT OR IGNORE INTO help_articles (slug, category, title, content, content_html, faq_id, position) VALUES "
      "('plan-basic', 'general', '什么是入门计划', '每天十分钟。', '<p>每天十分钟。</p>', 1, 1), "
      "('checkin', 'general', '如何打卡', '完成当天的任务后打卡。', "
      "'<p>完成当天的任务后打卡。<a href=\"https://www.lumio.test/checkin/\">打卡页</a></p>', 2, 2)");
}

// Reads columns 0 to 3 in kArticleColumns order; faq_id at index 4 is ignored here.
Json articleJson(const Row& r) {
  return Json{{"slug", text(r[0])}, {"title", text(r[1])}, {"content", {{"text", text(r[2])}, {"content_html", text(r[3])}}}};
}

constexpr const char* kArticleColumns = "slug, title, content, content_html, faq_id";

// ---- feedback ----

int64_t statusOf(Context& context, int64_t id) {
  // A missing state row counts as 0.
  auto row = context.db.one("SELECT status FROM feedback_state WHERE feedback_id = ?", {id});
  return row ? integer((*row)[0]) : 0;
}

// Row layout is id, content, report_time. Replies are ordered by id, so the last one supplies
// last_modify_time; with no replies, report_time is used. read_status is always true.
Json feedbackJson(Context& context, const Row& row) {
  const int64_t id = integer(row[0]);
  std::vector<Row> replies;
  context.db.run("SELECT id, content, replier_name, reply_time FROM feedback_replies WHERE feedback_id = ? ORDER BY id",
                 {id}, &replies);
  Json list = Json::array();
  for (const auto& r : replies) {
    list.push_back({{"id", integer(r[0])}, {"content", text(r[1])}, {"replier_name", text(r[2])},
                    {"reply_time", text(r[3])}, {"feedback_id", id}});
  }
  return Json{{"id", id},
              {"content", text(row[1])},
              {"report_time", text(row[2])},
              {"status", statusOf(context, id)},
              {"read_status", true},
              {"last_modify_time", list.empty() ? text(row[2]) : list.back()["reply_time"].get<std::string>()},
              {"feedback_replies", list}};
}

// Does not call ensureTables, since it writes only the feedback table; content over 10000 bytes
// gets a 400.
Reply postFeedback(Context& context, Call& call) {
  const Account& account = needAccount(call);
  const std::string content = needText(call, "content");
  if (content.size() > 10000) fail(400, "反馈内容过长");
  context.db.run("INSERT INTO feedback (user_id, content, report_time) VALUES (?, ?, ?)",
                 {account.id, content, isoNow()});
  return ok();
}

Reply feedbacks(Context& context, Call& call) {
  const Account& account = needAccount(call);
  // Needed before feedbackJson, which reads feedback_state through statusOf.
  ensureTables(context);
  std::vector<Row> rows;
  // With an id, only the caller's own thread is returned, wrapped in {"feedback": ...}; another
  // user's id gives the same 404 as a missing one.
  if (auto id = optInt(call, "id")) {
    context.db.run("SELECT id, content, report_time FROM feedback WHERE id = ? AND user_id = ?", {*id, account.id},
                   &rows);
    if (rows.empty()) fail(404, "反馈不存在");
    return ok(Json{{"feedback", feedbackJson(context, rows.front())}});
  }
  // Without an id, all of the caller's threads are listed, newest first.
  context.db.run("SELECT id, content, report_time FROM feedback WHERE user_id = ? ORDER BY id DESC", {account.id},
                 &rows);
  Json out = Json::array();
  for (const auto& r : rows) out.push_back(feedbackJson(context, r));
  return ok(out);
}

// Always reports feedback as enabled.
Reply feedbackStatus(Context&, Call&) { return ok(Json{{"enable", true}}); }

Reply replyFeedback(Context& context, Call& call) {
  const Account& account = needAccount(call);
  ensureTables(context);
  const int64_t id = needInt(call, "feedback_id");
  const std::string content = needText(call, "content");
  if (content.size() > 10000) fail(400, "回复内容过长");
  // Only the thread's owner may reply; checks go missing or foreign thread (404), then closed
  // (403).
  if (!context.db.one("SELECT 1 FROM feedback WHERE id = ? AND user_id = ?", {id, account.id}))
    fail(404, "反馈不存在");
  if (statusOf(context, id) == kClosed) fail(403, "反馈已关闭");
  context.db.run("INSERT INTO feedback_replies (feedback_id, replier_name, content, reply_time) VALUES (?, ?, ?, ?)",
                 {id, account.username, content, isoNow()});
  return ok();
}

// ---- help ----

Reply helpCategories(Context& context, Call&) {
  ensureTables(context);
  std::vector<Row> categories;
  context.db.run("SELECT slug, name FROM help_categories ORDER BY position", {}, &categories);
  Json out = Json::array();
  for (const auto& c : categories) {
    std::vector<Row> articles;
    // Runs one article query per category, each in position order.
    context.db.run(std::string("SELECT ") + kArticleColumns + " FROM help_articles WHERE category = ? ORDER BY position",
                   {text(c[0])}, &articles);
    Json list = Json::array();
    for (const auto& a : articles) list.push_back(articleJson(a));
    out.push_back({{"slug", text(c[0])}, {"name", text(c[1])}, {"articles", list}});
  }
  return ok(out);
}

Reply helpArticle(Context& context, Call& call) {
  ensureTables(context);
  // The slug comes from the route capture, already limited to letters, digits, '_' and '-'.
  auto row = context.db.one(std::string("SELECT ") + kArticleColumns + " FROM help_articles WHERE slug = ?",
                            {call.captures[0]});
  if (!row) fail(404, "文章不存在");
  return ok(articleJson(*row));
}

Reply helpFaq(Context& context, Call&) {
  ensureTables(context);
  std::vector<Row> rows;
  context.db.run(std::string("SELECT ") + kArticleColumns + " FROM help_articles WHERE faq_id IS NOT NULL ORDER BY position",
                 {}, &rows);
  Json out = Json::array();
  for (const auto& r : rows) {
    // The FAQ id comes from column 4; summary and content both carry the plain-text body.
    out.push_back({{"id", integer(r[4])}, {"title", text(r[1])}, {"app", Json::array({"lexio"})},
                   {"summary", text(r[2])}, {"content", text(r[2])}, {"content_html", text(r[3])},
                   {"tagList", Json::array()}, {"target_article", articleJson(r)}});
  }
  return ok(out);
}

Reply helpSearch(Context& context, Call& call) {
  ensureTables(context);
  const std::string q = needText(call, "q");
  const int64_t page = optInt(call, "page").value_or(1);
  const int64_t ipp = optInt(call, "ipp").value_or(10);
  // Bounds match paging(): ipp from 1 to 100 and page at least 1.
  if (page < 1 || ipp < 1 || ipp > 100) fail(400, "page and ipp must be positive");
  if (q.size() > 200) fail(400, "q is too long");
  std::vector<Row> hits;
  // ?1 is a numbered parameter reused for title and content. instr is a case-sensitive substring
  // test, and an empty q would match every article because instr returns 1 for an empty needle.
  const std::string where = " FROM help_articles WHERE instr(title, ?1) > 0 OR instr(content, ?1) > 0";
  context.db.run(std::string("SELECT ") + kArticleColumns + where + " ORDER BY position LIMIT ?2 OFFSET ?3",
                 {q, ipp, (page - 1) * ipp}, &hits);
  // Reuses the same WHERE clause with only ?1 bound, so total counts all hits rather than just
  // this page.
  auto total = context.db.one("SELECT count(*)" + where, {q});
  Json objects = Json::array();
  for (const auto& r : hits) {
    // Articles without a faq_id report id 0 and is_faq false.
    const bool faq = !isNull(r[4]);
    objects.push_back({{"id", faq ? integer(r[4]) : 0}, {"title", text(r[1])}, {"summary", text(r[2])},
                       {"slug", text(r[0])}, {"is_faq", faq}});
  }
  return ok(Json{{"ipp", ipp}, {"page", page}, {"total", total ? integer((*total)[0]) : 0}, {"objects", objects}});
}

}  // namespace

// Routes are appended in this order, each pattern compiled once.
void addFeedbackRoutes(std::vector<Route>& routes) {
  auto add = [&](const char* method, const char* pattern, Handler handler) {
    routes.push_back({method, std::regex(pattern), std::move(handler)});
  };
  add("POST", "/api/v1/feedback/", postFeedback);
  add("GET", "/api/v1/feedback/", feedbacks);
  add("GET", "/api/v1/feedback/status/", feedbackStatus);
  add("POST", "/api/v1/feedback/reply/", replyFeedback);
  add("GET", "/api/v1/help/category/", helpCategories);
  add("GET", "/api/v1/help/article/([A-Za-z0-9_-]+)", helpArticle);
  add("GET", "/api/v1/help/faq/", helpFaq);
  add("GET", "/api/v1/help/search/", helpSearch);
}

}  // namespace lum::sandbox
