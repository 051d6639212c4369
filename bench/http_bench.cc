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
// completion) is measured the same way against the same bare baselines, and
// against baselines that send the runner's request (its header fields on the
// wire), so that the server's share is the same on both sides.
// A second worker baseline posts the parsed document itself to the main queue
// (the caller reads and frees it there), as the runner hands over its answer.
// The concurrent benchmarks report their slowest round, where a stall shows,
// and all of them the process's CPU time per request (client and server).
//
// The figures move by 20-30% from run to run on a shared 2-core machine.
// BM_PairedSequentialGet and BM_PairedConcurrentGets run every contestant in
// turn within one process and report the ratios directly (runner_x: bare
// baseline time / runner time; runner_x_same_request: against the baseline
// sending the runner's request), with each contestant's process CPU time and
// main-thread CPU time per round; compare medians of several runs of
//   ./build/rel/bench/http_bench --benchmark_filter=Paired --benchmark_min_time=1
// Single benchmarks: medians of interleaved short runs, for example 21 rounds of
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

#include <time.h>

#include "lum/api/lum_api_config.h"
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
    // The paired benchmarks keep two raw loops' connections and two
    // sessions' open at once; every kept-alive connection holds a thread.
    https_.new_task_queue = [] { return new httplib::ThreadPool(4 * kConcurrent + 64); };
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

// The process's CPU time in microseconds (every thread: the client's and
// the server's).
double processCpuMicros() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

// The calling thread's CPU time in microseconds.
double threadCpuMicros() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

// The process's CPU time (every thread: the client's and the server's) per
// request over the timed loop. Concurrent rounds on this 2-core machine are
// bound by CPU, and this figure moves far less from run to run than the
// wall time does. Started just before the loop; reported when it goes.
class CpuPerRequest {
 public:
  CpuPerRequest(benchmark::State& state, int requestsPerIteration)
      : state_(state), perIteration_(requestsPerIteration), start_(processCpuMicros()) {}
  ~CpuPerRequest() {
    const double requests = static_cast<double>(state_.iterations()) * perIteration_;
    if (requests > 0) state_.counters["cpu_us_per_request"] = (processCpuMicros() - start_) / requests;
  }
  CpuPerRequest(const CpuPerRequest&) = delete;
  CpuPerRequest& operator=(const CpuPerRequest&) = delete;

 private:
  benchmark::State& state_;
  const int perIteration_;
  const double start_;
};

size_t collect(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// The runner's configuration, shared by the runner benchmarks and the
// baselines that send the same request.
lum::LumAPIConfig runnerConfig() {
  lum::LumAPIConfig config;
  config.apiHost = "api.lumio.test";
  config.userAgent = "lumAgent/1.1 bench";
  return config;
}

// The header fields the runner puts on the wire for a GET to the service
// (an empty value goes out as "Name;", libcurl's way of sending it empty).
curl_slist* runnerWireHeaders() {
  curl_slist* list = nullptr;
  for (const auto& [name, value] : runnerConfig().defaultHeaders()) {
    list = curl_slist_append(list, (value.empty() ? name + ";" : name + ": " + value).c_str());
  }
  return list;
}

// A raw easy handle set up as the session sets up its own; with
// `sameRequest` it also sends the runner's header fields, so the server
// reads the same request from both and only the client side differs.
struct RawEasy {
  CURL* easy = curl_easy_init();
  curl_slist* connectTo = nullptr;
  curl_slist* headers = nullptr;
  std::string body;

  explicit RawEasy(bool sameRequest = false) {
    if (sameRequest) {
      headers = runnerWireHeaders();
      curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    }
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
    curl_slist_free_all(headers);
  }
  RawEasy(const RawEasy&) = delete;
  RawEasy& operator=(const RawEasy&) = delete;
};

void BM_RawEasySequentialGet(benchmark::State& state) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  RawEasy raw;
  curl_easy_perform(raw.easy);  // connect before timing
  CpuPerRequest cpu(state, 1);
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
  explicit RawEasyWorker(bool postDocument = false, bool sameRequest = false)
      : postDocument_(postDocument), raw_(sameRequest), thread_([this] { loop(); }) {}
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

  // Sends one GET and runs the main queue until its result arrived; returns
  // the parsed size (0 on failure).
  size_t getAndWait() {
    bool done = false;
    size_t parsed = 0;
    get([&](size_t size) {
      parsed = size;
      done = true;
    });
    lum::MainQueue::shared()->runUntil([&] { return done; });
    return parsed;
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

void rawEasyOnWorkerSequentialGet(benchmark::State& state, bool postDocument, bool sameRequest = false) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  RawEasyWorker worker(postDocument, sameRequest);
  worker.getAndWait();  // connect before timing
  CpuPerRequest cpu(state, 1);
  for (auto _ : state) {
    if (worker.getAndWait() == 0) state.SkipWithError("request failed");
  }
}
void BM_RawEasyOnWorkerSequentialGet(benchmark::State& state) { rawEasyOnWorkerSequentialGet(state, false); }
BENCHMARK(BM_RawEasyOnWorkerSequentialGet)->UseRealTime();
void BM_RawEasyOnWorkerSequentialGetPostingDocument(benchmark::State& state) {
  rawEasyOnWorkerSequentialGet(state, true);
}
BENCHMARK(BM_RawEasyOnWorkerSequentialGetPostingDocument)->UseRealTime();
// The fair baseline sending the runner's request: the same header fields on
// the wire, so the server's share is the same on both sides.
void BM_RawEasyOnWorkerSequentialGetSameRequest(benchmark::State& state) {
  rawEasyOnWorkerSequentialGet(state, false, true);
}
BENCHMARK(BM_RawEasyOnWorkerSequentialGetSameRequest)->UseRealTime();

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
  CpuPerRequest cpu(state, 1);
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

// The bare multi loop with kConcurrent handles; `perHost` as above, and
// `sameRequest` as for RawEasy.
class RawLoop {
 public:
  explicit RawLoop(long perHost, bool sameRequest) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    multi_ = curl_multi_init();
    curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, static_cast<long>(kConcurrent));  // as the session does
    if (perHost > 0) curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, perHost);
    for (int i = 0; i < kConcurrent; ++i) handles_.push_back(std::make_unique<RawEasy>(sameRequest));
  }
  ~RawLoop() {
    handles_.clear();
    curl_multi_cleanup(multi_);
  }
  RawLoop(const RawLoop&) = delete;
  RawLoop& operator=(const RawLoop&) = delete;

  // Every handle at once; returns how many answered with a body that parses.
  size_t round() { return rawRound(multi_, handles_); }

 private:
  CURLM* multi_ = nullptr;
  std::vector<std::unique_ptr<RawEasy>> handles_;
};

