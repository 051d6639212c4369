/*
 * Runs downloads into temporary files on one worker thread that drives a libcurl multi handle.
 * DownloadSession::downloadTask creates a task's shared TaskState, resume() hands it to
 * Core::submit, and the worker turns it into a Transfer: one easy handle set up per hop, the body
 * written to a private temporary file, and redirects followed only after asking the delegate.
 * Whoever first wins TaskState::claim reports the end through report() and deliver() on the
 * delegate queue, where the completion handler or delegate runs and the file is then removed. A
 * background session holds reports while the application is in the background.
 */
#include "lum/platform/download_session.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "lum/platform/app_lifecycle.h"
#include "lum/platform/log.h"
#include "lum/platform/mutex.h"
#include "lum/platform/notification_center.h"
#include "lum/platform/url_error.h"
#include "platform/curl_support.h"

namespace lum {
namespace download_detail {

// Shared by the public DownloadTask handle, the worker thread and blocks on the delegate queue;
// fields crossing threads are atomics, and the two strings sit under mu.
struct TaskState {
  uint64_t id = 0;
  std::weak_ptr<Core> core;
  DownloadRequest request;  // as made; the worker keeps the current hop's
  DownloadCompletion completion;  // moved out by the report, on the delegate queue
  bool hasCompletion = false;     // set at creation: the worker reads this, never `completion`
  std::atomic<bool> resumed{false};
  std::atomic<bool> cancelRequested{false};
  std::atomic<bool> completed{false};  // claimed by whoever reports the end
  std::atomic<int64_t> received{0};
  std::atomic<int64_t> expected{-1};
  std::atomic<bool> progressQueued{false};
  int64_t shownReceived = -1;  // delegate queue only
  bool reported = false;       // delegate queue only: the end went out
  mutable Mutex mu;
  std::string description LUM_GUARDED_BY(mu);
  std::string currentURL LUM_GUARDED_BY(mu);

  // exchange returns the previous value, so only the first caller gets true: one of cancel(), a
  // submit after shutdown, the worker's stop path or the end of a transfer.
  bool claim() { return !completed.exchange(true, std::memory_order_acq_rel); }
};

namespace {

// ASCII letters only; other bytes pass through unchanged.
std::string lowercase(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::string schemeOf(const std::string& url) {
  CURLU* handle = curl_url();
  if (!handle) return {};
  std::string scheme;
  char* part = nullptr;
  if (curl_url_set(handle, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(handle, CURLUPART_SCHEME, &part, 0) == CURLUE_OK)
    scheme = lowercase(part);
  curl_free(part);
  curl_url_cleanup(handle);
  return scheme;
}

// Leading space and tab are dropped, and trailing CR and LF too, so values taken from raw header
// lines lose their line ends.
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

// A name must be non-empty and free of ':', whitespace, CR, LF and NUL; a value may not hold CR,
// LF or NUL. The view is built with length 3 so that the NUL byte is part of the searched set.
bool headerLineIsSafe(const std::string& name, const std::string& value) {
  if (name.empty()) return false;
  for (char c : name) {
    if (c == ':' || c == '\r' || c == '\n' || c == '\0' || c == ' ' || c == '\t') return false;
  }
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos;
}

// Every code not listed maps to kURLErrorUnknown.
int64_t mapCurlCode(CURLcode code) {
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
      return kURLErrorUnsupportedURL;
    case CURLE_URL_MALFORMAT:
      return kURLErrorBadURL;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
      return kURLErrorCannotFindHost;
    case CURLE_COULDNT_CONNECT:
      return kURLErrorCannotConnectToHost;
    case CURLE_OPERATION_TIMEDOUT:
      return kURLErrorTimedOut;
    case CURLE_WEIRD_SERVER_REPLY:
      return kURLErrorCannotParseResponse;
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
      return kURLErrorNetworkConnectionLost;
    case CURLE_WRITE_ERROR:
      return kURLErrorCannotWriteToFile;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_ISSUER_ERROR:
      return kURLErrorServerCertificateUntrusted;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
      return kURLErrorSecureConnectionFailed;
    default:
      return kURLErrorUnknown;
  }
}

}  // namespace

// A finished task waiting to be reported.
struct Finished {
  std::shared_ptr<TaskState> state;
  // True only when the last hop's response arrived without a transfer error; only then are
  // response and location filled.
  bool answered = false;
  HttpResponse response;
  std::string location;  // the temporary file, or empty
  OptionalError error;
};

// Owned by DownloadSession through a shared_ptr; queued blocks capture shared_from_this, so the
// core outlives the session until they have run.
class Core : public std::enable_shared_from_this<Core> {
 public:
  Core(DownloadSession& owner, const DownloadSessionConfiguration& configuration);
  ~Core();
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  void start();
  void shutdown();
  void submit(std::shared_ptr<TaskState> state);
  void requestCancel(const std::shared_ptr<TaskState>& state);
  uint64_t nextIdentifier() { return nextId_.fetch_add(1, std::memory_order_relaxed); }
  void setBackground(bool inBackground);
  bool isHolding() const;
  size_t heldCount() const;
  // Reports the end of a task (held while a background session waits).
  void report(Finished finished);

