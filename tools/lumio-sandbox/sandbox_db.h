// The sandbox's SQLite database: a thin wrapper that only ever runs
// statements with bound parameters, and the schema it creates.
//
// Owns one connection. Thread safety: every method may be called from any
// thread; statements run one at a time under the wrapper's lock, and
// transaction() holds the lock for the whole group. The lock is recursive
// (a plain std::recursive_mutex) because the body of a transaction runs its
// own statements through run().
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <mutex>

#include "lum/platform/error.h"

namespace lum::sandbox {

using Value = std::variant<std::nullptr_t, int64_t, double, std::string>;
using Row = std::vector<Value>;

std::string text(const Value& v);
int64_t integer(const Value& v);
bool isNull(const Value& v);

class Database {
 public:
  Database() = default;
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Opens (creating) the file and its schema.
  std::optional<Error> open(const std::string& path);

  // Runs one statement; rows of a query go to `rows` when given. Returns
  // false on failure (a constraint, a busy database), with the reason logged.
  bool run(const std::string& sql, const std::vector<Value>& params = {}, std::vector<Row>* rows = nullptr,
           std::string* reason = nullptr);
  std::optional<Row> one(const std::string& sql, const std::vector<Value>& params = {});
  int64_t lastInsertId();
  int changes();

  // Runs `body` inside one transaction; commits when it returns true.
  bool transaction(const std::function<bool()>& body);

 private:
  std::recursive_mutex mu_;
  sqlite3* db_ = nullptr;  // guarded by mu_
};

}  // namespace lum::sandbox