void rawMultiConcurrentGets(benchmark::State& state, long perHost, bool sameRequest = false) {
  RawLoop loop(perHost, sameRequest);
  loop.round();  // opens the connections, not timed
  RoundClock clock(state);
  CpuPerRequest cpu(state, kConcurrent);
  for (auto _ : state) {
    if (clock.time([&] { return loop.round(); }) != kConcurrent) state.SkipWithError("a request failed");
  }
  state.SetItemsProcessed(state.iterations() * kConcurrent);
}
void BM_RawMultiConcurrentGets(benchmark::State& state) { rawMultiConcurrentGets(state, 0); }
BENCHMARK(BM_RawMultiConcurrentGets)->UseRealTime();
void BM_RawMultiConcurrentGetsSessionHostCap(benchmark::State& state) { rawMultiConcurrentGets(state, 16); }
BENCHMARK(BM_RawMultiConcurrentGetsSessionHostCap)->UseRealTime();
// The runner's request on the wire (see BM_RawEasyOnWorkerSequentialGetSameRequest).
void BM_RawMultiConcurrentGetsSameRequest(benchmark::State& state) { rawMultiConcurrentGets(state, 0, true); }
BENCHMARK(BM_RawMultiConcurrentGetsSameRequest)->UseRealTime();

void BM_SessionConcurrentGets(benchmark::State& state) {
  lum::HttpSession session(sessionConfig());
  lum::HttpRequest request;
  request.url = kURL;
  sessionRound(session, request, kConcurrent);  // opens the connections, not timed
  RoundClock clock(state);
  CpuPerRequest cpu(state, kConcurrent);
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
  lum::LumAPIConfig config = runnerConfig();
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
  CpuPerRequest cpu(state, 1);
  for (auto _ : state) {
    if (runnerRound(*runner, 1) != 1) state.SkipWithError("request failed");
  }
}
BENCHMARK(BM_RunnerSequentialGet)->UseRealTime();

void BM_RunnerConcurrentGets(benchmark::State& state) {
  auto runner = makeRunner();
  runnerRound(*runner, kConcurrent);  // opens the connections, not timed
  RoundClock clock(state);
  CpuPerRequest cpu(state, kConcurrent);
  for (auto _ : state) {
    if (clock.time([&] { return runnerRound(*runner, kConcurrent); }) != kConcurrent) {
      state.SkipWithError("a request failed");
    }
  }
  state.SetItemsProcessed(state.iterations() * kConcurrent);
}
BENCHMARK(BM_RunnerConcurrentGets)->UseRealTime();