 private:
  // One running task, touched only by the worker. libcurl holds raw pointers to it (PRIVATE,
  // WRITEDATA, HEADERDATA, XFERINFODATA), so each lives behind a unique_ptr whose address stays
  // fixed while the map rehashes.
  struct Transfer {
    std::shared_ptr<TaskState> state;
    DownloadRequest request;  // the current hop
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    curl_slist* resolveList = nullptr;
    int fd = -1;
    std::string path;
    int redirects = 0;
    bool writeFailed = false;
    std::vector<HttpHeaders::Field> headerFields;
    // libcurl's detail text for a failed transfer, cleared at the start of each hop.
    char errorBuffer[CURL_ERROR_SIZE] = {};
  };

  void run();
  void begin(std::shared_ptr<TaskState> state);
  bool configureHop(Transfer& t);
  void finish(CURL* easy, CURLcode result);
  void end(Transfer& t, Finished finished);
  void release(Transfer& t, bool removeFile);
  void deliver(Finished finished);
  void queueProgress(const std::shared_ptr<TaskState>& state);
  static size_t onBody(char* data, size_t size, size_t count, void* user);
  static size_t onHeader(char* data, size_t size, size_t count, void* user);
  static int onProgress(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t);
  static CURLcode onSSLContext(CURL* easy, void* sslContext, void* user);

  DownloadSession& owner_;
  const std::string tempDir_;
  const bool background_;
  // Used when a request sets no timeout of its own.
  const Duration defaultTimeout_;
  const int maxRedirects_;
  X509_STORE* caStore_ = nullptr;
  // Built once from the configuration's rules and set on every handle.
  curl_slist* connectTo_ = nullptr;
  CURLM* multi_ = nullptr;
  // Lets the easy handles reuse TLS sessions, so redirects and repeated downloads from one host
  // resume them.
  CURLSH* share_ = nullptr;
  std::atomic<uint64_t> nextId_{1};

  mutable Mutex mu_;
  // Hand-offs from other threads to the worker; run() swaps each out whole under mu_.
  std::vector<std::shared_ptr<TaskState>> pending_ LUM_GUARDED_BY(mu_);
  std::vector<std::shared_ptr<TaskState>> cancels_ LUM_GUARDED_BY(mu_);
  bool stopping_ LUM_GUARDED_BY(mu_) = false;
  bool inBackground_ LUM_GUARDED_BY(mu_) = false;
  // Reports kept while inBackground_ is set; setBackground(false) and shutdown() deliver them in
  // order.
  std::vector<Finished> held_ LUM_GUARDED_BY(mu_);
  std::thread worker_;

