// Forums, threads and posts (markdown bodies kept as written), the posts
// that answer or mention a user, private-message conversations with their
// replies, and the message blacklist.
//
// The public forums are fixed content; "quora" takes no new threads. A reply
// to a post answers that post's author; "@name" in a body mentions that user.
// Only a post's author may edit it. A new message names 1 to 10 recipients
// by username, each of whom must exist; a recipient who blacklisted the
// sender refuses it. Each recipient gets a conversation of their own with
// the sender.
#include <algorithm>
#include <cctype>

#include "sandbox_internal.h"

namespace lum::sandbox {
namespace {

// These limits are compared with std::string::size(), so they count bytes rather than characters.
constexpr size_t kMaxTitle = 200;
constexpr size_t kMaxBody = 20000;
constexpr size_t kMaxRecipients = 10;
constexpr int64_t kThreadPage = 20;
constexpr int64_t kPostPage = 10;

// Every handler calls this first. Each statement is IF NOT EXISTS, so repeat calls change nothing.
// The primary key of forum_mentions lets the INSERT OR IGNOREs below drop duplicate mentions, and
// message_members keeps is_new separately for each member.
void ensureTables(Context& context) {
  static const char* kSchema[] = {
      "CREATE TABLE IF NOT EXISTS forum_threads (id INTEGER PRIMARY KEY AUTOINCREMENT, forum_id INTEGER NOT NULL,"
      " user_id INTEGER NOT NULL, title TEXT NOT NULL, created_at INTEGER NOT NULL, latest_post_at INTEGER NOT NULL)",
      "CREATE TABLE IF NOT EXISTS forum_posts (id INTEGER PRIMARY KEY AUTOINCREMENT, thread_id INTEGER NOT NULL,"
      " user_id INTEGER NOT NULL, body TEXT NOT NULL, created_at INTEGER NOT NULL, post_to INTEGER)",
      "CREATE INDEX IF NOT EXISTS forum_posts_thread ON forum_posts (thread_id, id)",
      "CREATE TABLE IF NOT EXISTS forum_mentions (post_id INTEGER NOT NULL, user_id INTEGER NOT NULL,"
      " PRIMARY KEY (post_id, user_id))",
      "CREATE TABLE IF NOT EXISTS messages (id INTEGER PRIMARY KEY AUTOINCREMENT, subject TEXT NOT NULL,"
      " updated_at INTEGER NOT NULL)",
      "CREATE TABLE IF NOT EXISTS message_members (message_id INTEGER NOT NULL, user_id INTEGER NOT NULL,"
      " is_new INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (message_id, user_id))",
      "CREATE TABLE IF NOT EXISTS message_replies (id INTEGER PRIMARY KEY AUTOINCREMENT, message_id INTEGER NOT NULL,"
      " user_id INTEGER NOT NULL, body TEXT NOT NULL, created_at INTEGER NOT NULL)",
      "CREATE TABLE IF NOT EXISTS message_blacklist (user_id INTEGER NOT NULL, blocked_id INTEGER NOT NULL,"
      " PRIMARY KEY (user_id, blocked_id))",
  };
  for (const char* sql : kSchema) context.db.run(sql);
}

// The ids 1 to 3 here are the only forum ids that threads are ever created with, and postThread
// matches on the slug "quora".
const Json& forumCatalogue() {
  static const Json forums = Json::array({{{"id", 1}, {"title", "使用交流"}, {"slug", "uses"}},
                                          {{"id", 2}, {"title", "问答"}, {"slug", "quora"}},
                                          {{"id", 3}, {"title", "学习方法"}, {"slug", "methods"}}});
  return forums;
}

// Searches the fixed catalogue by id, and an id outside it ends in 404.
const Json& needForum(int64_t id) {
  for (const Json& f : forumCatalogue()) {
    if (f["id"] == id) return f;
  }
  fail(404, "版块不存在");
}

// "yyyy-MM-ddTHH:mm:ssZ" in UTC, and "yyyy-MM-ddTHH:mm:ss" in the service's zone.
std::string utcStamp(int64_t seconds) {
  // Index 10 is the character just after the ten-character "yyyy-MM-dd" date, and it is
  // overwritten with 'T'.
  std::string s = localDateTime(seconds, "UTC");
  s[10] = 'T';
  return s + "Z";
}
std::string localStamp(int64_t seconds) {
  std::string s = localDateTime(seconds, "Asia/Shanghai");
  s[10] = 'T';
  return s;
}

// Reads the first column of the first row. A query that yields no row gives 0.
int64_t count(Context& context, const std::string& sql, const std::vector<Value>& params) {
  auto row = context.db.one(sql, params);
  return row ? integer((*row)[0]) : 0;
}

// The defaults apply when a parameter is absent. Allowed ranges are ipp 1 to 100 and page 1 to
// 100000, so the largest offset the callers compute, (page - 1) * ipp, is 9999900. For example,
// page 3 with ipp 20 skips 40 rows.
std::pair<int64_t, int64_t> paging(const Call& call, int64_t defaultIpp) {
  const int64_t ipp = optInt(call, "ipp").value_or(defaultIpp);
  const int64_t page = optInt(call, "page").value_or(1);
  if (ipp < 1 || ipp > 100 || page < 1 || page > 100000) fail(400, "page and ipp must be positive");
  return {ipp, page};
}

std::string needBody(const Call& call, const char* key, size_t limit) {
  std::string value = needText(call, key);
  // find_first_not_of returns npos both for an empty string and for one of only spaces, tabs and
  // newlines, so both are rejected. Accepted values are returned untrimmed.
  if (value.find_first_not_of(" \t\r\n") == std::string::npos) fail(400, std::string(key) + " is required");
  if (value.size() > limit) fail(400, "内容过长");
  return value;
}

// ---- threads and posts ----

constexpr const char* kThreadColumns = "SELECT id, forum_id, user_id, title, created_at, latest_post_at FROM forum_threads ";

// `row` has the kThreadColumns layout. The post count and the first post come from two extra
// queries. topic_post_id is the lowest post id, or null for a thread without posts.
// latest_post_time is given in UTC, while posts use the service's zone.
Json threadJson(Context& context, const Row& row) {
  const int64_t id = integer(row[0]);
  auto first = context.db.one("SELECT id FROM forum_posts WHERE thread_id = ? ORDER BY id LIMIT 1", {id});
  return Json{{"id", id},
              {"forum", needForum(integer(row[1]))},
              {"author", userJson(context, integer(row[2]))},
              {"title", text(row[3])},
              {"posts", count(context, "SELECT COUNT(*) FROM forum_posts WHERE thread_id = ?", {id})},
              {"latest_post_time", utcStamp(integer(row[5]))},
              {"topic_post_id", first ? Json(integer((*first)[0])) : Json(nullptr)},
              {"sticky", 0},
              {"dead", false},
              {"is_new", false},
              {"closed", false},
              {"starred", false},
              {"activity", 0},
              {"share_urls",
               {{"default", "https://" + context.options.webHost + "/forum/thread/" + std::to_string(id) + "/"}}}};
}

std::optional<Row> threadById(Context& context, int64_t id) {
  return context.db.one(std::string(kThreadColumns) + "WHERE id = ?", {id});
}

constexpr const char* kPostColumns = "SELECT id, thread_id, user_id, body, created_at, post_to FROM forum_posts ";

// `row` has the kPostColumns layout. thread is null when the thread row is missing, and post_to is
// null when the column is NULL.
Json postJson(Context& context, const Row& row) {
  auto thread = context.db.one("SELECT id, title FROM forum_threads WHERE id = ?", {integer(row[1])});
  return Json{{"id", integer(row[0])},
              {"thread", thread ? Json{{"id", integer((*thread)[0])}, {"title", text((*thread)[1])}} : Json(nullptr)},
              {"author", userJson(context, integer(row[2]))},
              {"body", text(row[3])},
              {"time", localStamp(integer(row[4]))},
              {"post_to", isNull(row[5]) ? Json(nullptr) : userJson(context, integer(row[5]))}};
}

Json threadList(Context& context, const std::vector<Row>& rows) {
  Json list = Json::array();
  for (const Row& r : rows) list.push_back(threadJson(context, r));
  return list;
}

// Records who a new post answers and mentions ("@name" of an account).
void recordMentions(Context& context, int64_t postId, int64_t author, const std::string& body,
                    std::optional<int64_t> postTo) {
  // The answered author is recorded unless they are the poster, so answering one's own post
  // mentions nobody.
  if (postTo && *postTo != author)
    context.db.run("INSERT OR IGNORE INTO forum_mentions (post_id, user_id) VALUES (?, ?)", {postId, *postTo});
  // Each '@' starts a name of up to 64 letters, digits, '_', '-' or '.' characters. The scan
  // resumes one past the '@', so "@@bob" yields an empty name (skipped) and then "bob". A trailing
  // '.' is part of the name, so "@bob." looks up "bob.".
  for (size_t at = body.find('@'); at != std::string::npos; at = body.find('@', at + 1)) {
    size_t end = at + 1;
    while (end < body.size() && end - at <= 64 &&
           (std::isalnum(static_cast<unsigned char>(body[end])) || body[end] == '_' || body[end] == '-' ||
            body[end] == '.'))
      ++end;
    if (end == at + 1) continue;
    // Names that match no account are ignored, and so are self-mentions.
    auto user = context.db.one("SELECT id FROM users WHERE username = ?", {body.substr(at + 1, end - at - 1)});
    if (user && integer((*user)[0]) != author)
      context.db.run("INSERT OR IGNORE INTO forum_mentions (post_id, user_id) VALUES (?, ?)",
                     {postId, integer((*user)[0])});
  }
}

// Runs inside the callers' transactions, so it reports failure instead of
// throwing.
std::optional<Row> insertPost(Context& context, int64_t threadId, int64_t author, const std::string& body,
                              std::optional<int64_t> postTo) {
  // The same `now` is both the post's created_at and the thread's latest_post_at, so a new post
  // moves its thread to the top of latest_post_at orderings.
  const int64_t now = nowSeconds();
  std::vector<Row> rows;
  context.db.run("INSERT INTO forum_posts (thread_id, user_id, body, created_at, post_to) VALUES (?, ?, ?, ?, ?) "
                 "RETURNING id, thread_id, user_id, body, created_at, post_to",
                 {threadId, author, body, now, postTo ? Value(*postTo) : Value(nullptr)}, &rows);
  // An empty RETURNING result is reported as nullopt, and the caller's transaction lambda then
  // returns false.
  if (rows.empty()) return std::nullopt;
  context.db.run("UPDATE forum_threads SET latest_post_at = ? WHERE id = ?", {now, threadId});
  recordMentions(context, integer(rows.front()[0]), author, body, postTo);
  return rows.front();
}

Reply forums(Context&, Call&) { return ok(forumCatalogue()); }

Reply forumThreads(Context& context, Call& call) {
  ensureTables(context);
  // needForum both checks the captured id and supplies the id used in the query.
  const int64_t forumId = needForum(captureInt(call, 0))["id"].get<int64_t>();
  const auto [ipp, page] = paging(call, kThreadPage);
  std::vector<Row> rows;
  // Ties on latest_post_at are ordered by id, which keeps paging stable.
  context.db.run(std::string(kThreadColumns) + "WHERE forum_id = ? ORDER BY latest_post_at DESC, id DESC LIMIT ? OFFSET ?",
                 {forumId, ipp, (page - 1) * ipp}, &rows);
  return ok(Json{{"ipp", ipp},
                 {"page", page},
                 {"total", count(context, "SELECT COUNT(*) FROM forum_threads WHERE forum_id = ?", {forumId})},
                 {"threads", threadList(context, rows)}});
}

Reply postThread(Context& context, Call& call) {
  ensureTables(context);
  const Account& account = needAccount(call);
  const Json& forum = needForum(captureInt(call, 0));
  // Threads are refused in "quora" before the title or body is read.
  if (forum["slug"] == "quora") fail(403, "该版块不能发帖");
  const std::string title = needBody(call, "title", kMaxTitle);
  const std::string body = needBody(call, "body", kMaxBody);
  Json thread;
  // The thread row and its first post are written in one transaction. thread stays null unless
  // both inserts succeed, and that null leads to the 500 below.
  context.db.transaction([&] {
    std::vector<Row> rows;
    const int64_t now = nowSeconds();
    context.db.run("INSERT INTO forum_threads (forum_id, user_id, title, created_at, latest_post_at) "
                   "VALUES (?, ?, ?, ?, ?) RETURNING id",
                   {forum["id"].get<int64_t>(), account.id, title, now, now}, &rows);
    if (rows.empty() || !insertPost(context, integer(rows.front()[0]), account.id, body, std::nullopt)) return false;
    thread = threadJson(context, *threadById(context, integer(rows.front()[0])));
    return true;
  });
  if (thread.is_null()) fail(500, "internal error", 500);
  return ok(thread);
}

// "/api/v1/forum/thread/?hottest", "?latest", "?new&page=&ipp=", and the
// team lists (sandbox accounts are in no team: empty pages).
Reply threadLists(Context& context, Call& call) {
  ensureTables(context);
  std::vector<Row> rows;
  // "hottest" (most posts) and "latest" return at most 10 threads as a bare array, without paging.
  // Their ipp and page are never validated, because paging runs only after them.
  if (call.params.contains("hottest")) {
    context.db.run(std::string(kThreadColumns) +
                       "ORDER BY (SELECT COUNT(*) FROM forum_posts p WHERE p.thread_id = forum_threads.id) DESC, id DESC "
                       "LIMIT 10",
                   {}, &rows);
    return ok(threadList(context, rows));
  }
  if (call.params.contains("latest")) {
    context.db.run(std::string(kThreadColumns) + "ORDER BY latest_post_at DESC, id DESC LIMIT 10", {}, &rows);
    return ok(threadList(context, rows));
  }
  const auto [ipp, page] = paging(call, kThreadPage);
  // Team lists still need a signed-in account, but always return an empty page.
  if (call.params.contains("team_hottest") || call.params.contains("team_activity")) {
    needAccount(call);
    return ok(Json{{"ipp", ipp}, {"page", page}, {"total", 0}, {"threads", Json::array()}});
  }
  if (!call.params.contains("new")) fail(400, "one of hottest, latest, new, team_hottest, team_activity is required");
  context.db.run(std::string(kThreadColumns) + "ORDER BY id DESC LIMIT ? OFFSET ?", {ipp, (page - 1) * ipp}, &rows);
  return ok(Json{{"ipp", ipp},
                 {"page", page},
                 {"total", count(context, "SELECT COUNT(*) FROM forum_threads", {})},
                 {"threads", threadList(context, rows)}});
}

Reply threadPosts(Context& context, Call& call) {
  ensureTables(context);
  const int64_t threadId = captureInt(call, 0);
  // An unknown thread gives 404 before paging is checked.
  if (!threadById(context, threadId)) fail(404, "帖子不存在");
  const auto [ipp, page] = paging(call, kPostPage);
  // With "reverse", page 1 holds the newest ipp posts.
  const bool reverse = call.params.contains("reverse");
  std::vector<Row> rows;
  context.db.run(std::string(kPostColumns) + "WHERE thread_id = ? ORDER BY id " + (reverse ? "DESC" : "ASC") +
                     " LIMIT ? OFFSET ?",
                 {threadId, ipp, (page - 1) * ipp}, &rows);
  Json posts = Json::array();
  for (const Row& r : rows) posts.push_back(postJson(context, r));
  return ok(Json{{"ipp", ipp},
                 {"page", page},
                 {"total", count(context, "SELECT COUNT(*) FROM forum_posts WHERE thread_id = ?", {threadId})},
                 {"posts", posts}});
}

// A LIKE pattern matching `text` anywhere, its wildcards taken literally.
std::string containsPattern(const std::string& text) {
  // Each '%', '_' and '\' gets a backslash, to be used with ESCAPE '\'. For example, "50%_off"
  // becomes "%50\%\_off%".
  std::string out = "%";
  for (char c : text) {
    if (c == '%' || c == '_' || c == '\\') out += '\\';
    out += c;
  }
  return out + "%";
}

Reply searchThreads(Context& context, Call& call) {
  ensureTables(context);
  const std::string target = needText(call, "target");
  if (target.empty() || target.size() > 200) fail(400, "target must be 1 to 200 bytes");
  std::optional<int64_t> forumId;
  // An empty forum_id counts as absent. A non-empty one must be an integer, and an id outside the
  // catalogue just matches no threads.
  if (auto forum = optText(call, "forum_id"); forum && !forum->empty()) forumId = needInt(call, "forum_id");
  const auto [ipp, page] = paging(call, 10);
  const std::string where = std::string("WHERE title LIKE ? ESCAPE '\\'") + (forumId ? " AND forum_id = ?" : "");
  std::vector<Value> params{containsPattern(target)};
  if (forumId) params.emplace_back(*forumId);
  // The total is counted with the filter parameters alone, before ipp and the offset are appended
  // for the page query.
  const int64_t total = count(context, "SELECT COUNT(*) FROM forum_threads " + where, params);
  params.emplace_back(ipp);
  params.emplace_back((page - 1) * ipp);
  std::vector<Row> rows;
  context.db.run(std::string(kThreadColumns) + where + " ORDER BY id DESC LIMIT ? OFFSET ?", params, &rows);
  return ok(Json{{"ipp", ipp}, {"page", page}, {"total", total}, {"objects", threadList(context, rows)}});
}

// "?mine": the posts of others that answer or mention the user.
Reply mentionedPosts(Context& context, Call& call) {
  ensureTables(context);
  const Account& account = needAccount(call);
  if (!call.params.contains("mine")) fail(400, "mine is required");
  std::vector<Row> rows;
  // Mentions are recorded only for other users, so these are always posts by others. The newest 50
  // are returned, without paging.
  context.db.run("SELECT p.id, p.thread_id, p.user_id, p.body, p.created_at, p.post_to FROM forum_posts p "
                 "JOIN forum_mentions m ON m.post_id = p.id WHERE m.user_id = ? ORDER BY p.id DESC LIMIT 50",
                 {account.id}, &rows);
  Json posts = Json::array();
  for (const Row& r : rows) posts.push_back(postJson(context, r));
  return ok(posts);
}

Reply replyPost(Context& context, Call& call) {
  ensureTables(context);
  const Account& account = needAccount(call);
  auto answered = context.db.one(std::string(kPostColumns) + "WHERE id = ?", {captureInt(call, 0)});
  if (!answered) fail(404, "回复的帖子不存在");
  const std::string body = needBody(call, "body", kMaxBody);
  std::optional<Row> row;
  context.db.transaction([&] {
    // The reply joins the answered post's thread, and its post_to is that post's author.
    row = insertPost(context, integer((*answered)[1]), account.id, body, integer((*answered)[2]));
    return row.has_value();
  });
  if (!row) fail(500, "internal error", 500);
  return ok(postJson(context, *row));
}

Reply editPost(Context& context, Call& call) {
  ensureTables(context);
  const Account& account = needAccount(call);
  const int64_t id = captureInt(call, 0);
  auto post = context.db.one(std::string(kPostColumns) + "WHERE id = ?", {id});
  if (!post) fail(404, "帖子不存在");
  // Only the author may edit. A missing post is 404 and someone else's post is 403.
  if (integer((*post)[2]) != account.id) fail(403, "只能编辑自己的帖子");
  const std::string body = needBody(call, "body", kMaxBody);
  // Only the body changes. Mentions recorded when the post was created stay as they were, and the
  // new body is not rescanned.
  context.db.run("UPDATE forum_posts SET body = ? WHERE id = ?", {body, id});
  return ok(postJson(context, *context.db.one(std::string(kPostColumns) + "WHERE id = ?", {id})));
}

// ---- private messages ----

bool blocks(Context& context, int64_t user, int64_t other) {
  // True when `user` has blacklisted `other`, so the argument order matters: senders are checked
  // as blocks(recipient, sender).
  return context.db.one("SELECT 1 FROM message_blacklist WHERE user_id = ? AND blocked_id = ?", {user, other})
      .has_value();
}

Json messageJson(Context& context, const Row& row, int64_t viewer) {
  // row: id, subject, updated_at, is_new (the viewer's)
  const int64_t id = integer(row[0]);
  // The participant is the other member of the conversation. It is null once that member has left
  // through deleteMessage.
  auto other = context.db.one("SELECT user_id FROM message_members WHERE message_id = ? AND user_id != ?", {id, viewer});
  return Json{{"id", id},
              {"subject", text(row[1])},
              {"update_at", localStamp(integer(row[2]))},
              {"is_new", integer(row[3])},
              {"participant", other ? userJson(context, integer((*other)[0])) : Json(nullptr)}};
}

// The join yields one row per member. Callers filter on mm.user_id, so is_new belongs to the
// viewer.
constexpr const char* kMessageColumns =
    "SELECT m.id, m.subject, m.updated_at, mm.is_new FROM messages m JOIN message_members mm ON mm.message_id = m.id ";

// Gives 404 both for a conversation that does not exist and for one the caller is not a member of.
Row needConversation(Context& context, const Call& call, const Account& account) {
  auto row = context.db.one(std::string(kMessageColumns) + "WHERE m.id = ? AND mm.user_id = ?",
                            {captureInt(call, 0), account.id});
  if (!row) fail(404, "私信不存在");
  return *row;
}

Json messagePage(Context& context, const std::string& where, std::vector<Value> params, int64_t viewer, int64_t ipp,
                 int64_t page) {
  // params holds only the WHERE placeholders when the total is counted. It is taken by value, so
  // appending ipp and the offset leaves the caller's vector untouched.
  const int64_t total =
      count(context, "SELECT COUNT(*) FROM messages m JOIN message_members mm ON mm.message_id = m.id " + where, params);
  params.emplace_back(ipp);
  params.emplace_back((page - 1) * ipp);
  std::vector<Row> rows;
  context.db.run(std::string(kMessageColumns) + where + " ORDER BY m.updated_at DESC, m.id DESC LIMIT ? OFFSET ?",
                 params, &rows);
  Json list = Json::array();
  for (const Row& r : rows) list.push_back(messageJson(context, r, viewer));
  return Json{{"ipp", ipp}, {"page", page}, {"total", total}, {"messages", list}};
}

Reply messages(Context& context, Call& call) {
  ensureTables(context);
  const Account& account = needAccount(call);
  const auto [ipp, page] = paging(call, 20);
  return ok(messagePage(context, "WHERE mm.user_id = ?", {account.id}, account.id, ipp, page));
}

Reply sendMessage(Context& context, Call& call) {
  ensureTables(context);
  const Account& account = needAccount(call);
  const std::string subject = needBody(call, "subject", kMaxTitle);
  const std::string body = needBody(call, "body", kMaxBody);
  std::vector<int64_t> recipients;
  const std::string names = needText(call, "recipient");
  // Splits on commas. For "amy,bob" the first pass takes "amy" and sets start to 4. The second
  // pass finds no comma, takes "bob", and ends with start 8. An empty list, a trailing comma or
  // ",," yields an empty name and 400.
  for (size_t start = 0; start <= names.size();) {
    const size_t comma = std::min(names.find(',', start), names.size());
    const std::string name = names.substr(start, comma - start);
    start = comma + 1;
    if (name.empty()) fail(400, "recipient names must not be empty");
    auto user = context.db.one("SELECT id FROM users WHERE username = ?", {name});
    if (!user) fail(404, "收件人不存在: " + name);
    const int64_t id = integer((*user)[0]);
    if (id == account.id) fail(400, "不能给自己发私信");
    if (blocks(context, id, account.id)) fail(403, "对方拒收你的私信");
    // Repeated names count once, and the limit is checked after that, so only an 11th distinct
    // recipient fails.
    if (std::find(recipients.begin(), recipients.end(), id) == recipients.end()) recipients.push_back(id);
    if (recipients.size() > kMaxRecipients) fail(400, "最多 10 位收件人");
  }
  // Every recipient has been checked before anything is written, so one bad name sends nothing.
  const int64_t now = nowSeconds();
  Json ids = Json::array();
  context.db.transaction([&] {
    for (int64_t to : recipients) {
      std::vector<Row> rows;
      // Each recipient gets a separate conversation holding the sender (is_new 0) and the
      // recipient (is_new 1), with the body as its first reply. The ids follow recipient order.
      context.db.run("INSERT INTO messages (subject, updated_at) VALUES (?, ?) RETURNING id", {subject, now}, &rows);
      if (rows.empty()) return false;
      const int64_t id = integer(rows.front()[0]);
      context.db.run("INSERT INTO message_members (message_id, user_id, is_new) VALUES (?, ?, 0), (?, ?, 1)",
                     {id, account.id, id, to});
      context.db.run("INSERT INTO message_replies (message_id, user_id, body, created_at) VALUES (?, ?, ?, ?)",
                     {id, account.id, body, now});
      ids.push_back(id);
    }
    return true;
  });
  return ok(Json{{"ids", ids}});
}

Reply oneMessage(Context& context, Call& call) {
  ensureTables(context);
  const Account& account = needAccount(call);
  const Row row = needConversation(context, call, account);
  // Marks the conversation read for the viewer, but `row` was read beforehand, so the reply still
  // shows the earlier is_new.
  context.db.run("UPDATE message_members SET is_new = 0 WHERE message_id = ? AND user_id = ?",
                 {integer(row[0]), account.id});
  return ok(messageJson(context, row, account.id));
}

Reply messageReplies(Context& context, Call& call) {
  ensureTables(context);
  const Account& account = needAccount(call);
  const int64_t id = integer(needConversation(context, call, account)[0]);
  std::vector<Row> rows;
  // Replies come back oldest first, including the message's opening body.
  context.db.run("SELECT body, user_id, created_at FROM message_replies WHERE message_id = ? ORDER BY id", {id}, &rows);
  Json list = Json::array();
  for (const Row& r : rows) {
    list.push_back(
        Json{{"body", text(r[0])}, {"user", userJson(context, integer(r[1]))}, {"create_at", localStamp(integer(r[2]))}});
  }
  return ok(list);
}

Reply replyMessage(Context& context, Call& call) {
  ensureTables(context);
  const Account& account = needAccount(call);
  const int64_t id = integer(needConversation(context, call, account)[0]);
  const std::string body = needBody(call, "body", kMaxBody);
  auto other = context.db.one("SELECT user_id FROM message_members WHERE message_id = ? AND user_id != ?",
                              {id, account.id});
  // The block check needs a remaining other member. If that member has left, the reply is stored
  // without a check.
  if (other && blocks(context, integer((*other)[0]), account.id)) fail(403, "对方拒收你的私信");
  const int64_t now = nowSeconds();
  context.db.transaction([&] {
    context.db.run("INSERT INTO message_replies (message_id, user_id, body, created_at) VALUES (?, ?, ?, ?)",
                   {id, account.id, body, now});
    // Bumping updated_at moves the conversation to the top of messagePage, and the other member
    // sees it as new.
    context.db.run("UPDATE messages SET updated_at = ? WHERE id = ?", {now, id});
    context.db.run("UPDATE message_members SET is_new = 1 WHERE message_id = ? AND user_id != ?", {id, account.id});
    return true;
  });
  return ok();
}

// Leaves the conversation; the last one to leave deletes it.
Reply deleteMessage(Context& context, Call& call) {
  ensureTables(context);
  const Account& account = needAccount(call);
  const int64_t id = integer(needConversation(context, call, account)[0]);
  context.db.transaction([&] {
    context.db.run("DELETE FROM message_members WHERE message_id = ? AND user_id = ?", {id, account.id});
    // The membership is removed first, so a count of 0 means the caller was the last member. The
    // replies and the message row then go in the same transaction.
    if (count(context, "SELECT COUNT(*) FROM message_members WHERE message_id = ?", {id}) == 0) {
      context.db.run("DELETE FROM message_replies WHERE message_id = ?", {id});
      context.db.run("DELETE FROM messages WHERE id = ?", {id});
    }
    return true;
  });
  return ok();
}

Reply searchMessages(Context& context, Call& call) {
  ensureTables(context);
  const Account& account = needAccount(call);
  const std::string query = needText(call, "q");
  if (query.size() > 200) fail(400, "q is too long");
  const std::string target = needText(call, "target");
  const auto [ipp, page] = paging(call, 20);
  // "subject" matches the conversation's subject, and "user" matches the username of another
  // member. An empty q becomes "%%" and matches every conversation of the caller.
  if (target == "subject") {
    return ok(messagePage(context, "WHERE mm.user_id = ? AND m.subject LIKE ? ESCAPE '\\'",
                          {account.id, containsPattern(query)}, account.id, ipp, page));
  }
  if (target == "user") {
    return ok(messagePage(context,
                          "WHERE mm.user_id = ? AND EXISTS (SELECT 1 FROM message_members o JOIN users u ON u.id = "
                          "o.user_id WHERE o.message_id = m.id AND o.user_id != ? AND u.username LIKE ? ESCAPE '\\')",
                          {account.id, account.id, containsPattern(query)}, account.id, ipp, page));
  }
  fail(400, "target must be user or subject");
}

// ---- the blacklist ----

int64_t needUser(Context& context, int64_t id) {
  // A user counts as existing when userJson returns non-null for the id.
  if (userJson(context, id).is_null()) fail(404, "用户不存在");
  return id;
}

Reply addToBlacklist(Context& context, Call& call) {
  ensureTables(context);
  const Account& account = needAccount(call);
  const int64_t other = needUser(context, needInt(call, "user_id"));
  if (other == account.id) fail(400, "不能拉黑自己");
  // Blacklisting someone already on the list changes nothing.
  context.db.run("INSERT OR IGNORE INTO message_blacklist (user_id, blocked_id) VALUES (?, ?)", {account.id, other});
  return ok();
}

Reply removeFromBlacklist(Context& context, Call& call) {
  ensureTables(context);
  const Account& account = needAccount(call);
  // No existence check is made, so removing an entry that is not there still answers ok.
  context.db.run("DELETE FROM message_blacklist WHERE user_id = ? AND blocked_id = ?",
                 {account.id, captureInt(call, 0)});
  return ok();
}

Reply blacklistStatus(Context& context, Call& call) {
  ensureTables(context);
  const Account& account = needAccount(call);
  const int64_t other = needUser(context, needInt(call, "user_id"));
  // Reports whether the caller blocked `other`, not whether `other` blocked the caller.
  return ok(Json{{"blocked", blocks(context, account.id, other)}});
}

}  // namespace

void addForumRoutes(std::vector<Route>& routes) {
  // Each handler reads its id from the first capture group through captureInt(call, 0). The [0-9]+
  // captures cannot match the "search" or "blacklist" segments, so those paths never reach the
  // conversation handlers.
  auto add = [&](const char* method, const char* pattern, Handler handler) {
    routes.push_back({method, std::regex(pattern), std::move(handler)});
  };
  add("GET", "/api/v1/forum/", forums);
  add("GET", "/api/v1/forum/([0-9]+)/thread/", forumThreads);
  add("POST", "/api/v1/forum/([0-9]+)/thread/", postThread);
  add("GET", "/api/v1/forum/thread/", threadLists);
  add("GET", "/api/v1/forum/thread/search/", searchThreads);
  add("GET", "/api/v1/forum/thread/([0-9]+)/post/", threadPosts);
  add("GET", "/api/v1/forum/post/", mentionedPosts);
  add("POST", "/api/v1/forum/post/([0-9]+)/", replyPost);
  add("PUT", "/api/v1/forum/post/([0-9]+)/", editPost);
  add("GET", "/api/v1/message/", messages);
  add("POST", "/api/v1/message/", sendMessage);
  add("GET", "/api/v1/message/search/", searchMessages);
  add("GET", "/api/v1/message/blacklist/", blacklistStatus);
  add("POST", "/api/v1/message/blacklist/", addToBlacklist);
  add("DELETE", "/api/v1/message/blacklist/([0-9]+)/", removeFromBlacklist);
  add("GET", "/api/v1/message/([0-9]+)/", oneMessage);
  add("DELETE", "/api/v1/message/([0-9]+)/", deleteMessage);
  add("GET", "/api/v1/message/([0-9]+)/reply/", messageReplies);
  add("POST", "/api/v1/message/([0-9]+)/reply/", replyMessage);
}

}  // namespace lum::sandbox
