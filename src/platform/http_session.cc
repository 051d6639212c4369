#include "lum/platform/http_session.h"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "lum/platform/lazy_shared.h"
#include "lum/platform/log.h"
#include "lum/platform/main_queue.h"
#include "lum/platform/mutex.h"
#include "lum/platform/url.h"
#include "platform/curl_support.h"

namespace lum {
namespace http_detail {

// What the caller and the worker share about one request. Whoever wins
// claim() (the worker finishing, cancel(), or shutdown) owns `completion`.
struct TaskState {
  uint64_t id = 0;
  std::shared_ptr<Queue> queue;
  std::string url;
  HttpCompletion completion;
  HttpProgressHandler uploadProgress;
  HttpProgressHandler downloadProgress;

  std::atomic<bool> claimed{false};
  std::atomic<bool> cancelled{false};

  // Latest progress, written by the worker; read by the queued progress block.
  std::atomic<int64_t> uploaded{0}, uploadTotal{-1}, downloaded{0}, downloadTotal{-1};
  std::atomic<int64_t> shownUploaded{-1}, shownUploadTotal{-2}, shownDownloaded{-1}, shownDownloadTotal{-2};
  std::atomic<bool> progressQueued{false};

  bool claim() { return !claimed.exchange(true, std::memory_order_acq_rel); }

  // Only the claimant calls these. The block runs the completion.
  Block completionBlock(HttpResponse response, OptionalError error) {
    HttpCompletion done = std::move(completion);
    completion = nullptr;
    if (!done) return nullptr;
    return [done = std::move(done), response = std::move(response), error = std::move(error)]() mutable {
      done(std::move(response), std::move(error));
    };
  }
  void deliver(HttpResponse response, OptionalError error) {
    if (Block block = completionBlock(std::move(response), std::move(error))) queue->async(std::move(block));
  }