  // Worker thread only.
  std::unordered_map<uint64_t, std::unique_ptr<Transfer>> transfers_;
  std::vector<CURL*> idleEasy_;  // reset and reused: a fresh handle costs its set-up
};

// An empty temporary directory setting falls back to the system's one. The directory gets mode
// 0700 so that no other user can list or read the files being written into it.
Core::Core(DownloadSession& owner, const DownloadSessionConfiguration& configuration)
    : owner_(owner),
      tempDir_(configuration.temporaryDirectory.empty() ? std::filesystem::temp_directory_path().string()
                                                        : configuration.temporaryDirectory),
      background_(configuration.background),
      defaultTimeout_(configuration.http.timeout),
      maxRedirects_(configuration.http.maxRedirects) {
  // libcurl must be initialised before the first handle is made below.
  curl_support::ensureGlobalInit();
  caStore_ = curl_support::buildCAStore(configuration.http.extraCAFile, "download");
  for (const auto& rule : configuration.http.connectTo) {
    connectTo_ = curl_slist_append(connectTo_, curl_support::connectToEntry(rule).c_str());
  }
  multi_ = curl_multi_init();
  // Idle connections kept for reuse: enough for a burst of pronunciations
  // (a word list loads a hundred at once) to find its connections again.
  curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, 128L);
  share_ = curl_share_init();
  curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  std::error_code ec;
  // A failure here is ignored; it resurfaces in begin() as a mkostemp error carrying its errno.
  std::filesystem::create_directories(tempDir_, ec);
  ::chmod(tempDir_.c_str(), 0700);
}

Core::~Core() {
  for (CURL* easy : idleEasy_) curl_easy_cleanup(easy);
  if (multi_) curl_multi_cleanup(multi_);
  if (share_) curl_share_cleanup(share_);
  curl_slist_free_all(connectTo_);
  if (caStore_) X509_STORE_free(caStore_);
}

// Called once, by the session constructor; the thread runs run() until shutdown() sets stopping_.
void Core::start() {
  worker_ = std::thread([this] {
    pthread_setname_np(pthread_self(), "lum-download");
    run();
  });
}

// Runs only once, guarded by stopping_. Order matters: flag and wake, join (the worker reports
// every task still pending or running as cancelled), free the handles and connections, then flush
// held reports, whether or not the application is in the background.
void Core::shutdown() {
  {
    MutexLock lock(mu_);
    if (stopping_) return;
    stopping_ = true;
    // Breaks run() out of curl_multi_poll at once instead of after its 1000 ms wait; done under
    // the lock, so multi_ is still live.
    curl_multi_wakeup(multi_);
  }
  if (worker_.joinable()) worker_.join();
  // The worker is gone: close the connections now, not when the last
  // queued block lets go of the core.
  for (CURL* easy : idleEasy_) curl_easy_cleanup(easy);
  idleEasy_.clear();
  curl_multi_cleanup(multi_);
  multi_ = nullptr;
  // Held events go out now: their owners wait for them.
  std::vector<Finished> held;
  {
    MutexLock lock(mu_);
    held.swap(held_);
    // Reports made after this point go straight to the delegate queue.
    inBackground_ = false;
  }
  for (auto& f : held) deliver(std::move(f));
}

// The worker is woken only when the list was empty, since an earlier wake-up is still pending
// otherwise. After shutdown the task is reported cancelled here, if nobody has claimed it.
void Core::submit(std::shared_ptr<TaskState> state) {
  {
    MutexLock lock(mu_);
    if (!stopping_) {
      const bool wake = pending_.empty();
      pending_.push_back(std::move(state));
      if (wake) curl_multi_wakeup(multi_);
      return;
    }
  }
  if (state->claim()) report({state, false, {}, {}, urlError(kURLErrorCancelled, state->request.url, "cancelled")});
}

// Ignored after shutdown starts: cancel() has already claimed and reported the task, and the
// worker's stop path drops its transfer.
void Core::requestCancel(const std::shared_ptr<TaskState>& state) {
  MutexLock lock(mu_);
  if (stopping_) return;
  cancels_.push_back(state);
  curl_multi_wakeup(multi_);
}

// Only background sessions hold, and a repeated state changes nothing. Entering the background
// just starts holding; leaving it delivers what was held, then queues
// didFinishEventsForBackgroundSession after those reports.
void Core::setBackground(bool inBackground) {
  std::vector<Finished> held;
  {
    MutexLock lock(mu_);
    if (!background_ || inBackground_ == inBackground) return;
    inBackground_ = inBackground;
    if (inBackground) return;
    held.swap(held_);
  }
  for (auto& f : held) deliver(std::move(f));
  auto self = shared_from_this();
  owner_.delegateQueue()->async([self] {
    if (auto delegate = self->owner_.delegate_.lock()) delegate->didFinishEventsForBackgroundSession(self->owner_);
  });
}

size_t Core::heldCount() const {
  MutexLock lock(mu_);
  return held_.size();
}

bool Core::isHolding() const {
  MutexLock lock(mu_);
  return inBackground_;
}

// Each pass takes the pending and cancel lists under the lock, drops cancelled transfers, stops if
// asked, starts the new tasks, lets libcurl move data, handles finished transfers and then waits
// in curl_multi_poll. Swapping with the cleared locals hands their capacity back and forth instead
// of reallocating.
void Core::run() {
  std::vector<std::shared_ptr<TaskState>> arrived, cancelled;
  for (;;) {
    bool stop = false;
    {
      MutexLock lock(mu_);
      arrived.swap(pending_);
      cancelled.swap(cancels_);
      stop = stopping_;
    }
    // A task absent from the map has not begun or has already ended; if it arrives in this pass,
    // begin() skips it because cancel() already claimed it.
    for (auto& state : cancelled) {
      auto it = transfers_.find(state->id);
      if (it == transfers_.end()) continue;
      curl_multi_remove_handle(multi_, it->second->easy);
      // No report here: cancel() made it.
      release(*it->second, true);
      transfers_.erase(it);
    }
    cancelled.clear();
    // On stop, every arrived or running task not already claimed is reported as cancelled, and
    // each file is removed.
    if (stop) {
      for (auto& state : arrived) {
        if (state->claim()) report({state, false, {}, {}, urlError(kURLErrorCancelled, state->request.url, "cancelled")});
      }
      for (auto& [id, transfer] : transfers_) {
        curl_multi_remove_handle(multi_, transfer->easy);
        if (transfer->state->claim())
          report({transfer->state, false, {}, {}, urlError(kURLErrorCancelled, transfer->request.url, "cancelled")});
        release(*transfer, true);
      }
      transfers_.clear();
      return;
    }
    for (auto& state : arrived) begin(std::move(state));
    arrived.clear();

    int running = 0;
    // Drives every transfer; onBody, onHeader and onProgress run inside this call, on this thread.
    curl_multi_perform(multi_, &running);
    int queued = 0;
    // finish() may put the same handle back into the multi handle for a redirect.
    while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
      if (message->msg == CURLMSG_DONE) finish(message->easy_handle, message->data.result);
    }
    // Waits up to 1000 ms, or less when a socket is ready or curl_multi_wakeup is called.
    curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
  }
}

void Core::begin(std::shared_ptr<TaskState> state) {
  if (state->completed.load(std::memory_order_acquire)) return;  // cancelled before it started
  // The Transfer enters the map before any check, so every refusal leaves through the same
  // release-and-erase path.
  auto transfer = std::make_unique<Transfer>();
  Transfer& t = *transfer;
  t.state = state;
  t.request = state->request;
  if (idleEasy_.empty()) {
    t.easy = curl_easy_init();
  } else {
    t.easy = idleEasy_.back();
    idleEasy_.pop_back();
    // A reused handle has its options cleared so nothing of the last task carries over.
    curl_easy_reset(t.easy);
  }
  std::string pattern = tempDir_ + "/download-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  // mkostemp fills in the XXXXXX of the writable copy and creates the file exclusively; O_CLOEXEC
  // keeps the descriptor from child processes. errno is saved at once, before later calls can
  // change it.
  t.fd = ::mkostemp(buffer.data(), O_CLOEXEC);
  const int fileError = t.fd >= 0 ? 0 : errno;
  if (t.fd >= 0) t.path = buffer.data();
  const uint64_t id = state->id;
  transfers_.emplace(id, std::move(transfer));
  std::optional<Error> refused;
  const std::string scheme = schemeOf(t.request.url);
  // Refusals are checked in this order: scheme, temporary file, then handle set-up.
  if (scheme != "http" && scheme != "https") {
    refused = urlError(scheme.empty() ? kURLErrorBadURL : kURLErrorUnsupportedURL, t.request.url,
                       scheme.empty() ? "bad URL" : "unsupported URL scheme " + scheme);
  } else if (t.fd < 0) {
    refused = urlError(kURLErrorCannotCreateFile, t.request.url,
                       "cannot create a temporary file in " + tempDir_ + ": " + std::strerror(fileError));
  } else if (!t.easy || !configureHop(t) || curl_multi_add_handle(multi_, t.easy) != CURLM_OK) {
    refused = urlError(kURLErrorUnknown, t.request.url, "cannot start the download");
  }
  if (refused) {
    // The claim fails if the task was cancelled meanwhile; the file is removed either way.
    if (state->claim()) report({state, false, {}, {}, std::move(refused)});
    release(t, true);
    transfers_.erase(id);
  }
}

// Used for the first hop and, after curl_easy_reset, for each redirect. Returns false only when
// libcurl refuses the URL or, after a redirect, the file cannot be emptied; the other options go
// unchecked.
bool Core::configureHop(Transfer& t) {
  CURL* e = t.easy;
  {
    MutexLock lock(t.state->mu);
    t.state->currentURL = t.request.url;
  }
  t.headerFields.clear();
  t.errorBuffer[0] = '\0';
  bool ok = curl_easy_setopt(e, CURLOPT_URL, t.request.url.c_str()) == CURLE_OK;
  // finish() reads this back to find the Transfer from the handle.
  curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.errorBuffer);
  curl_easy_setopt(e, CURLOPT_SHARE, share_);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are followed in finish() instead, so each target's scheme is checked and the
  // delegate can change or refuse it.
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  // No bundle or directory is loaded per connection; onSSLContext installs the prebuilt store.
  curl_easy_setopt(e, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &Core::onSSLContext);
  curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, this);
  if (connectTo_) curl_easy_setopt(e, CURLOPT_CONNECT_TO, connectTo_);
  // Rebuilt from the current hop's request, since a redirect's request may carry different resolve
  // entries.
  curl_slist_free_all(t.resolveList);
  t.resolveList = nullptr;
  for (const auto& entry : t.request.resolve) t.resolveList = curl_slist_append(t.resolveList, entry.c_str());
  curl_easy_setopt(e, CURLOPT_RESOLVE, t.resolveList);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Core::onBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Core::onHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &Core::onProgress);
  curl_easy_setopt(e, CURLOPT_XFERINFODATA, &t);
  // The timeout bounds connecting and stalling, not the whole transfer: 2500 ms means a 2500 ms
  // connect limit, and under 1 byte per second for ceil(2500 / 1000) = 3 seconds aborts. At least
  // 1 ms.
  const auto timeoutMs = std::max<int64_t>(
      1, std::chrono::duration_cast<std::chrono::milliseconds>(t.request.timeout.value_or(defaultTimeout_)).count());
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, static_cast<long>((timeoutMs + 999) / 1000));
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeoutMs));
  curl_slist* list = nullptr;
  for (const auto& [name, value] : t.request.headers) {
    if (!headerLineIsSafe(name, value)) {
      Log::line("download: dropped header field \"", name.substr(0, 64), "\": line breaks are not allowed");
      continue;
    }
    // An empty value is sent as "Name;", which libcurl turns into a header with no value.
    list = curl_slist_append(list, (value.empty() ? name + ";" : name + ": " + value).c_str());
  }
  // The previous hop's list is freed only once the handle has been reset, so libcurl holds no
  // pointer into it.
  curl_slist_free_all(t.headerList);
  t.headerList = list;
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, list);
  // Each hop starts the file afresh: a redirect's own body is not the download.
  if (t.fd >= 0 && t.redirects > 0) {
    // Emptied and rewound only after a redirect; the first hop's file is new and empty.
    ok = ::ftruncate(t.fd, 0) == 0 && ::lseek(t.fd, 0, SEEK_SET) == 0 && ok;
  }
  // Progress counters restart with each hop.
  t.state->received.store(0);
  t.state->expected.store(-1);
  return ok;
}

