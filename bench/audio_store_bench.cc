// The pronunciation store's hot paths, against the outside baselines:
//   - a cache hit of storeAudioForVocabulary (the word's file is stored)
//     against a plain stat() of that file;
//   - 100 concurrent audio downloads from a loopback HTTPS server (the test
//     certificates) against a bare curl_multi loop fetching the same files:
//     the download session alone (files in its temporary folder), and the
//     whole store (each file checked, decoded and saved durably).
// The audio is real speech made at start (espeak-ng, lame).
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <httplib.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "lum/audio/lm_audio_store.h"
#include "lum/audio/lm_store_audio_operation.h"
#include "lum/platform/download_session.h"
#include "lum/platform/log.h"
#include "lum/platform/main_queue.h"
#include "lum/platform/settings.h"
#include "listen_backlog.h"
#include "support/speech_audio.h"
#include "support/temp_dir.h"
#include "support/test_tls.h"

namespace {

// Downloads per timed round in each download benchmark; it also sizes the server's worker pool
// below (2 × 100 + 16 = 216 threads).
constexpr int kConcurrent = 100;

// Loopback HTTPS server that answers every GET with the same MP3 bytes, so all 100 URLs download
// an identical body.
class Server {
 public:
  // The certificates come from the test TLS support, and the body is speech made for
  // "pronunciation"; if that yields nothing, value_or leaves audio_ empty and every response has
  // an empty body.
  Server()
      : https_(lum::test::testCertificates().serverCertFile.c_str(),
               lum::test::testCertificates().serverKeyFile.c_str()),
        audio_(lum::test::speechMP3("pronunciation").value_or("")) {
    // More workers than concurrent connections, so each of the 100 kept-alive connections can hold
    // a worker while the rest are still served.
    https_.new_task_queue = [] { return new httplib::ThreadPool(2 * kConcurrent + 16); };
    // A huge request count and a 60-second timeout keep the connections opened by each benchmark's
    // untimed first round alive through its timed rounds.
    https_.set_keep_alive_max_count(1'000'000);
    https_.set_keep_alive_timeout(60);
    https_.set_tcp_nodelay(true);
    // The ".*" pattern matches every path, so word0.mp3 through word99.mp3 all get this handler.
    https_.Get(".*", [this](const httplib::Request&, httplib::Response& res) { res.set_content(audio_, "audio/mpeg"); });
    // The port returned here is what both the settings' connectTo rule and the raw curl rule
    // redirect to.
    port_ = lum::sandbox::bindWithBacklog(https_, "127.0.0.1");
    // listen_after_bind blocks, so it runs on its own thread; the loop that follows waits for
    // is_running so that no first request reaches a server not yet listening.
    thread_ = std::thread([this] { https_.listen_after_bind(); });
    while (!https_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // stop() must come first: it makes listen_after_bind return, without which join would wait
  // forever.
  ~Server() {
    https_.stop();
    thread_.join();
  }
  int port() const { return port_; }
  // Its size is the per-download byte count reported by the three download benchmarks.
  const std::string& audio() const { return audio_; }

 private:
  httplib::SSLServer https_;
  std::string audio_;
  int port_ = 0;
  std::thread thread_;
};

// Function-local static: built on first call, one per process, destroyed at exit.
Server& server() {
  static Server s;
  return s;
}

// Every URL names the same host, which the connectTo rules send to the loopback server; i = 7
// gives ".../us/word7.mp3".
std::string url(int i) { return "https://audio1.lumio.test/us/word" + std::to_string(i) + ".mp3"; }

// Settings with a data folder of its own and the server under its host name.
lum::test::TempDir& installSettings() {
  // The lambda runs once per process; the TempDir is held by a raw static pointer that nothing
  // deletes, so the data folder stays for the whole run.
  static lum::test::TempDir* dir = [] {
    auto* d = new lum::test::TempDir;
    lum::Json root = {
        {"dataDirectory", d->path().string()},
        {"network",
         {{"caFile", lum::test::testCertificates().caFile},
          {"connectTo", {{{"host", "audio1.lumio.test"}, {"port", 443}, {"address", "127.0.0.1"},
                          {"toPort", server().port()}}}}}}};
    lum::Settings::install(std::make_shared<const lum::Settings>(root));
    // An empty sink drops all log lines, so logging does not count in the timings.
    lum::Log::setSink([](std::string_view) {});
    return d;
  }();
  return *dir;
}

// Baseline: one stat() of the file a cache hit would find.
void BM_StatOfStoredFile(benchmark::State& state) {
  installSettings();
  auto store = lum::LMAudioStoreUS::sharedStore();
  const std::string path = store->storeFilePathForAudioName("hello");
  std::filesystem::create_directories(store->directoryPathForStoreFile());
  // Writes a real MP3 at the store's own path for "hello", so the file exists before timing.
  lum::test::makeSpeechMP3("hello", path);
  for (auto _ : state) {
    struct stat info {};
    benchmark::DoNotOptimize(::stat(path.c_str(), &info));
  }
}
BENCHMARK(BM_StatOfStoredFile);

// The word's audio_name matches the file written just before, so each call should find it stored
// and report ok without downloading.
void BM_StoreAudioForVocabularyCacheHit(benchmark::State& state) {
  installSettings();
  auto store = lum::LMAudioStoreUS::sharedStore();
  const std::string path = store->storeFilePathForAudioName("hello");
  std::filesystem::create_directories(store->directoryPathForStoreFile());
  lum::test::makeSpeechMP3("hello", path);
  lum::LMVocabulary word;
  word.audio_name = "hello";
  word.audio_addresses = {{"us", {url(0)}}};
  int hits = 0;
  for (auto _ : state) {
    lum::LMAudioStore::sharedStore()->storeAudioForVocabulary(word, [&](bool ok) { hits += ok; }, nullptr);
  }
  // hits is only checked after the loop, so each ok callback must already have run by then; 1,000
  // iterations need 1,000 hits.
  if (hits != static_cast<int>(state.iterations())) state.SkipWithError("a request missed the cache");
}
BENCHMARK(BM_StoreAudioForVocabularyCacheHit);

// curl write callback: appends the chunk to the std::string passed as WRITEDATA; returning size ×
// count tells curl every byte was taken, and any other value aborts the transfer.
size_t collect(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

void BM_RawMulti100AudioDownloads(benchmark::State& state) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  installSettings();
  const std::string connectTo = "audio1.lumio.test:443:127.0.0.1:" + std::to_string(server().port());
  curl_slist* rule = curl_slist_append(nullptr, connectTo.c_str());
  CURLM* multi = curl_multi_init();
  // 128 is at least 100, so the multi handle's connection cache can keep every connection between
  // rounds.
  curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, 128L);  // as the download session does
  // The easy handles are made once and reused, so each round can reuse the connections of the one
  // before.
  std::vector<CURL*> handles(kConcurrent);
  std::vector<std::string> bodies(kConcurrent);
  for (int i = 0; i < kConcurrent; ++i) {
    handles[i] = curl_easy_init();
    curl_easy_setopt(handles[i], CURLOPT_URL, url(i).c_str());
    curl_easy_setopt(handles[i], CURLOPT_CAINFO, lum::test::testCertificates().caFile.c_str());
    curl_easy_setopt(handles[i], CURLOPT_CONNECT_TO, rule);
    // Keeps curl from using signals for timeouts, since the process also runs server threads.
    curl_easy_setopt(handles[i], CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handles[i], CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(handles[i], CURLOPT_WRITEDATA, &bodies[i]);
  }
  const auto round = [&] {
    for (int i = 0; i < kConcurrent; ++i) {
      // collect only appends, so each body must be emptied before its handle runs again.
      bodies[i].clear();
      curl_multi_add_handle(multi, handles[i]);
    }
    int running = kConcurrent, ok = 0;
    while (running > 0) {
      curl_multi_perform(multi, &running);
      int queued = 0;
      while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
        if (message->msg != CURLMSG_DONE) continue;
        ok += message->data.result == CURLE_OK;
        // A handle has to leave the multi handle when done, or the next round's
        // curl_multi_add_handle of it fails.
        curl_multi_remove_handle(multi, message->easy_handle);
      }
      // Sleeps until there is socket activity or 1,000 ms pass, instead of spinning on
      // curl_multi_perform.
      if (running > 0) curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    return ok;
  };
  // Warm-up round: TLS handshakes and connection setup happen here, outside the timing.
  round();  // opens the connections, not timed
  for (auto _ : state) {
    if (round() != kConcurrent) state.SkipWithError("a download failed");
  }
  for (CURL* h : handles) curl_easy_cleanup(h);
  curl_multi_cleanup(multi);
  curl_slist_free_all(rule);
  state.SetItemsProcessed(state.iterations() * kConcurrent);
  // Bytes are counted as 100 bodies of the served MP3 per iteration, not as what curl actually
  // received.
  state.SetBytesProcessed(state.iterations() * kConcurrent * static_cast<int64_t>(server().audio().size()));
}
// Real time, because the work runs in the server's threads and in curl, not only on the benchmark
// thread's CPU clock.
BENCHMARK(BM_RawMulti100AudioDownloads)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_DownloadSession100AudioDownloads(benchmark::State& state) {
  installSettings();
  lum::DownloadSessionConfiguration configuration;
  // Downloads land in the audio store's temporary folder, as they do for the store itself.
  configuration.temporaryDirectory = lum::LMAudioStore::temporaryDirectoryPath();
  configuration.http = lum::HttpSessionConfig::fromSettings(*lum::Settings::shared());
  // An empty weak_ptr gives the session no delegate; results arrive only through each task's
  // completion handler.
  auto session = std::make_shared<lum::DownloadSession>(configuration, std::weak_ptr<lum::DownloadSessionDelegate>());
  const auto round = [&] {
    std::atomic<int> finished{0}, ok{0};
    for (int i = 0; i < kConcurrent; ++i) {
      session
          ->downloadTask({url(i), {}, {}, {}},
                         [&](const std::string& location, const lum::HttpResponse& response,
                             const lum::OptionalError& error) {
                           // A download counts only with no error, status 200 and a non-empty file
                           // location.
                           ok += !error && response.statusCode == 200 && !location.empty();
                           ++finished;
                         })
          .resume();
    }
    while (finished < kConcurrent) std::this_thread::sleep_for(std::chrono::microseconds(200));
    return ok.load();
  };
  round();  // opens the connections, not timed
  for (auto _ : state) {
    if (round() != kConcurrent) state.SkipWithError("a download failed");
  }
  state.SetItemsProcessed(state.iterations() * kConcurrent);
  state.SetBytesProcessed(state.iterations() * kConcurrent * static_cast<int64_t>(server().audio().size()));
}
BENCHMARK(BM_DownloadSession100AudioDownloads)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_AudioStore100AudioDownloads(benchmark::State& state) {
  installSettings();
  auto store = lum::LMAudioStoreUS::sharedStore();
  const auto round = [&] {
    int finished = 0, saved = 0;
    for (int i = 0; i < kConcurrent; ++i) {
      const std::string name = "word" + std::to_string(i);
      // One operation per word: a one-URL list, the name wordN, and the file path the store gives
      // that name.
      auto operation = lum::LMStoreAudioOperation::initWithAudioUrls({url(i)}, name, store->storeFilePathForAudioName(name),
                                                                     nullptr, [&](bool ok, const lum::OptionalError&) {
                                                                       saved += ok;
                                                                       ++finished;
                                                                     });
      store->storeQueue()->addOperation(operation);
    }
    // Runs the main queue until all 100 callbacks have fired or two minutes pass; after a timeout,
    // saved is below 100 and the round is reported as failed.
    lum::MainQueue::shared()->runUntil([&] { return finished == kConcurrent; }, std::chrono::minutes(2));
    return saved;
  };
  round();  // opens the connections, not timed
  for (auto _ : state) {
    if (round() != kConcurrent) state.SkipWithError("a download failed");
  }
  state.SetItemsProcessed(state.iterations() * kConcurrent);
  state.SetBytesProcessed(state.iterations() * kConcurrent * static_cast<int64_t>(server().audio().size()));
}
BENCHMARK(BM_AudioStore100AudioDownloads)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