  void cancelWithError() {
    cancelled.store(true, std::memory_order_release);
    deliver({}, urlError(kURLErrorCancelled, url, "cancelled"));
  }
};

namespace {

constexpr size_t kMaxIdleEasyHandles = 64;
// Idle connections kept for reuse. libcurl's own default (four per transfer
// in progress) shrinks as a burst of requests winds down and then closes
// connections the next burst needs.
constexpr long kConnectionCacheSize = 64;
// Connections open to one host at a time (as many as the event client runs
// uploads at once); further requests to that host wait
// in the session's queue for a free one. A burst of a thousand requests then
// costs a handful of TLS handshakes instead of a thousand sockets the server
// would have to accept at once (and may refuse or starve).
constexpr long kMaxConnectionsPerHost = 16;
constexpr curl_off_t kMaxBodyReserve = 64 * 1024 * 1024;

std::string lowercase(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::string uppercase(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

struct URLParts {
  std::string scheme;
  std::string host;  // lower case, without a trailing dot
};

std::optional<URLParts> splitURL(const std::string& url) {
  CURLU* handle = curl_url();
  if (!handle) return std::nullopt;
  std::optional<URLParts> parts;
  char* scheme = nullptr;
  char* host = nullptr;
  if (curl_url_set(handle, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(handle, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      curl_url_get(handle, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
    parts = URLParts{lowercase(scheme), lowercase(host)};
    if (!parts->host.empty() && parts->host.back() == '.') parts->host.pop_back();
  }
  curl_free(scheme);
  curl_free(host);
  curl_url_cleanup(handle);
  return parts;
}

bool isRedirectStatus(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool headerLineIsSafe(const std::string& name, const std::string& value) {
  if (name.empty()) return false;
  for (char c : name) {
    if (c == ':' || c == '\r' || c == '\n' || c == '\0' || c == ' ' || c == '\t') return false;
  }
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos;
}

// An HTTP token: what a method name may hold (it goes on the request line).
bool isToken(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

int64_t mapCurlCode(CURLcode code, CURL* easy) {
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
      return kURLErrorUnsupportedURL;
    case CURLE_URL_MALFORMAT:
      return kURLErrorBadURL;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
      return kURLErrorCannotFindHost;
    case CURLE_COULDNT_CONNECT: {
      long osError = 0;
      curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &osError);
      if (osError == ENETUNREACH || osError == ENETDOWN) return kURLErrorNotConnectedToInternet;
      return kURLErrorCannotConnectToHost;
    }
    case CURLE_OPERATION_TIMEDOUT:
      return kURLErrorTimedOut;
    case CURLE_WEIRD_SERVER_REPLY:
      return kURLErrorCannotParseResponse;
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_SSL_SHUTDOWN_FAILED:
      return kURLErrorNetworkConnectionLost;
    case CURLE_TOO_MANY_REDIRECTS:
      return kURLErrorHTTPTooManyRedirects;
    case CURLE_BAD_CONTENT_ENCODING:
      return kURLErrorCannotDecodeContentData;
    case CURLE_FILESIZE_EXCEEDED:
      return kURLErrorDataLengthExceedsMaximum;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return kURLErrorServerCertificateUntrusted;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_USE_SSL_FAILED:
      return kURLErrorSecureConnectionFailed;
    case CURLE_ABORTED_BY_CALLBACK:
      return kURLErrorCancelled;
    default:
      return kURLErrorUnknown;
  }
}

Error transportError(CURLcode code, CURL* easy, const std::string& url, const char* detail) {
  std::string description = curl_easy_strerror(code);
  if (detail && *detail) description += std::string(": ") + std::string(trim(detail));
  Error error = urlError(mapCurlCode(code, easy), url, description);
  error.userInfo["curlCode"] = static_cast<int>(code);
  return error;
}

}  // namespace

class SessionCore {
 public:
  explicit SessionCore(const HttpSessionConfig& config);
  ~SessionCore();
  SessionCore(const SessionCore&) = delete;
  SessionCore& operator=(const SessionCore&) = delete;

  void start();
  void shutdown();
  void submit(std::shared_ptr<TaskState> state, HttpRequest request);
  void requestCancel(uint64_t id);
  void releaseOnWorker(std::shared_ptr<const void> garbage);
  uint64_t nextIdentifier() { return nextId_.fetch_add(1, std::memory_order_relaxed); }

 private:
  struct Transfer {
    std::shared_ptr<TaskState> state;
    HttpRequest request;
    std::string originalHost;
    std::string host;
    int redirects = 0;
    bool retriedOnFreshConnection = false;
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    // The request's own connect-to entry ahead of the session's rules; null
    // when the request names no address.
    curl_slist* connectToList = nullptr;
    HttpResponse response;
    std::vector<HttpHeaders::Field> headerFields;  // of the current hop, as they arrive
    bool bodyReserved = false;
    char errorBuffer[CURL_ERROR_SIZE] = {};
  };
  struct Pending {
    std::shared_ptr<TaskState> state;
    HttpRequest request;
    std::string host;
  };

  void run();
  // Interrupts the worker's poll; callable from any thread, never with mu_ held.
  void wakeWorker() LUM_EXCLUDES(mu_);
  // Completions finished during one pass of the worker loop go out together,
  // one block per queue, so a burst of answers wakes the main thread once.
  void post(TaskState& state, HttpResponse response, OptionalError error);
  void flushOutbox();
  void start(Pending pending);
  bool configureHop(Transfer& transfer, std::string host);
  // The connect-to list of a request that names its own address: that entry
  // first (libcurl uses the first entry that matches), then the session's.
  curl_slist* requestConnectTo(const HttpRequest& request, const std::string& host) const;
  void finish(CURL* easy, CURLcode result);
  void drop(uint64_t id);
  void release(Transfer& transfer);
  static void syncProgress(Transfer& transfer, bool final);
  bool inCookieDomain(const std::string& host) const;
  CURL* takeEasy();

  static size_t onBody(char* data, size_t size, size_t count, void* user);
  static size_t onHeader(char* data, size_t size, size_t count, void* user);
  static int onProgress(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow);
  static CURLcode onSSLContext(CURL* easy, void* sslContext, void* user);

  const std::string cookieDomain_;  // lower case, without the leading dot
  const std::shared_ptr<CookieJar> jar_;
  const Duration defaultTimeout_;
  const int maxRedirects_;
  const int pollTimeoutMs_;
  X509_STORE* caStore_ = nullptr;
  curl_slist* connectTo_ = nullptr;
  CURLM* multi_ = nullptr;
  CURLSH* share_ = nullptr;
  std::atomic<uint64_t> nextId_{1};

  Mutex mu_;
  std::vector<Pending> pending_ LUM_GUARDED_BY(mu_);
  std::vector<uint64_t> cancels_ LUM_GUARDED_BY(mu_);
  std::vector<std::shared_ptr<const void>> garbage_ LUM_GUARDED_BY(mu_);
  bool stopping_ LUM_GUARDED_BY(mu_) = false;
  std::thread worker_;

  // Worker thread only.
  std::unordered_map<uint64_t, std::unique_ptr<Transfer>> transfers_;
  // Transfers finished in the current pass, freed after flushOutbox().
  std::vector<std::unique_ptr<Transfer>> retired_;
  std::vector<CURL*> idleEasy_;
  std::vector<std::pair<std::shared_ptr<Queue>, Block>> outbox_;
};

SessionCore::SessionCore(const HttpSessionConfig& config)
    : cookieDomain_([&] {
        std::string domain = lowercase(config.cookieDomain);
        while (!domain.empty() && domain.front() == '.') domain.erase(0, 1);
        return domain;
      }()),
      jar_(config.cookieJar),
      defaultTimeout_(config.timeout),
      maxRedirects_(config.maxRedirects),
      pollTimeoutMs_(static_cast<int>(
          std::clamp<int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(config.pollTimeout).count(), 1,
                              std::numeric_limits<int>::max()))) {
  curl_support::ensureGlobalInit();
  caStore_ = curl_support::buildCAStore(config.extraCAFile, "http");
  for (const auto& rule : config.connectTo) {
    connectTo_ = curl_slist_append(connectTo_, curl_support::connectToEntry(rule).c_str());
  }
  multi_ = curl_multi_init();
  curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, kConnectionCacheSize);
  curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, kMaxConnectionsPerHost);
  share_ = curl_share_init();
  // Only the worker thread touches the easy handles, so the share needs no lock.
  curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
}

SessionCore::~SessionCore() {
  for (CURL* easy : idleEasy_) curl_easy_cleanup(easy);
  if (multi_) curl_multi_cleanup(multi_);
  if (share_) curl_share_cleanup(share_);
  curl_slist_free_all(connectTo_);
  if (caStore_) X509_STORE_free(caStore_);
}

void SessionCore::start() {
  worker_ = std::thread([this] {
    pthread_setname_np(pthread_self(), "lum-http");
    run();
  });
}

void SessionCore::shutdown() {
  {
    MutexLock lock(mu_);
    if (stopping_) return;
    stopping_ = true;
    curl_multi_wakeup(multi_);
  }
  if (worker_.joinable()) worker_.join();
}

void SessionCore::submit(std::shared_ptr<TaskState> state, HttpRequest request) {
  auto parts = splitURL(request.url);
  std::optional<Error> refused;
  if (!parts) {
    refused = urlError(kURLErrorBadURL, request.url, "bad URL");
  } else if (parts->scheme != "http" && parts->scheme != "https") {
    refused = urlError(kURLErrorUnsupportedURL, request.url, "unsupported URL scheme " + parts->scheme);
  } else if (!isToken(request.method)) {
    refused = urlError(kURLErrorUnknown, request.url, "invalid HTTP method");
  }
  if (refused) {
    if (state->claim()) state->deliver({}, std::move(refused));
    return;
  }
  bool queued = false;
  bool wake = false;
  {
    MutexLock lock(mu_);
    if (!stopping_) {
      // Only the request that finds the queue empty wakes the worker; later
      // ones ride on that wake-up.
      wake = pending_.empty();
      pending_.push_back({std::move(state), std::move(request), std::move(parts->host)});
      queued = true;
    }
  }
  // Woken after the lock is released: a worker woken while the caller still
  // held it would only block on it and need a second wake-up. The wake-up
  // persists until the worker's poll consumes it, so none is lost in between,
  // and the caller's reference keeps the multi handle alive.
  if (wake) wakeWorker();
  if (queued) return;
  if (state->claim()) state->cancelWithError();
}

void SessionCore::requestCancel(uint64_t id) {
  {
    MutexLock lock(mu_);
    if (stopping_) return;
    cancels_.push_back(id);
  }
  wakeWorker();
}

void SessionCore::releaseOnWorker(std::shared_ptr<const void> garbage) {
  // Enough to wake the worker for: a burst's worth of answers.
  constexpr size_t kGarbageWakeCount = 64;
  bool wake = false;
  {
    MutexLock lock(mu_);
    if (stopping_) return;  // dropped here, after the lock
    garbage_.push_back(std::move(garbage));
    wake = garbage_.size() == kGarbageWakeCount;
  }
  if (wake) wakeWorker();
}

void SessionCore::wakeWorker() { curl_multi_wakeup(multi_); }

void SessionCore::run() {
  std::vector<Pending> arrived;
  std::vector<uint64_t> cancelled;
  std::vector<std::shared_ptr<const void>> garbage;
  for (;;) {
    bool stop = false;
    {
      MutexLock lock(mu_);
      arrived.swap(pending_);
      cancelled.swap(cancels_);
      garbage.swap(garbage_);
      stop = stopping_;
    }
    for (uint64_t id : cancelled) drop(id);
    cancelled.clear();
    if (stop) {
      for (auto& p : arrived) {
        if (p.state->claim()) p.state->cancelWithError();
      }
      std::vector<uint64_t> ids;
      for (auto& [id, transfer] : transfers_) ids.push_back(id);
      for (uint64_t id : ids) {
        auto& state = transfers_.at(id)->state;
        if (state->claim()) state->cancelWithError();
        drop(id);
      }
      return;
    }
    for (auto& p : arrived) start(std::move(p));
    arrived.clear();

    int running = 0;
    curl_multi_perform(multi_, &running);
    int queued = 0;
    bool finished = false;
    while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
      if (message->msg != CURLMSG_DONE) continue;
      finish(message->easy_handle, message->data.result);
      finished = true;
    }
    flushOutbox();
    retired_.clear();
    // Dropped once the requests that came with it are on their way, while
    // the server works on them.
    garbage.clear();
    // A finished transfer frees its connection for a transfer libcurl holds
    // back at the per-host cap. Going round again at once hands it over;
    // polling first could leave the held-back transfers idle until the poll
    // times out (a whole pollTimeout, seen at the end of bursts past the cap).
    if (finished && running > 0) continue;
    curl_multi_poll(multi_, nullptr, 0, pollTimeoutMs_, nullptr);
  }
}

void SessionCore::post(TaskState& state, HttpResponse response, OptionalError error) {
  if (Block block = state.completionBlock(std::move(response), std::move(error)))
    outbox_.emplace_back(state.queue, std::move(block));
}

void SessionCore::flushOutbox() {
  if (outbox_.empty()) return;
  if (outbox_.size() == 1) {
    outbox_.front().first->async(std::move(outbox_.front().second));
    outbox_.clear();
    return;
  }
  // Group by queue, keeping the finishing order within each queue.
  std::vector<std::pair<std::shared_ptr<Queue>, Block>> items;
  items.swap(outbox_);
  while (!items.empty()) {
    std::shared_ptr<Queue> queue = items.front().first;
    auto batch = std::make_shared<std::vector<Block>>();
    std::vector<std::pair<std::shared_ptr<Queue>, Block>> rest;
    for (auto& [q, block] : items) {
      if (q == queue) {
        batch->push_back(std::move(block));
      } else {
        rest.emplace_back(std::move(q), std::move(block));
      }
    }
    queue->async([batch] {
      for (auto& block : *batch) {
        block();
        block = nullptr;  // release what the completion captured before the next one runs
      }
    });
    items.swap(rest);
  }
}

CURL* SessionCore::takeEasy() {
  if (idleEasy_.empty()) return curl_easy_init();
  CURL* easy = idleEasy_.back();
  idleEasy_.pop_back();
  curl_easy_reset(easy);
  return easy;
}

void SessionCore::start(Pending pending) {
  if (pending.state->claimed.load(std::memory_order_acquire)) return;  // cancelled before it started
  auto transfer = std::make_unique<Transfer>();
  transfer->state = std::move(pending.state);
  transfer->request = std::move(pending.request);
  transfer->originalHost = pending.host;
  transfer->easy = takeEasy();
  const uint64_t id = transfer->state->id;
  Transfer& t = *transfer;
  transfers_.emplace(id, std::move(transfer));
  if (t.request.connectAddress) t.connectToList = requestConnectTo(t.request, t.originalHost);
  if (!t.easy || !configureHop(t, std::move(pending.host)) || curl_multi_add_handle(multi_, t.easy) != CURLM_OK) {
    if (t.state->claim()) post(*t.state, {}, urlError(kURLErrorUnknown, t.request.url, "cannot start the request"));
    release(t);
    transfers_.erase(id);
  }
}

bool SessionCore::inCookieDomain(const std::string& host) const {
  if (cookieDomain_.empty()) return false;
  if (host == cookieDomain_) return true;
  return host.size() > cookieDomain_.size() && host.ends_with(cookieDomain_) &&
         host[host.size() - cookieDomain_.size() - 1] == '.';
}

curl_slist* SessionCore::requestConnectTo(const HttpRequest& request, const std::string& host) const {
  std::string address = *request.connectAddress;
  if (address.size() > 2 && address.front() == '[' && address.back() == ']') address = address.substr(1, address.size() - 2);
  if (host.empty() || !isIPAddress(address)) {
    Log::line("http: ignored the connect address of a request: not an IP literal");
    return nullptr;
  }
  const std::string target = address.find(':') != std::string::npos ? "[" + address + "]" : address;
  // "host::address:": any port of that host, to the same port at the address.
  curl_slist* list = curl_slist_append(nullptr, (host + "::" + target + ":").c_str());
  for (const curl_slist* rule = connectTo_; rule && list; rule = rule->next) {
    curl_slist* longer = curl_slist_append(list, rule->data);
    if (!longer) {
      curl_slist_free_all(list);
      return nullptr;
    }
    list = longer;
  }
  return list;
}

bool SessionCore::configureHop(Transfer& t, std::string host) {
  CURL* e = t.easy;
  HttpRequest& r = t.request;
  t.host = std::move(host);
  t.response = HttpResponse{};
  t.headerFields.clear();
  t.bodyReserved = false;
  t.errorBuffer[0] = '\0';

  bool ok = curl_easy_setopt(e, CURLOPT_URL, r.url.c_str()) == CURLE_OK;
  curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.errorBuffer);
  curl_easy_setopt(e, CURLOPT_SHARE, share_);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  // libcurl loads no CA file of its own; onSSLContext installs the
  // session's store, so verification runs against exactly those CAs.
  curl_easy_setopt(e, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &SessionCore::onSSLContext);
  curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, this);
  if (curl_slist* rules = t.connectToList ? t.connectToList : connectTo_) curl_easy_setopt(e, CURLOPT_CONNECT_TO, rules);
  curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &SessionCore::onBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &SessionCore::onHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);

