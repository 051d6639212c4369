// HttpSession against bare libcurl, both over loopback HTTPS with keep-alive
// to a server in this process (the test certificates), both parsing the 1 KB
// JSON body they receive:
//   - sequential GETs: the session (completion on the main queue, driven by
//     runUntil) against one reused easy handle, and against the same handle
//     on a worker thread that posts its result to the main queue (the fair
//     baseline for anything that completes on the main queue);
//   - 64 concurrent GETs: the session against a bare curl_multi loop, with
//     one connection per request and with the session's cap of 16
//     connections to a host.
// The request runner (LumNetworking: headers, the envelope, main-queue
// completion) is measured the same way against the same bare baselines.
// A second worker baseline posts the parsed document itself to the main queue
// (the caller reads and frees it there), as the runner hands over its answer.
// The concurrent benchmarks report their slowest round, where a stall shows.
//
// The figures move by 20-30% from run to run on a shared 2-core machine;
// compare medians of interleaved short runs, for example 21 rounds of
//   ./build/rel/bench/http_bench --benchmark_filter='^BM_RunnerSequentialGet/' --benchmark_min_time=0.3
// alternating with the baseline's filter.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "lum/api/lum_networking.h"
#include "lum/platform/http_cookie_storage.h"
#include "lum/platform/http_session.h"
#include "lum/platform/json.h"
#include "lum/platform/main_queue.h"
#include "listen_backlog.h"
#include "support/test_tls.h"

namespace {

constexpr int kConcurrent = 64;
constexpr const char* kURL = "https://api.lumio.test/api/v1/words/";

std::string jsonPayload() {
  lum::Json words = lum::Json::array();
  for (int i = 0; words.dump().size() < 950; ++i) words.push_back({{"id", i}, {"word", "word" + std::to_string(i)}});
  return lum::toJsonText({{"status_code", 0}, {"msg", ""}, {"data", words}});
}

class Server {
 public:
  Server()
      : https_(lum::test::testCertificates().serverCertFile.c_str(),
               lum::test::testCertificates().serverKeyFile.c_str()),
        body_(jsonPayload()) {
    // Room for the connections of two benchmarks at once: the server notices
    // closed keep-alive connections of the previous one only after a moment.
    https_.new_task_queue = [] { return new httplib::ThreadPool(2 * kConcurrent + 16); };
    https_.set_keep_alive_max_count(1'000'000);
    https_.set_keep_alive_timeout(60);
    https_.set_tcp_nodelay(true);
    https_.Get(".*", [this](const httplib::Request&, httplib::Response& res) {
      // With a charset the server leaves the body uncompressed: its
      // compressor would otherwise outweigh everything measured here.
      res.set_content(body_, "application/json; charset=utf-8");
    });
    port_ = lum::sandbox::bindWithBacklog(https_, "127.0.0.1");
    thread_ = std::thread([this] { https_.listen_after_bind(); });
    while (!https_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~Server() {
    https_.stop();
    thread_.join();
  }
  int port() const { return port_; }
  std::string connectTo() const { return "api.lumio.test:443:127.0.0.1:" + std::to_string(port_); }

 private:
  httplib::SSLServer https_;
  std::string body_;
  int port_ = 0;
  std::thread thread_;
};

Server& server() {
  static Server s;
  return s;
}

lum::HttpSessionConfig sessionConfig() {
  lum::HttpSessionConfig config;
  config.extraCAFile = lum::test::testCertificates().caFile;
  config.connectTo = {{"api.lumio.test", 443, "127.0.0.1", server().port()}};
  config.cookieDomain = ".lumio.test";
  return config;
}

size_t parsedSize(const std::string& body) {
  auto json = lum::parseJson(body);
  return json ? json->size() : 0;
}

size_t collect(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// A raw easy handle set up as the session sets up its own.
struct RawEasy {
  CURL* easy = curl_easy_init();
  curl_slist* connectTo = nullptr;
  std::string body;

  RawEasy() {
    connectTo = curl_slist_append(nullptr, server().connectTo().c_str());
    curl_easy_setopt(easy, CURLOPT_URL, kURL);
    curl_easy_setopt(easy, CURLOPT_CAINFO, lum::test::testCertificates().caFile.c_str());
    curl_easy_setopt(easy, CURLOPT_CONNECT_TO, connectTo);
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
  }
  ~RawEasy() {
    curl_easy_cleanup(easy);
    curl_slist_free_all(connectTo);
  }
  RawEasy(const RawEasy&) = delete;
  RawEasy& operator=(const RawEasy&) = delete;
};

void BM_RawEasySequentialGet(benchmark::State& state) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  RawEasy raw;
  curl_easy_perform(raw.easy);  // connect before timing
  for (auto _ : state) {
    raw.body.clear();
    if (curl_easy_perform(raw.easy) != CURLE_OK) state.SkipWithError("request failed");
    benchmark::DoNotOptimize(parsedSize(raw.body));
  }
}
BENCHMARK(BM_RawEasySequentialGet)->UseRealTime();

// The fair baseline for a runner that completes on the main queue: the same
// reused easy handle, driven by a worker thread that parses the body and
// posts the result to the main queue, while the main thread waits in
// runUntil as a host's main loop would.
//
// With `postDocument` the worker posts the parsed document itself, as the
// runner hands its caller the decoded answer: the main thread reads it and
// frees it, memory the worker allocated.
class RawEasyWorker {
 public:
  explicit RawEasyWorker(bool postDocument = false) : postDocument_(postDocument), thread_([this] { loop(); }) {}
  ~RawEasyWorker() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      stopping_ = true;
    }
    cv_.notify_one();
    thread_.join();
  }
  RawEasyWorker(const RawEasyWorker&) = delete;
  RawEasyWorker& operator=(const RawEasyWorker&) = delete;

