// The event-logging client's two hot paths.
//
// Recording: 100k trackAction calls, each one journal entry written to the
// kernel before the client acts on it (it survives the process; batches and
// life-cycle events fsync it), against an SQLite insert per event in WAL mode
// with synchronous=NORMAL (survives the process; fsync at checkpoints) on the
// same disk. Reported: throughput over the whole run, and per-event latency
// percentiles (signed out, and signed in with a 100 KB user store): for trackAction the time until the entry is written (call plus
// the wait for the action queue), for SQLite the insert.
//
// A refusing host: CPU time and journal growth over 10 s with 50k queued.
//
// Draining: 10k queued events sent as 1000 signed batches to the loopback
// Loglum double, against a bare libcurl keep-alive loop that posts the same
// prebuilt bodies to the same double one after another.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <sqlite3.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "lum/analytics/lm_loglum_client.h"
#include "lum/platform/reachability.h"
#include "lum/platform/settings.h"
#include "lum/store/lm_user_info_store.h"
#include "support/loglum_double.h"
#include "support/test_tls.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRecordEvents = 100'000;
constexpr int kDrainEvents = 10'000;
constexpr int kLatencySamples = 20'000;
constexpr const char* kKey = "bench-key";
constexpr const char* kSecret = "bench-secret";
constexpr const char* kCodename = "com.lumio.lexio";