  // "Without progress" rather than a deadline for the whole exchange: a
  // large download that keeps moving never times out.
  const Duration timeout = r.timeout.value_or(defaultTimeout_);
  const auto timeoutMs = std::max<int64_t>(1, std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count());
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, static_cast<long>((timeoutMs + 999) / 1000));
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeoutMs));

  const std::string& method = r.method;
  const bool hasBody = !r.body.empty();
  if (method == "GET" && !hasBody) {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  } else if (method == "HEAD") {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else if (hasBody || method == "POST" || method == "PUT" || method == "PATCH") {
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, r.body.data());
    if (method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
  } else {
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
  }

  const bool toService = inCookieDomain(t.host);
  const bool sameHost = t.host == t.originalHost;
  std::string cookie;
  bool hasContentType = false;
  bool hasExpect = false;
  curl_slist* list = nullptr;
  for (const auto& field : r.headers) {
    // Plain references, not a structured binding: the lambda below captures
    // `name`, which clang accepts for bindings only from version 16.
    const auto& name = field.first;
    const auto& value = field.second;
    if (!headerLineIsSafe(name, value)) {
      Log::line("http: dropped header field \"", name.substr(0, 64), "\": line breaks are not allowed");
      continue;
    }
    if (!toService && std::any_of(r.serviceOnlyHeaders.begin(), r.serviceOnlyHeaders.end(),
                                  [&](const std::string& n) { return HttpHeaders::namesEqual(n, name); }))
      continue;
    const bool isCookie = HttpHeaders::namesEqual(name, "Cookie");
    if (!sameHost && (isCookie || HttpHeaders::namesEqual(name, "Authorization"))) continue;
    if (isCookie) {
      if (!cookie.empty()) cookie += "; ";
      cookie += value;
      continue;
    }
    // libcurl computes the length from the body it sends.
    if (HttpHeaders::namesEqual(name, "Content-Length")) continue;
    hasContentType = hasContentType || HttpHeaders::namesEqual(name, "Content-Type");
    hasExpect = hasExpect || HttpHeaders::namesEqual(name, "Expect");
    // "Name;" is libcurl's way of sending a field with an empty value.
    const std::string line = value.empty() ? name + ";" : name + ": " + value;
    list = curl_slist_append(list, line.c_str());
  }
  if (toService && jar_) {
    const std::string fromJar = jar_->cookieHeaderForURL(r.url);
    if (!fromJar.empty()) cookie = cookie.empty() ? fromJar : cookie + "; " + fromJar;
  }
  if (!cookie.empty() && headerLineIsSafe("Cookie", cookie)) list = curl_slist_append(list, ("Cookie: " + cookie).c_str());
  // No 100-continue round trip before a body.
  if (!hasExpect) list = curl_slist_append(list, "Expect:");
  // Send the caller's Content-Type or none, never libcurl's form default.
  if (hasBody && !hasContentType) list = curl_slist_append(list, "Content-Type:");
  t.headerList = list;
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, list);

  if (t.state->uploadProgress || t.state->downloadProgress) {
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &SessionCore::onProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &t);
  } else {
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 1L);
  }
  return ok;
}