// Called once for each transfer libcurl reports as done. A transfer already claimed (cancelled) is
// just dropped.
void Core::finish(CURL* easy, CURLcode result) {
  Transfer* tp = nullptr;
  curl_easy_getinfo(easy, CURLINFO_PRIVATE, &tp);
  Transfer& t = *tp;
  curl_multi_remove_handle(multi_, easy);
  if (t.state->completed.load(std::memory_order_acquire)) {
    const uint64_t id = t.state->id;
    release(t, true);
    transfers_.erase(id);
    return;
  }
  if (result != CURLE_OK) {
    std::string description = curl_easy_strerror(result);
    if (t.errorBuffer[0]) description += std::string(": ") + std::string(trim(t.errorBuffer));
    // A failed file write replaces libcurl's text, since the network was not at fault.
    if (t.writeFailed) description = "cannot write the temporary file";
    Error error = urlError(mapCurlCode(result), t.request.url, description);
    error.userInfo["curlCode"] = static_cast<int>(result);
    end(t, {t.state, false, {}, {}, std::move(error)});
    return;
  }
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  HttpResponse response;
  response.statusCode = static_cast<int>(status);
  response.url = t.request.url;
  // Only the last response's headers are here, because onHeader clears the list at each status
  // line.
  response.headers = HttpHeaders(std::move(t.headerFields));
  t.headerFields.clear();
  const char* location = nullptr;
  // Location is read only for these redirect codes; any other status, 404 included, ends the task
  // as an answer.
  if (status == 301 || status == 302 || status == 303 || status == 307 || status == 308)
    curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &location);
  if (location && *location) {
    DownloadRequest next = t.request;
    next.url = location;
    const std::string scheme = schemeOf(next.url);
    if (scheme != "http" && scheme != "https") {
      end(t, {t.state, false, {}, {},
              urlError(kURLErrorUnsupportedURL, t.request.url, "refused a redirect to a " + scheme + " URL")});
      return;
    }
    // With maxRedirects_ 5, the sixth redirect ends the task with too many redirects.
    if (t.redirects >= maxRedirects_) {
      end(t, {t.state, false, {}, {}, urlError(kURLErrorHTTPTooManyRedirects, t.request.url, "too many redirects")});
      return;
    }
    std::optional<DownloadRequest> follow = next;
    if (auto delegate = owner_.delegate_.lock())
      follow = delegate->willPerformHTTPRedirection(owner_, DownloadTask(t.state), response, std::move(next));
    // A URL returned by the delegate passes the same scheme check.
    if (follow && schemeOf(follow->url) != "http" && schemeOf(follow->url) != "https") follow.reset();
    if (follow) {
      ++t.redirects;
      t.request = std::move(*follow);
      // The same handle and file carry on to the next hop; only the options are set anew.
      curl_easy_reset(easy);
      if (configureHop(t) && curl_multi_add_handle(multi_, easy) == CURLM_OK) return;
      end(t, {t.state, false, {}, {}, urlError(kURLErrorUnknown, t.request.url, "cannot follow the redirect")});
      return;
    }
  }
  // The last figures go out before the end.
  curl_off_t size = 0;
  curl_easy_getinfo(easy, CURLINFO_SIZE_DOWNLOAD_T, &size);
  // libcurl's final count replaces the last progress figure.
  t.state->received.store(size);
  queueProgress(t.state);
  end(t, {t.state, true, std::move(response), t.path, std::nullopt});
}

