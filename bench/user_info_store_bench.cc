// A per-account setter of the user info store: the defaults store journals
// what changed inside its dictionary and fsyncs the journal. Measured at
// store sizes of 1 KB, 100 KB and 1 MB against an SQLite upsert of one key in
// WAL mode with synchronous=FULL (an fsync of the log per commit), on the
// same disk. file_bytes is the size of the folded file at the end.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "lum/platform/settings.h"
#include "lum/platform/user_defaults.h"
#include "lum/store/lm_user_info_store.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kEntryBytes = 1000;

// A signed-in account plus cached entries making up about `bytes` in all.
void fillStore(size_t bytes) {
  lum::LMUser user;
  user.user_id = 1;
  user.username = "bench";
  lum::LMUserInfoStore::storeUser(user, true);
  lum::LMUserInfoStore::updateLumioDefaults([&](lum::LMUserInfoStore::Dictionary& defaults) {
    for (size_t i = 0; i * kEntryBytes < bytes; ++i) {
      defaults.insert_or_assign("cache-" + std::to_string(i),
                                lum::PropertyValue::data(std::string(kEntryBytes - 40, 'x')));
    }
    return true;
  });
}

void BM_PerAccountSetter(benchmark::State& state) {
  const lum::test::TempDir tempDir;  // removed with what the run wrote
  const std::string dir = tempDir.path().string();
  lum::Settings::install(std::make_shared<const lum::Settings>(lum::Json{{"dataDirectory", dir}}));
  lum::resetSingletons();
  fillStore(static_cast<size_t>(state.range(0)));
  int64_t i = 0;
  for (auto _ : state) {
    if (!lum::LMUserInfoStore::setAudioSetting(++i)) state.SkipWithError("write failed");
  }
  state.counters["file_bytes"] =
      static_cast<double>(fs::file_size(lum::UserDefaults::standardUserDefaults()->path()));
  lum::resetSingletons();
}
BENCHMARK(BM_PerAccountSetter)->Arg(1 << 10)->Arg(100 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

void exec(sqlite3* db, const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    std::fprintf(stderr, "sqlite: %s\n", message ? message : "?");
    std::abort();
  }
}

void BM_SqliteWalUpsert(benchmark::State& state) {
  const lum::test::TempDir tempDir;  // removed with what the run wrote
  const std::string dir = tempDir.path().string();
  sqlite3* db = nullptr;
  if (sqlite3_open((dir + "/store.db").c_str(), &db) != SQLITE_OK) std::abort();
  exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;");
  exec(db, "CREATE TABLE kv (key TEXT PRIMARY KEY, value BLOB NOT NULL)");
  sqlite3_stmt* upsert = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT INTO kv (key, value) VALUES (?1, ?2) "
                     "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                     -1, &upsert, nullptr);
  auto put = [&](const std::string& key, const std::string& value) {
    sqlite3_bind_text(upsert, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    sqlite3_bind_blob(upsert, 2, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(upsert) != SQLITE_DONE) std::abort();
    sqlite3_reset(upsert);
  };
  exec(db, "BEGIN");
  for (size_t i = 0; i * kEntryBytes < static_cast<size_t>(state.range(0)); ++i) {
    put("cache-" + std::to_string(i), std::string(kEntryBytes - 40, 'x'));
  }
  exec(db, "COMMIT");
  int64_t i = 0;
  for (auto _ : state) put("1/kAudioKey", std::to_string(++i));
  sqlite3_finalize(upsert);
  sqlite3_close(db);
}
BENCHMARK(BM_SqliteWalUpsert)->Arg(1 << 10)->Arg(100 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