void SessionCore::release(Transfer& t) {
  curl_slist_free_all(t.headerList);
  t.headerList = nullptr;
  curl_slist_free_all(t.connectToList);
  t.connectToList = nullptr;
  if (t.easy) {
    if (idleEasy_.size() < kMaxIdleEasyHandles) {
      idleEasy_.push_back(t.easy);
    } else {
      curl_easy_cleanup(t.easy);
    }
    t.easy = nullptr;
  }
}

void SessionCore::drop(uint64_t id) {
  auto it = transfers_.find(id);
  if (it == transfers_.end()) return;
  curl_multi_remove_handle(multi_, it->second->easy);
  release(*it->second);
  transfers_.erase(it);
}

void SessionCore::finish(CURL* easy, CURLcode result) {
  Transfer* tp = nullptr;
  curl_easy_getinfo(easy, CURLINFO_PRIVATE, &tp);
  Transfer& t = *tp;
  const uint64_t id = t.state->id;
  curl_multi_remove_handle(multi_, easy);
  curl_slist_free_all(t.headerList);
  t.headerList = nullptr;

  std::optional<Error> error;
  if (t.state->claimed.load(std::memory_order_acquire)) {
    // Cancelled while finishing; the completion has gone already.
  } else if (result != CURLE_OK) {
    // The server may close a kept-alive connection just as a request goes
    // out on it. A request that can safely be sent twice, and of which no
    // answer arrived, goes out once more on a fresh connection.
    long newConnections = 1;
    curl_easy_getinfo(easy, CURLINFO_NUM_CONNECTS, &newConnections);
    const std::string& m = t.request.method;
    const bool idempotent = m == "GET" || m == "HEAD" || m == "OPTIONS";
    const bool staleConnection =
        (result == CURLE_SEND_ERROR || result == CURLE_RECV_ERROR || result == CURLE_GOT_NOTHING) &&
        newConnections == 0 && t.headerFields.empty() && t.response.body.empty();
    if (idempotent && staleConnection && !t.retriedOnFreshConnection) {
      t.retriedOnFreshConnection = true;
      curl_easy_reset(easy);
      if (configureHop(t, t.host) && curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L) == CURLE_OK &&
          curl_multi_add_handle(multi_, easy) == CURLM_OK) {
        return;
      }
    }
    error = transportError(result, easy, t.request.url, t.errorBuffer);
  } else {
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    t.response.statusCode = static_cast<int>(status);
    t.response.url = t.request.url;
    t.response.headers = HttpHeaders(std::move(t.headerFields));
    t.headerFields.clear();
    if (jar_) {
      auto setCookies = t.response.headers.values("Set-Cookie");
      if (!setCookies.empty()) jar_->setCookiesFromHeaders(setCookies, t.request.url);
    }
    const char* location = nullptr;
    if (isRedirectStatus(status)) curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &location);
    if (location && *location) {
      if (t.redirects >= maxRedirects_) {
        error = urlError(kURLErrorHTTPTooManyRedirects, t.request.url, "too many redirects");
      } else {
        ++t.redirects;
        std::string next = location;  // owned by the easy handle until it is reset
        HttpRequest& r = t.request;
        const bool toGet = ((status == 301 || status == 302) && r.method == "POST") ||
                           (status == 303 && r.method != "GET" && r.method != "HEAD");
        if (toGet) {
          r.method = "GET";
          r.body.clear();
          r.headers.remove("Content-Type");
          r.headers.remove("Content-Length");
        }
        r.url = std::move(next);
        curl_easy_reset(easy);
        if (configureHop(t, splitURL(r.url).value_or(URLParts{}).host) && curl_multi_add_handle(multi_, easy) == CURLM_OK) return;
        error = urlError(kURLErrorUnknown, t.request.url, "cannot follow the redirect");
      }
    }
  }

  if (t.state->claim()) {
    HttpResponse response;
    if (!error) {
      syncProgress(t, true);
      if (t.request.failOnErrorStatus) error = badServerResponseError(t.response);
      response = std::move(t.response);
    }
    if (t.request.finishOnWorker) t.request.finishOnWorker(response, error);
    post(*t.state, std::move(response), std::move(error));
  }
  release(t);
  // Freed once the completions have gone out: the caller's thread need not
  // wait for this transfer's request and buffers to be released.
  auto it = transfers_.find(id);
  retired_.push_back(std::move(it->second));
  transfers_.erase(it);
}