// The file is kept only for an answered task that wins the claim; deliver() removes it after the
// handler. A lost claim removes it here.
void Core::end(Transfer& t, Finished finished) {
  const uint64_t id = t.state->id;
  const bool keepFile = finished.answered;
  if (keepFile && t.fd >= 0) {
    ::close(t.fd);  // the owner reads it by name
    t.fd = -1;
  }
  if (t.state->claim()) {
    report(std::move(finished));
    release(t, !keepFile);
  } else {
    release(t, true);
  }
  transfers_.erase(id);
}

// Callers have already taken the handle out of the multi handle. Up to 128 handles are pooled for
// reuse and the rest cleaned up; each field is cleared, so a second call does nothing more.
void Core::release(Transfer& t, bool removeFile) {
  curl_slist_free_all(t.headerList);
  t.headerList = nullptr;
  curl_slist_free_all(t.resolveList);
  t.resolveList = nullptr;
  if (t.easy) {
    if (idleEasy_.size() < 128) {
      idleEasy_.push_back(t.easy);
    } else {
      curl_easy_cleanup(t.easy);
    }
  }
  t.easy = nullptr;
  if (t.fd >= 0) ::close(t.fd);
  t.fd = -1;
  if (removeFile && !t.path.empty()) ::unlink(t.path.c_str());
  t.path.clear();
}

