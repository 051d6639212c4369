/*
 * Wraps one SQLite connection that every request thread shares. open() creates the schema; run()
 * prepares, binds, steps and finalizes a single statement, and one(), lastInsertId(), changes()
 * and transaction() build on it. Each public method takes the recursive mutex mu_, so a
 * transaction body can call run() again on the same thread while other threads wait. Values travel
 * as a variant of text, integer, double or null, and text(), integer() and isNull() read them
 * back.
 */
#include "sandbox_db.h"

#include "lum/platform/log.h"

namespace lum::sandbox {
namespace {

// foreign_keys holds only per connection, so it must run on every open for the ON DELETE CASCADE
// clauses to act. IF NOT EXISTS makes rerunning this on an existing database leave its tables and
// rows as they are.
constexpr const char* kSchema = R"sql(
PRAGMA journal_mode = WAL;
PRAGMA foreign_keys = ON;
CREATE TABLE IF NOT EXISTS users (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  username TEXT NOT NULL UNIQUE,
  email TEXT UNIQUE,
  mobile TEXT UNIQUE,
  password_hash TEXT NOT NULL,
  nickname TEXT NOT NULL DEFAULT '',
  avatar TEXT NOT NULL DEFAULT '',
  backend TEXT NOT NULL,
  is_staff INTEGER NOT NULL DEFAULT 0,
  email_verified INTEGER NOT NULL DEFAULT 0,
  timezone TEXT NOT NULL DEFAULT 'Asia/Shanghai',
  share_is_link INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS sessions (
  token_hash TEXT PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  expires_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS verifications (
  mobile TEXT NOT NULL,
  event TEXT NOT NULL,
  code_hash TEXT NOT NULL,
  key_hash TEXT,
  attempts INTEGER NOT NULL DEFAULT 0,
  expires_at INTEGER NOT NULL,
  PRIMARY KEY (mobile, event)
);
CREATE TABLE IF NOT EXISTS feedback (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  content TEXT NOT NULL,
  report_time TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS feedback_replies (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  feedback_id INTEGER NOT NULL REFERENCES feedback(id) ON DELETE CASCADE,
  replier_name TEXT NOT NULL,
  content TEXT NOT NULL,
  reply_time TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS user_plans (
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  plan_type TEXT NOT NULL,
  plan_id INTEGER NOT NULL,
  date_joined TEXT NOT NULL,
  status INTEGER NOT NULL DEFAULT 1,
  PRIMARY KEY (user_id, plan_type)
);
CREATE TABLE IF NOT EXISTS notification_reads (
  user_id INTEGER NOT NULL,
  notification_id INTEGER NOT NULL,
  PRIMARY KEY (user_id, notification_id)
);
CREATE TABLE IF NOT EXISTS notification_settings (
  user_id INTEGER NOT NULL,
  notification_id INTEGER NOT NULL,
  subscribed INTEGER NOT NULL,
  PRIMARY KEY (user_id, notification_id)
);
CREATE TABLE IF NOT EXISTS awarded_badges (
  user_id INTEGER NOT NULL,
  badge_id INTEGER NOT NULL,
  awarded_at INTEGER NOT NULL,
  PRIMARY KEY (user_id, badge_id)
);
CREATE TABLE IF NOT EXISTS shares (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id INTEGER,
  kind TEXT NOT NULL,
  service TEXT,
  text TEXT,
  url TEXT,
  img_url TEXT,
  created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS ask_comments (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  answer_id INTEGER NOT NULL,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  body TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  UNIQUE (answer_id, user_id)
);
CREATE TABLE IF NOT EXISTS ask_votes (
  user_id INTEGER NOT NULL,
  kind TEXT NOT NULL,
  target_id INTEGER NOT NULL,
  PRIMARY KEY (user_id, kind, target_id)
);
CREATE TABLE IF NOT EXISTS book_comments (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  app_name TEXT NOT NULL,
  book_id TEXT NOT NULL,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  content TEXT NOT NULL,
  title TEXT NOT NULL,
  created_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS events (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  received_at INTEGER NOT NULL,
  codename TEXT NOT NULL,
  action TEXT NOT NULL,
  user_id TEXT,
  device_id TEXT,
  diff INTEGER,
  data TEXT NOT NULL
);
)sql";

}  // namespace

std::string text(const Value& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  if (const auto* i = std::get_if<int64_t>(&v)) return std::to_string(*i);
  // std::to_string prints six decimals, so 1.5 becomes "1.500000". Null gives "".
  if (const auto* d = std::get_if<double>(&v)) return std::to_string(*d);
  return "";
}

int64_t integer(const Value& v) {
  if (const auto* i = std::get_if<int64_t>(&v)) return *i;
  // Doubles truncate toward zero, so 2.9 gives 2. Text and null give 0, even text such as "12".
  if (const auto* d = std::get_if<double>(&v)) return static_cast<int64_t>(*d);
  return 0;
}

bool isNull(const Value& v) { return std::holds_alternative<std::nullptr_t>(v); }

Database::~Database() {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if (db_) sqlite3_close_v2(db_);
}

std::optional<Error> Database::open(const std::string& path) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  // FULLMUTEX serializes inside SQLite as well; mu_ is still needed so a statement's prepare,
  // bind, step and finalize are not interleaved with another thread's.
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    std::string reason = db_ ? sqlite3_errmsg(db_) : "out of memory";
    // SQLite may hand back a handle even on failure, so it is closed here. db_ is reset to null so
    // run() later returns false instead of using it.
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
    return Error::make("com.lumio.sandbox.db", 1, "cannot open " + path + ": " + reason);
  }
  // Waits up to 5 seconds on locks held by other connections before a statement fails as busy.
  sqlite3_busy_timeout(db_, 5000);
  // The schema is fixed text of our own: no outside input reaches it.
  char* message = nullptr;
  // sqlite3_exec runs every statement in the string, one after another.
  if (sqlite3_exec(db_, kSchema, nullptr, nullptr, &message) != SQLITE_OK) {
    std::string reason = message ? message : "unknown";
    sqlite3_free(message);
    return Error::make("com.lumio.sandbox.db", 2, "cannot create the schema: " + reason);
  }
  return std::nullopt;
}

bool Database::run(const std::string& sql, const std::vector<Value>& params, std::vector<Row>* rows,
                   std::string* reason) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if (!db_) return false;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) {
    if (reason) *reason = sqlite3_errmsg(db_);
    Log::line("sandbox db: ", sqlite3_errmsg(db_));
    return false;
  }
  // Parameters bind in order to ?1, ?2 and so on. For example, {"x", int64_t{5}} binds ?1 as text
  // and ?2 as an integer. SQLITE_TRANSIENT makes SQLite copy the text, so the caller's strings
  // need not outlive the call.
  for (size_t i = 0; i < params.size(); ++i) {
    const int index = static_cast<int>(i + 1);
    const Value& p = params[i];
    if (const auto* s = std::get_if<std::string>(&p)) {
      sqlite3_bind_text(stmt, index, s->data(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
    } else if (const auto* n = std::get_if<int64_t>(&p)) {
      sqlite3_bind_int64(stmt, index, *n);
    } else if (const auto* d = std::get_if<double>(&p)) {
      sqlite3_bind_double(stmt, index, *d);
    } else {
      sqlite3_bind_null(stmt, index);
    }
  }
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    // With no rows wanted, the statement still steps to completion, which write statements need.
    if (!rows) continue;
    Row row;
    const int n = sqlite3_column_count(stmt);
    for (int c = 0; c < n; ++c) {
      switch (sqlite3_column_type(stmt, c)) {
        case SQLITE_INTEGER: row.emplace_back(static_cast<int64_t>(sqlite3_column_int64(stmt, c))); break;
        case SQLITE_FLOAT: row.emplace_back(sqlite3_column_double(stmt, c)); break;
        case SQLITE_NULL: row.emplace_back(nullptr); break;
        // Text and blob columns both arrive here and become strings of the column's byte length.
        default: {
          const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
          row.emplace_back(std::string(t ? t : "", static_cast<size_t>(sqlite3_column_bytes(stmt, c))));
        }
      }
    }
    rows->push_back(std::move(row));
  }
  const bool ok = rc == SQLITE_DONE;
  if (!ok && reason) *reason = sqlite3_errmsg(db_);
  // A plain SQLITE_CONSTRAINT result, such as a duplicate UNIQUE username, returns false with its
  // reason but is not logged.
  if (!ok && rc != SQLITE_CONSTRAINT) Log::line("sandbox db: ", sqlite3_errmsg(db_));
  sqlite3_finalize(stmt);
  return ok;
}

std::optional<Row> Database::one(const std::string& sql, const std::vector<Value>& params) {
  std::vector<Row> rows;
  // A failed statement and an empty result both give nullopt.
  if (!run(sql, params, &rows) || rows.empty()) return std::nullopt;
  return rows.front();
}

int64_t Database::lastInsertId() {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  // This is per connection, so read it inside transaction() when another thread's insert must not
  // come between.
  return db_ ? sqlite3_last_insert_rowid(db_) : 0;
}

int Database::changes() {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  // It counts the last statement any thread ran on this connection, so the same rule as
  // lastInsertId applies.
  return db_ ? sqlite3_changes(db_) : 0;
}

bool Database::transaction(const std::function<bool()>& body) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  // BEGIN IMMEDIATE takes the write lock at the start. Holding mu_ for the whole body also keeps
  // other threads' statements out of it.
  if (!run("BEGIN IMMEDIATE")) return false;
  if (body()) {
    if (run("COMMIT")) return true;
  }
  // Reached when the body returns false or the commit fails; either way, the transaction is rolled
  // back and false is returned.
  run("ROLLBACK");
  return false;
}

}  // namespace lum::sandbox