size_t SessionCore::onBody(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t length = size * count;
  if (!t.bodyReserved) {
    t.bodyReserved = true;
    curl_off_t expected = -1;
    curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected);
    if (expected > 0 && expected <= kMaxBodyReserve) t.response.body.reserve(static_cast<size_t>(expected));
  }
  t.response.body.append(data, length);
  return length;
}

size_t SessionCore::onHeader(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t length = size * count;
  std::string_view line(data, length);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.empty()) return length;
  // A status line starts a new response (after "100 Continue", for example).
  if (line.starts_with("HTTP/")) {
    t.headerFields.clear();
    return length;
  }
  if (line.front() == ' ' || line.front() == '\t') {
    // Obsolete line folding: the line continues the previous field.
    if (!t.headerFields.empty()) {
      t.headerFields.back().second += ' ';
      t.headerFields.back().second += trim(line);
    }
    return length;
  }
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0) return length;
  t.headerFields.emplace_back(std::string(line.substr(0, colon)), std::string(trim(line.substr(colon + 1))));
  return length;
}

int SessionCore::onProgress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
  auto& t = *static_cast<Transfer*>(user);
  TaskState& s = *t.state;
  curl_off_t expected = -1;
  curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected);
  s.uploaded.store(ulnow, std::memory_order_relaxed);
  s.uploadTotal.store(t.request.body.empty() ? -1 : static_cast<int64_t>(t.request.body.size()),
                      std::memory_order_relaxed);
  s.downloaded.store(dlnow, std::memory_order_relaxed);
  s.downloadTotal.store(expected, std::memory_order_relaxed);
  syncProgress(t, false);
  return 0;
}