// Held while inBackground_ is set, else delivered at once.
void Core::report(Finished finished) {
  {
    MutexLock lock(mu_);
    if (inBackground_) {
      held_.push_back(std::move(finished));
      return;
    }
  }
  deliver(std::move(finished));
}

// On the delegate queue: mark the task reported (stopping later progress), record the last hop's
// URL, then call the completion handler once or the delegate, and finally remove the file on the
// global queue. The file exists only while the handler runs, so a handler must move or copy it
// there.
void Core::deliver(Finished finished) {
  auto self = shared_from_this();
  auto f = std::make_shared<Finished>(std::move(finished));
  owner_.delegateQueue()->async([self, f] {
    f->state->reported = true;
    DownloadTask task(f->state);
    {
      MutexLock lock(f->state->mu);
      if (f->answered) f->state->currentURL = f->response.url;
    }
    if (f->state->completion) {
      DownloadCompletion done = std::move(f->state->completion);
      f->state->completion = nullptr;
      // A failure hands over an empty path.
      done(f->answered ? f->location : std::string(), f->response, f->error);
    } else if (auto delegate = self->owner_.delegate_.lock()) {
      if (f->answered) delegate->didFinishDownloading(self->owner_, task, f->response, f->location);
      // Called for every end; on success the error is empty.
      delegate->didCompleteWithError(self->owner_, task, f->error);
    }
    // Removing a file may wait on the disk; later tasks' reports need not.
    if (!f->location.empty()) {
      DispatchQueue::global()->async([location = std::move(f->location)] { ::unlink(location.c_str()); });
    }
  });
}