std::string makeTempDir() {
  std::string pattern = (fs::temp_directory_path() / "lumbench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

lum::Json eventData(int i) {
  return lum::Json{{"screen", "WordDetailViewController"}, {"event", "word_lookup"}, {"value", "serendipity"},
                   {"i", i}};
}

void installSettings(const std::string& dir, const lum::Json& overlay) {
  lum::Json root = overlay;
  root["dataDirectory"] = dir;
  root["service"]["loglumHost"] = lum::test::LoglumDouble::kHost;
  root["device"] = {{"identifierForVendor", "6B29FC40-CA47-1067-B31D-00DD010662DA"}};
  lum::resetSingletons();
  lum::Settings::install(std::make_shared<const lum::Settings>(root));
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

void reportLatencies(benchmark::State& state, const std::vector<double>& micros) {
  state.counters["p50_us"] = percentile(micros, 0.50);
  state.counters["p99_us"] = percentile(micros, 0.99);
}

// ---- Recording

// A signed-in account whose store holds about 100 KB, so that each event's
// user id is read from a store of realistic size.
void signIn() {
  lum::LMUser user;
  user.user_id = 1234567;
  user.username = "bench";
  lum::LMUserInfoStore::storeUser(user, true);
  lum::LMUserInfoStore::updateLumioDefaults([](lum::LMUserInfoStore::Dictionary& defaults) {
    for (int i = 0; i < 100; ++i) {
      defaults.insert_or_assign("cache-" + std::to_string(i), lum::PropertyValue::data(std::string(1000, 'x')));
    }
    return true;
  });
}

void BM_TrackAction(benchmark::State& state) {
  std::vector<double> latencies;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string dir = makeTempDir();
    installSettings(dir, lum::Json::object());
    // Unreachable: everything stays queued, so only recording is measured.
    lum::Reachability::setOverride(lum::test::LoglumDouble::kHost, lum::NetworkStatus::NotReachable);
    if (state.range(0) == 1) signIn();
    auto client = std::make_shared<lum::LMLoglumClient>("ios", kCodename, kKey, kSecret);
    std::vector<lum::Json> data;
    data.reserve(kRecordEvents);
    for (int i = 0; i < kRecordEvents; ++i) data.push_back(eventData(i));
    state.ResumeTiming();

    for (int i = 0; i < kRecordEvents; ++i) client->trackAction("app_trace", data[static_cast<size_t>(i)]);
    client->waitUntilIdle();

    state.PauseTiming();
    // Written latency, one event at a time.
    latencies.clear();
    for (int i = 0; i < kLatencySamples; ++i) {
      const auto t0 = Clock::now();
      client->trackAction("app_trace", data[static_cast<size_t>(i)]);
      client->waitUntilIdle();
      latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    state.counters["file_MB"] = static_cast<double>(fs::file_size(client->persistentPath())) / 1e6;
    client.reset();
    lum::resetSingletons();
    fs::remove_all(dir);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRecordEvents);
  reportLatencies(state, latencies);
}
BENCHMARK(BM_TrackAction)->ArgName("signedIn")->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void exec(sqlite3* db, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "sqlite: %s\n", error ? error : "?");
    std::abort();
  }
}

void BM_SqliteWalInsert(benchmark::State& state) {
  std::vector<double> latencies;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string dir = makeTempDir();
    sqlite3* db = nullptr;
    sqlite3_open((dir + "/events.db").c_str(), &db);
    exec(db, "PRAGMA journal_mode=WAL");
    exec(db, "PRAGMA synchronous=NORMAL");
    exec(db, "CREATE TABLE actions(id INTEGER PRIMARY KEY, action TEXT, data TEXT, timestamp REAL, user_id TEXT)");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO actions(action, data, timestamp, user_id) VALUES(?, ?, ?, ?)", -1, &insert,
                       nullptr);
    std::vector<lum::Json> data;
    data.reserve(kRecordEvents);
    for (int i = 0; i < kRecordEvents; ++i) data.push_back(eventData(i));
    auto one = [&](int i) {
      // The same work per event as the client: the event's JSON text and a time.
      const std::string text = lum::toJsonText(data[static_cast<size_t>(i)]);
      const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
      sqlite3_bind_text(insert, 1, "app_trace", -1, SQLITE_STATIC);
      sqlite3_bind_text(insert, 2, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
      sqlite3_bind_double(insert, 3, now);
      sqlite3_bind_null(insert, 4);
      if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
      sqlite3_reset(insert);
    };
    state.ResumeTiming();

    for (int i = 0; i < kRecordEvents; ++i) one(i);

    state.PauseTiming();
    latencies.clear();
    for (int i = 0; i < kLatencySamples; ++i) {
      const auto t0 = Clock::now();
      one(i);
      latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    sqlite3_finalize(insert);
    sqlite3_close(db);
    fs::remove_all(dir);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRecordEvents);
  reportLatencies(state, latencies);
}
BENCHMARK(BM_SqliteWalInsert)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- Draining

lum::test::LoglumDouble& loglumDouble() {
  static auto* d = new lum::test::LoglumDouble(kKey, kSecret, "ios", kCodename);
  return *d;
}

bool waitForAccepted(size_t count) {
  const auto deadline = Clock::now() + std::chrono::seconds(120);
  while (loglumDouble().acceptedEntries() < count) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

void BM_DrainToDouble(benchmark::State& state) {
  auto& service = loglumDouble();
  for (auto _ : state) {
    state.PauseTiming();
    const std::string dir = makeTempDir();
    installSettings(dir, service.settingsOverlay());
    lum::Reachability::setOverride(lum::test::LoglumDouble::kHost, lum::NetworkStatus::NotReachable);
    auto client = std::make_shared<lum::LMLoglumClient>("ios", kCodename, kKey, kSecret);
    for (int i = 0; i < kDrainEvents; ++i) client->trackAction("app_trace", eventData(i));
    client->waitUntilIdle();
    const size_t before = service.acceptedEntries();
    state.ResumeTiming();

    // The host comes back: every queued event goes out at once.
    lum::Reachability::setOverride(lum::test::LoglumDouble::kHost, lum::NetworkStatus::ReachableViaWiFi);
    if (!waitForAccepted(before + kDrainEvents)) state.SkipWithError("the double did not get every event");
    while (client->uploadsInFlight() != 0) std::this_thread::sleep_for(std::chrono::microseconds(200));

    state.PauseTiming();
    client.reset();
    lum::resetSingletons();
    fs::remove_all(dir);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kDrainEvents);
  state.counters["rejected"] = static_cast<double>(service.rejectedCount());
}
BENCHMARK(BM_DrainToDouble)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- A host that refuses connections

// 50,000 events queued, the logging host refusing every connection, and one
// new event every 10 ms for 10 s of real time. Reported: the CPU time the
// process spent (user + system) and how much the journal grew meanwhile.
void BM_RefusingHost(benchmark::State& state) {
  constexpr int kQueued = 50'000;
  for (auto _ : state) {
    state.PauseTiming();
    // A loopback port bound and never listened on: every connection is refused.
    const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (sock < 0 || ::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      state.SkipWithError("no loopback port");
      return;
    }
    lum::Json overlay = lum::Json::object();
    overlay["network"]["connectTo"] = lum::Json::array({{{"host", lum::test::LoglumDouble::kHost},
                                                         {"port", 443},
                                                         {"address", "127.0.0.1"},
                                                         {"toPort", ntohs(addr.sin_port)}}});
    const std::string dir = makeTempDir();
    installSettings(dir, overlay);
    lum::Reachability::setOverride(lum::test::LoglumDouble::kHost, lum::NetworkStatus::NotReachable);
    {
      auto filler = std::make_shared<lum::LMLoglumClient>("ios", kCodename, kKey, kSecret);
      for (int i = 0; i < kQueued; ++i) filler->trackAction("app_trace", eventData(i));
      filler->waitUntilIdle();
    }
    lum::Reachability::setOverride(lum::test::LoglumDouble::kHost, lum::NetworkStatus::ReachableViaWiFi);
    auto client = std::make_shared<lum::LMLoglumClient>("ios", kCodename, kKey, kSecret);
    const auto bytesBefore = fs::file_size(client->persistentPath());
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    state.ResumeTiming();

    client->start();
    const auto end = Clock::now() + std::chrono::seconds(10);
    for (int i = 0; Clock::now() < end; ++i) {
      client->trackAction("app_trace", eventData(kQueued + i));
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    state.PauseTiming();
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    state.counters["cpu_s"] = seconds(after.ru_utime) - seconds(before.ru_utime) + seconds(after.ru_stime) -
                              seconds(before.ru_stime);
    client->waitUntilIdle();
    state.counters["journal_growth_MB"] =
        (static_cast<double>(fs::file_size(client->persistentPath())) - static_cast<double>(bytesBefore)) / 1e6;
    state.counters["queued"] = static_cast<double>(client->actions().size());
    client.reset();
    ::close(sock);
    lum::resetSingletons();
    fs::remove_all(dir);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_RefusingHost)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

void BM_BareCurlLoop(benchmark::State& state) {
  auto& service = loglumDouble();
  const std::string dir = makeTempDir();
  installSettings(dir, service.settingsOverlay());
  // The same bodies the client sends: 1000 signed batches of 10.
  std::vector<std::string> bodies;
  {
    lum::LMLoglumClient builder("ios", kCodename, kKey, kSecret);
    for (int b = 0; b < kDrainEvents / 10; ++b) {
      std::vector<lum::Json> records;
      for (int i = 0; i < 10; ++i) {
        records.push_back(lum::Json{{"action", "app_trace"}, {"data", eventData(b * 10 + i)}, {"timestamp", 1.7e9}});
      }
      bodies.push_back(builder.requestWithActions(records).body);
    }
  }
  CURL* curl = curl_easy_init();
  const std::string connectTo = std::string(lum::test::LoglumDouble::kHost) + ":443:127.0.0.1:" +
                                std::to_string(service.service().port());
  curl_slist* connect = curl_slist_append(nullptr, connectTo.c_str());
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/x-www-form-urlencoded");
  curl_easy_setopt(curl, CURLOPT_URL, "https://log.lumio.test/eslog/log/");
  curl_easy_setopt(curl, CURLOPT_CONNECT_TO, connect);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_CAINFO, lum::test::testCertificates().caFile.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
  for (auto _ : state) {
    for (const std::string& body : bodies) {
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
      if (curl_easy_perform(curl) != CURLE_OK) state.SkipWithError("curl failed");
    }
  }
  curl_easy_cleanup(curl);
  curl_slist_free_all(connect);
  curl_slist_free_all(headers);
  lum::resetSingletons();
  fs::remove_all(dir);
  state.SetItemsProcessed(state.iterations() * kDrainEvents);
  state.counters["rejected"] = static_cast<double>(service.rejectedCount());
}
BENCHMARK(BM_BareCurlLoop)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