// Queues one progress block unless one is waiting already; that block reads
// the latest figures when it runs.
void SessionCore::syncProgress(Transfer& t, bool final) {
  auto& state = t.state;
  if (!state->uploadProgress && !state->downloadProgress) return;
  if (final) {
    const auto body = static_cast<int64_t>(t.request.body.size());
    if (body > 0) {
      state->uploaded.store(body);
      state->uploadTotal.store(body);
    }
    const auto received = static_cast<int64_t>(t.response.body.size());
    state->downloaded.store(received);
    state->downloadTotal.store(received);
  }
  const bool uploadChanged = state->uploadProgress && state->uploadTotal.load() > 0 &&
                             (state->uploaded.load() != state->shownUploaded.load() ||
                              state->uploadTotal.load() != state->shownUploadTotal.load());
  const bool downloadChanged = state->downloadProgress && (state->downloaded.load() != state->shownDownloaded.load() ||
                                                           state->downloadTotal.load() != state->shownDownloadTotal.load());
  if (!uploadChanged && !downloadChanged) return;
  if (state->progressQueued.exchange(true, std::memory_order_acq_rel)) return;
  state->queue->async([state] {
    state->progressQueued.store(false, std::memory_order_release);
    if (state->cancelled.load(std::memory_order_acquire)) return;
    const int64_t up = state->uploaded.load(), upTotal = state->uploadTotal.load();
    const int64_t down = state->downloaded.load(), downTotal = state->downloadTotal.load();
    if (state->uploadProgress && upTotal > 0 &&
        (state->shownUploaded.exchange(up) != up || state->shownUploadTotal.exchange(upTotal) != upTotal)) {
      state->uploadProgress(up, upTotal);
    }
    if (state->downloadProgress &&
        (state->shownDownloaded.exchange(down) != down || state->shownDownloadTotal.exchange(downTotal) != downTotal)) {
      state->downloadProgress(down, downTotal);
    }
  });
}