// At most one progress block per task is queued at a time; it reads the latest counters when it
// runs and skips repeats of the figure last shown.
void Core::queueProgress(const std::shared_ptr<TaskState>& state) {
  if (state->hasCompletion) return;  // completion-handler tasks report no progress
  if (state->progressQueued.exchange(true, std::memory_order_acq_rel)) return;
  auto self = shared_from_this();
  owner_.delegateQueue()->async([self, state] {
    // Cleared before reading, so progress arriving while this block runs queues another.
    state->progressQueued.store(false, std::memory_order_release);
    // Progress queued before the end runs before it on this serial queue.
    if (state->reported) return;
    const int64_t received = state->received.load();
    if (received == state->shownReceived) return;
    state->shownReceived = received;
    if (auto delegate = self->owner_.delegate_.lock())
      delegate->didWriteData(self->owner_, DownloadTask(state), received, state->expected.load());
  });
}

// Loops over partial writes and retries after EINTR. Any other failure returns 0, which differs
// from the byte count and so makes libcurl end the transfer.
size_t Core::onBody(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t length = size * count;
  size_t written = 0;
  while (written < length) {
    const ssize_t n = ::write(t.fd, data + written, length - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      t.writeFailed = true;
      return 0;  // libcurl ends the transfer with a write error
    }
    written += static_cast<size_t>(n);
  }
  return length;
}

// Called once per header line, status lines included. A status line ("HTTP/1.1 100 Continue", for
// example) clears the list, so only the final response's fields remain. "Content-Type:
// audio/mpeg\r\n" becomes ("Content-Type", "audio/mpeg"); lines with no colon or an empty name are
// skipped.
size_t Core::onHeader(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t length = size * count;
  std::string_view line(data, length);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.empty()) return length;
  if (line.starts_with("HTTP/")) {
    t.headerFields.clear();
    return length;
  }
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0) return length;
  t.headerFields.emplace_back(std::string(line.substr(0, colon)), std::string(trim(line.substr(colon + 1))));
  return length;
}

int Core::onProgress(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(user);
  // libcurl gives 0 when the size is unknown, stored as -1.
  t.state->expected.store(dltotal > 0 ? dltotal : -1);
  // Progress is queued only when the received count changed.
  if (t.state->received.exchange(dlnow) != dlnow) {
    if (auto owner = t.state->core.lock()) owner->queueProgress(t.state);
  }
  return 0;
}

// set1 takes its own reference to the store, so every connection shares the one the core owns and
// frees. Without a store the connection set-up fails with a CA error.
CURLcode Core::onSSLContext(CURL*, void* sslContext, void* user) {
  auto* core = static_cast<Core*>(user);
  if (!core->caStore_) return CURLE_SSL_CACERT_BADFILE;
  SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(sslContext), core->caStore_);
  return CURLE_OK;
}

}  // namespace download_detail

// ---------------------------------------------------------------------------

using download_detail::TaskState;

// 0 marks an empty handle; real ids start at 1.
uint64_t DownloadTask::taskIdentifier() const { return state_ ? state_->id : 0; }