// Paired runs: every contestant runs once per iteration, in turn, starting
// with a different one each time, so a slow change in the shared machine's
// speed touches them all alike. Reports each one's mean time, process CPU
// time and main-thread CPU time per round (the main thread is the caller's,
// where a host's interface runs), and the ratios (baseline time / contestant
// time: 1 is as fast as the baseline).
class Pairing {
 public:
  Pairing(benchmark::State& state, std::vector<std::string> names)
      : state_(state),
        names_(std::move(names)),
        total_(names_.size(), 0.0),
        cpu_(names_.size(), 0.0),
        mainCpu_(names_.size(), 0.0) {}
  ~Pairing() {
    const auto rounds = static_cast<double>(state_.iterations());
    if (rounds == 0) return;
    for (size_t i = 0; i < names_.size(); ++i) {
      state_.counters[names_[i] + "_us"] = total_[i] / rounds;
      state_.counters[names_[i] + "_cpu_us"] = cpu_[i] / rounds;
      state_.counters[names_[i] + "_main_cpu_us"] = mainCpu_[i] / rounds;
    }
  }
  Pairing(const Pairing&) = delete;
  Pairing& operator=(const Pairing&) = delete;

  // Runs `contestants[i]` (each returns true on success), rotating the start.
  void round(const std::vector<std::function<bool()>>& contestants) {
    const size_t n = contestants.size();
    for (size_t k = 0; k < n; ++k) {
      const size_t i = (next_ + k) % n;
      const double cpuStart = processCpuMicros();
      const double mainCpuStart = threadCpuMicros();
      const auto start = std::chrono::steady_clock::now();
      const bool ok = contestants[i]();
      total_[i] += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
      cpu_[i] += processCpuMicros() - cpuStart;
      mainCpu_[i] += threadCpuMicros() - mainCpuStart;
      if (!ok) state_.SkipWithError(("a request of " + names_[i] + " failed").c_str());
    }
    next_ = (next_ + 1) % n;
  }
  // Counter `name`: the mean time of `baseline` over that of `contestant`.
  void ratio(const std::string& name, size_t baseline, size_t contestant) {
    if (total_[contestant] > 0) state_.counters[name] = total_[baseline] / total_[contestant];
  }

 private:
  benchmark::State& state_;
  const std::vector<std::string> names_;
  std::vector<double> total_;
  std::vector<double> cpu_;
  std::vector<double> mainCpu_;
  size_t next_ = 0;
};

// One GET at a time from each of: the fair baseline (a raw easy handle on a
// worker posting to the main queue), the same sending the runner's header
// fields, HttpSession, and the runner.
void BM_PairedSequentialGet(benchmark::State& state) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  RawEasyWorker raw;
  RawEasyWorker rawSame(false, true);
  lum::HttpSession session(sessionConfig());
  auto runner = makeRunner();
  lum::HttpRequest request;
  request.url = kURL;
  const std::vector<std::function<bool()>> contestants = {
      [&] { return raw.getAndWait() > 0; },
      [&] { return rawSame.getAndWait() > 0; },
      [&] { return sessionRound(session, request, 1) == 1; },
      [&] { return runnerRound(*runner, 1) == 1; },
  };
  for (const auto& connect : contestants) connect();  // not timed
  Pairing pairing(state, {"raw", "raw_same_request", "session", "runner"});
  for (auto _ : state) pairing.round(contestants);
  pairing.ratio("session_x", 0, 2);
  pairing.ratio("runner_x", 0, 3);
  pairing.ratio("runner_x_same_request", 1, 3);
}
BENCHMARK(BM_PairedSequentialGet)->UseRealTime();

// Rounds of 64 concurrent GETs from each of: the raw multi loop, the same
// sending the runner's header fields, HttpSession, and the runner.
void BM_PairedConcurrentGets(benchmark::State& state) {
  RawLoop raw(0, false);
  RawLoop rawSame(0, true);
  lum::HttpSession session(sessionConfig());
  auto runner = makeRunner();
  lum::HttpRequest request;
  request.url = kURL;
  const std::vector<std::function<bool()>> contestants = {
      [&] { return raw.round() == kConcurrent; },
      [&] { return rawSame.round() == kConcurrent; },
      [&] { return sessionRound(session, request, kConcurrent) == kConcurrent; },
      [&] { return runnerRound(*runner, kConcurrent) == kConcurrent; },
  };
  for (const auto& connect : contestants) connect();  // opens the connections, not timed
  Pairing pairing(state, {"raw", "raw_same_request", "session", "runner"});
  for (auto _ : state) pairing.round(contestants);
  pairing.ratio("session_x", 0, 2);
  pairing.ratio("runner_x", 0, 3);
  pairing.ratio("runner_x_same_request", 1, 3);
}
BENCHMARK(BM_PairedConcurrentGets)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