CURLcode SessionCore::onSSLContext(CURL*, void* sslContext, void* user) {
  auto* core = static_cast<SessionCore*>(user);
  // Without a store nothing verifies, and the handshake fails: never a
  // connection that skips verification.
  if (!core->caStore_) return CURLE_SSL_CACERT_BADFILE;
  SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(sslContext), core->caStore_);
  return CURLE_OK;
}

}  // namespace http_detail

// ---------------------------------------------------------------------------

void HttpTask::cancel() const {
  if (!state_) return;
  if (!state_->claim()) return;
  state_->cancelWithError();
  if (auto core = core_.lock()) core->requestCancel(state_->id);
}

uint64_t HttpTask::identifier() const { return state_ ? state_->id : 0; }

HttpSession::HttpSession(HttpSessionConfig config)
    : config_(std::move(config)), core_(std::make_shared<http_detail::SessionCore>(config_)) {
  core_->start();
}

HttpSession::~HttpSession() { core_->shutdown(); }

void HttpSession::releaseOnWorker(std::shared_ptr<const void> garbage) { core_->releaseOnWorker(std::move(garbage)); }

HttpTask HttpSession::send(HttpRequest request, HttpCompletion completion) {
  auto state = std::make_shared<http_detail::TaskState>();
  state->id = core_->nextIdentifier();
  state->queue = request.completionQueue ? request.completionQueue
                 : config_.completionQueue ? config_.completionQueue
                                           : std::static_pointer_cast<Queue>(MainQueue::shared());
  state->url = request.url;
  state->completion = std::move(completion);
  state->uploadProgress = std::move(request.uploadProgress);
  state->downloadProgress = std::move(request.downloadProgress);
  request.method = http_detail::uppercase(std::move(request.method));
  HttpTask task(state, core_);
  core_->submit(std::move(state), std::move(request));
  return task;
}

namespace {

LazyShared<HttpSession>& sharedSession() {
  static auto* shared = new LazyShared<HttpSession>(
      [] { return std::make_shared<HttpSession>(HttpSessionConfig::fromSettings(*Settings::shared())); });
  return *shared;
}

}  // namespace

std::shared_ptr<HttpSession> HttpSession::shared() { return sharedSession().get(); }

// A replaced session shuts down outside the lock, if nobody else holds it.
void HttpSession::installShared(std::shared_ptr<HttpSession> session) { sharedSession().set(std::move(session)); }

}  // namespace lum