std::string DownloadTask::taskDescription() const {
  if (!state_) return {};
  MutexLock lock(state_->mu);
  return state_->description;
}

void DownloadTask::setTaskDescription(std::string description) const {
  if (!state_) return;
  MutexLock lock(state_->mu);
  state_->description = std::move(description);
}

// The request is never changed after creation, so it is read without the lock.
std::string DownloadTask::originalRequestURL() const { return state_ ? state_->request.url : std::string(); }

std::string DownloadTask::currentRequestURL() const {
  if (!state_) return {};
  MutexLock lock(state_->mu);
  return state_->currentURL;
}

int64_t DownloadTask::countOfBytesReceived() const { return state_ ? state_->received.load() : 0; }
// -1 means unknown or an empty handle.
int64_t DownloadTask::countOfBytesExpectedToReceive() const { return state_ ? state_->expected.load() : -1; }

// Only the first call submits; when the session is gone nothing starts.
void DownloadTask::resume() const {
  if (!state_ || state_->resumed.exchange(true)) return;
  if (auto core = state_->core.lock()) core->submit(state_);
}

void DownloadTask::cancel() const {
  if (!state_) return;
  auto core = state_->core.lock();
  // A task that has already ended or been cancelled ignores the call.
  if (!state_->claim()) return;
  state_->cancelRequested.store(true);
  Error error = urlError(kURLErrorCancelled, state_->request.url, "cancelled");
  if (!core) return;
  // The worker drops the transfer and its file, while report() sends the cancelled error through
  // the same path as any other end.
  core->requestCancel(state_);
  // Reported like any other end, through the delegate queue.
  core->report({state_, false, {}, {}, std::move(error)});
}

// The core's worker starts here. A background session watches the lifecycle notifications:
// entering the background starts holding reports, and either return notification releases them.
// The observers capture a weak pointer, so they never keep the core alive.
DownloadSession::DownloadSession(DownloadSessionConfiguration configuration,
                                 std::weak_ptr<DownloadSessionDelegate> delegate,
                                 std::shared_ptr<DispatchQueue> delegateQueue)
    : configuration_(std::move(configuration)),
      delegate_(std::move(delegate)),
      delegateQueue_(delegateQueue ? std::move(delegateQueue)
                                   : DispatchQueue::create("com.lumio.download.session.delegate")),
      core_(std::make_shared<download_detail::Core>(*this, configuration_)) {
  core_->start();
  if (configuration_.background) {
    std::weak_ptr<download_detail::Core> weak = core_;
    auto& center = NotificationCenter::defaultCenter();
    lifecycle_[0] = ScopedObserver(center, kLumApplicationDidEnterBackgroundNotification, [weak](const Notification&) {
      if (auto core = weak.lock()) core->setBackground(true);
    });
    const auto back = [weak](const Notification&) {
      if (auto core = weak.lock()) core->setBackground(false);
    };
    lifecycle_[1] = ScopedObserver(center, kLumApplicationWillEnterForegroundNotification, back);
    lifecycle_[2] = ScopedObserver(center, kLumApplicationDidBecomeActiveNotification, back);
  }
}

DownloadSession::~DownloadSession() {
  // Observers go first so no setBackground call races the shutdown.
  for (auto& observer : lifecycle_) observer.reset();
  core_->shutdown();
  // What the shutdown reported must reach its owners while the session
  // still exists.
  delegateQueue_->sync([] {});
}

DownloadTask DownloadSession::downloadTask(DownloadRequest request) {
  return downloadTask(std::move(request), nullptr);
}

// The task does not start until resume(). hasCompletion is fixed here because the worker reads it
// while the delegate queue may be moving `completion` out.
DownloadTask DownloadSession::downloadTask(DownloadRequest request, DownloadCompletion completion) {
  auto state = std::make_shared<TaskState>();
  state->id = core_->nextIdentifier();
  state->core = core_;
  {
    MutexLock lock(state->mu);
    state->currentURL = request.url;
  }
  state->request = std::move(request);
  state->hasCompletion = static_cast<bool>(completion);
  state->completion = std::move(completion);
  return DownloadTask(std::move(state));
}

bool DownloadSession::isHoldingEvents() const { return core_->isHolding(); }
size_t DownloadSession::heldEventCount() const { return core_->heldCount(); }

}  // namespace lum