  // Sends one GET; `done` runs on the main queue with the parsed size (0 on failure).
  void get(std::function<void(size_t)> done) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      jobs_.push_back(std::move(done));
    }
    cv_.notify_one();
  }

 private:
  void loop() {
    for (;;) {
      std::function<void(size_t)> done;
      {
        std::unique_lock<std::mutex> lock(mu_);
        cv_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty()) return;
        done = std::move(jobs_.front());
        jobs_.erase(jobs_.begin());
      }
      raw_.body.clear();
      const bool ok = curl_easy_perform(raw_.easy) == CURLE_OK;
      if (postDocument_) {
        auto document = std::make_shared<std::optional<lum::Json>>(ok ? lum::parseJson(raw_.body) : std::nullopt);
        lum::MainQueue::shared()->async([done = std::move(done), document]() mutable {
          const size_t parsed = *document ? (*document)->size() : 0;
          document.reset();
          done(parsed);
        });
        continue;
      }
      const size_t parsed = ok ? parsedSize(raw_.body) : 0;
      lum::MainQueue::shared()->async([done = std::move(done), parsed] { done(parsed); });
    }
  }

  const bool postDocument_;
  RawEasy raw_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::function<void(size_t)>> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

void rawEasyOnWorkerSequentialGet(benchmark::State& state, bool postDocument) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  RawEasyWorker worker(postDocument);
  auto main = lum::MainQueue::shared();
  auto once = [&] {
    bool done = false;
    size_t parsed = 0;
    worker.get([&](size_t size) {
      parsed = size;
      done = true;
    });
    main->runUntil([&] { return done; });
    return parsed;
  };
  once();  // connect before timing
  for (auto _ : state) {
    if (once() == 0) state.SkipWithError("request failed");
  }
}
void BM_RawEasyOnWorkerSequentialGet(benchmark::State& state) { rawEasyOnWorkerSequentialGet(state, false); }
BENCHMARK(BM_RawEasyOnWorkerSequentialGet)->UseRealTime();
void BM_RawEasyOnWorkerSequentialGetPostingDocument(benchmark::State& state) {
  rawEasyOnWorkerSequentialGet(state, true);
}
BENCHMARK(BM_RawEasyOnWorkerSequentialGetPostingDocument)->UseRealTime();

// Sends `count` GETs at once and runs the main queue until all completed;
// returns how many answered with a body that parses.
size_t sessionRound(lum::HttpSession& session, const lum::HttpRequest& request, int count) {
  int finished = 0;
  size_t parsed = 0;
  for (int i = 0; i < count; ++i) {
    session.send(request, [&](lum::HttpResponse response, lum::OptionalError error) {
      if (!error) parsed += parsedSize(response.body) > 0;
      ++finished;
    });
  }
  lum::MainQueue::shared()->runUntil([&] { return finished == count; });
  return parsed;
}

void BM_SessionSequentialGet(benchmark::State& state) {
  lum::HttpSession session(sessionConfig());
  auto main = lum::MainQueue::shared();
  lum::HttpRequest request;
  request.url = kURL;
  sessionRound(session, request, 1);  // connect before timing
  for (auto _ : state) {
    bool done = false;
    size_t parsed = 0;
    session.send(request, [&](lum::HttpResponse response, lum::OptionalError error) {
      if (!error) parsed = parsedSize(response.body);
      done = true;
    });
    main->runUntil([&] { return done; });
    if (parsed == 0) state.SkipWithError("request failed");
  }
}
BENCHMARK(BM_SessionSequentialGet)->UseRealTime();

// One round of the bare multi loop: every handle at once; returns how many
// answered with a body that parses.
size_t rawRound(CURLM* multi, std::vector<std::unique_ptr<RawEasy>>& handles) {
  for (auto& h : handles) {
    h->body.clear();
    curl_easy_setopt(h->easy, CURLOPT_PRIVATE, h.get());
    curl_multi_add_handle(multi, h->easy);
  }
  int running = static_cast<int>(handles.size());
  size_t parsed = 0;
  while (running > 0) {
    curl_multi_perform(multi, &running);
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      if (message->msg != CURLMSG_DONE) continue;
      RawEasy* owner = nullptr;
      curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &owner);
      curl_multi_remove_handle(multi, message->easy_handle);
      if (message->data.result == CURLE_OK) parsed += parsedSize(owner->body) > 0;
    }
    if (running > 0) curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
  }
  return parsed;
}

// `perHost` caps the connections to the host as the session does (16); 0
// leaves libcurl's default, one connection per concurrent request.
// Times each round, so a stall in one of them shows as the slowest round
// (a mean hides it among the others).
class RoundClock {
 public:
  explicit RoundClock(benchmark::State& state) : state_(state) {}
  ~RoundClock() { state_.counters["slowest_round_ms"] = slowest_; }
  template <typename F>
  auto time(F&& round) {
    const auto start = std::chrono::steady_clock::now();
    auto result = round();
    slowest_ = std::max(slowest_,
                        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    return result;
  }

 private:
  benchmark::State& state_;
  double slowest_ = 0;
};

void rawMultiConcurrentGets(benchmark::State& state, long perHost) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  CURLM* multi = curl_multi_init();
  curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, static_cast<long>(kConcurrent));  // as the session does
  if (perHost > 0) curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, perHost);
  std::vector<std::unique_ptr<RawEasy>> handles;
  for (int i = 0; i < kConcurrent; ++i) handles.push_back(std::make_unique<RawEasy>());
  rawRound(multi, handles);  // opens the connections, not timed
  RoundClock clock(state);
  for (auto _ : state) {
    if (clock.time([&] { return rawRound(multi, handles); }) != kConcurrent) state.SkipWithError("a request failed");
  }
  handles.clear();
  curl_multi_cleanup(multi);
  state.SetItemsProcessed(state.iterations() * kConcurrent);
}
void BM_RawMultiConcurrentGets(benchmark::State& state) { rawMultiConcurrentGets(state, 0); }
BENCHMARK(BM_RawMultiConcurrentGets)->UseRealTime();
void BM_RawMultiConcurrentGetsSessionHostCap(benchmark::State& state) { rawMultiConcurrentGets(state, 16); }
BENCHMARK(BM_RawMultiConcurrentGetsSessionHostCap)->UseRealTime();

void BM_SessionConcurrentGets(benchmark::State& state) {
  lum::HttpSession session(sessionConfig());
  lum::HttpRequest request;
  request.url = kURL;
  sessionRound(session, request, kConcurrent);  // opens the connections, not timed
  RoundClock clock(state);
  for (auto _ : state) {
    if (clock.time([&] { return sessionRound(session, request, kConcurrent); }) != kConcurrent) {
      state.SkipWithError("a request failed");
    }
  }
  state.SetItemsProcessed(state.iterations() * kConcurrent);
}
BENCHMARK(BM_SessionConcurrentGets)->UseRealTime();

// The runner as the library builds it, on a session to the local server and an
// in-memory cookie store.
std::shared_ptr<lum::LumNetworking> makeRunner() {
  lum::LumAPIConfig config;
  config.apiHost = "api.lumio.test";
  config.userAgent = "lumAgent/1.1 bench";
  auto cookies = std::make_shared<lum::HTTPCookieStorage>("");
  lum::HttpSessionConfig sessionConf = sessionConfig();
  sessionConf.cookieJar = cookies;
  return std::make_shared<lum::LumNetworking>(config, std::make_shared<lum::HttpSession>(sessionConf), cookies,
                                              ".lumio.test");
}

size_t runnerRound(lum::LumNetworking& runner, int count) {
  int finished = 0;
  size_t ok = 0;
  for (int i = 0; i < count; ++i) {
    runner.dataWithHTTPMethod("GET", "/api/v1/words/", lum::Json(),
                              [&](const std::optional<lum::Json>& data, const lum::OptionalError& error) {
                                ok += !error && data && data->size() > 0;
                                ++finished;
                              });
  }
  lum::MainQueue::shared()->runUntil([&] { return finished == count; });
  return ok;
}

void BM_RunnerSequentialGet(benchmark::State& state) {
  auto runner = makeRunner();
  runnerRound(*runner, 1);  // connect before timing
  for (auto _ : state) {
    if (runnerRound(*runner, 1) != 1) state.SkipWithError("request failed");
  }
}
BENCHMARK(BM_RunnerSequentialGet)->UseRealTime();

void BM_RunnerConcurrentGets(benchmark::State& state) {
  auto runner = makeRunner();
  runnerRound(*runner, kConcurrent);  // opens the connections, not timed
  RoundClock clock(state);
  for (auto _ : state) {
    if (clock.time([&] { return runnerRound(*runner, kConcurrent); }) != kConcurrent) {
      state.SkipWithError("a request failed");
    }
  }
  state.SetItemsProcessed(state.iterations() * kConcurrent);
}
BENCHMARK(BM_RunnerConcurrentGets)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
