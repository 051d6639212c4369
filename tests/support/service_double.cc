#include "support/service_double.h"

#include <httplib.h>

#include <stdexcept>

#include "listen_backlog.h"
#include "lum/platform/url.h"
#include "support/test_tls.h"

namespace lum::test {
namespace {

// Several connections handled at once (64 concurrent requests in the tests),
// each kept alive for reuse.
constexpr size_t kServerThreads = 80;

}  // namespace

Pairs decodeForm(const std::string& text) { return decodeFormURLEncoded(text); }

namespace {
// Returns the first pair with that name, so a repeated name yields its earliest value.
std::optional<std::string> findPair(const Pairs& pairs, const std::string& name) {
  for (const auto& [k, v] : pairs) {
    if (k == name) return v;
  }
  return std::nullopt;
}
}  // namespace

std::optional<std::string> RecordedRequest::queryParam(const std::string& name) const {
  return findPair(queryParams, name);
}

std::optional<std::string> RecordedRequest::formField(const std::string& name) const {
  return findPair(formFields, name);
}

// The pointer points into `parts` and is valid only while this request is alive and `parts` is
// unchanged.
const RecordedPart* RecordedRequest::part(const std::string& name) const {
  for (const auto& p : parts) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

// Defined here so that the header only forward-declares it and does not need to include httplib.
struct ServiceDouble::Server {
  explicit Server(const char* cert, const char* key) : https(cert, key) {}
  httplib::SSLServer https;
};

ServiceDouble::ServiceDouble(Certificate certificate) {
  const auto& certs = testCertificates();
  const bool trusted = certificate == Certificate::Trusted;
  server_ = std::make_unique<Server>(trusted ? certs.serverCertFile.c_str() : certs.untrustedServerCertFile.c_str(),
                                     trusted ? certs.serverKeyFile.c_str() : certs.untrustedServerKeyFile.c_str());
  auto& https = server_->https;
  // is_valid() is false when the SSL context could not be set up from the certificate and key
  // files.
  if (!https.is_valid()) throw std::runtime_error("service double: TLS server setup failed");
  https.new_task_queue = [] { return new httplib::ThreadPool(kServerThreads); };
  // A high reuse limit keeps clients on one connection, which connectionCount() counts by remote
  // port.
  https.set_keep_alive_max_count(100000);
  https.set_keep_alive_timeout(5);
  https.set_tcp_nodelay(true);  // else Nagle holds back the body behind the headers

  auto handle = [this](const httplib::Request& req, httplib::Response& res) {
    RecordedRequest r;
    r.method = req.method;
    // Splits the target at the first '?': "/a/b?x=1" gives path "/a/b" and query "x=1"; without
    // '?', substr(0, npos) keeps the whole target and the query stays empty.
    const size_t q = req.target.find('?');
    r.path = req.target.substr(0, q);
    if (q != std::string::npos) r.query = req.target.substr(q + 1);
    r.queryParams = decodeForm(r.query);
    for (const auto& [name, value] : req.headers) {
      // httplib adds these for its own bookkeeping; they were not sent.
      if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT") continue;
      r.headers.add(name, value);
    }
    r.body = req.body;
    const std::string type = r.header("Content-Type");
    // rfind at position 0 is a prefix test, so "application/x-www-form-urlencoded; charset=utf-8"
    // is decoded as well.
    if (type.rfind("application/x-www-form-urlencoded", 0) == 0) r.formFields = decodeForm(req.body);
    for (const auto& [name, file] : req.files) r.parts.push_back({file.name, file.filename, file.content_type, file.content});
    r.remoteAddress = req.remote_addr;
    r.remotePort = req.remote_port;

    ScriptedResponse answer = this->answer(r);
    // The wait ends early once the destructor sets stopping_, so shutdown never waits out the full
    // delay.
    if (answer.delay.count() > 0) {
      std::unique_lock<std::mutex> lock(mu_);
      cv_.wait_for(lock, answer.delay, [this] { return stopping_; });
    }
    res.status = answer.status;
    for (const auto& [name, value] : answer.headers) res.headers.emplace(name, value);
    res.set_content(answer.body, answer.contentType.c_str());
  };
  https.Get(".*", handle);
  https.Post(".*", handle);
  https.Put(".*", handle);
  https.Patch(".*", handle);
  https.Delete(".*", handle);
  https.Options(".*", handle);

  // Binding happens before the listener thread starts, so port_ is known when the constructor
  // returns.
  port_ = sandbox::bindWithBacklog(https, "127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("service double: cannot bind a port");
  listener_ = std::thread([this] { server_->https.listen_after_bind(); });
  // stop() is ignored until the accept loop runs, so the destructor could
  // otherwise miss it and wait forever.
  while (!https.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// stopping_ is set under the lock before notifying, so a handler that is just about to start its
// delay wait still sees it.
ServiceDouble::~ServiceDouble() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  server_->https.stop();
  if (listener_.joinable()) listener_.join();
}

// Each request gets its own copy of the fixed response.
void ServiceDouble::on(const std::string& method, const std::string& path, ScriptedResponse response) {
  on(method, path, [response](const RecordedRequest&) { return response; });
}

void ServiceDouble::on(const std::string& method, const std::string& path, ScriptHandler handler) {
  std::lock_guard<std::mutex> lock(mu_);
  // A later call for the same method and path replaces the earlier script.
  scripts_[method + " " + path] = std::move(handler);
}

// The request is recorded before the script lookup, so unscripted requests answered 404 are
// counted too.
ScriptedResponse ServiceDouble::answer(const RecordedRequest& request) {
  ScriptHandler handler;
  {
    std::lock_guard<std::mutex> lock(mu_);
    requests_.push_back(request);
    connections_.insert(request.remoteAddress + ":" + std::to_string(request.remotePort));
    auto it = scripts_.find(request.method + " " + request.path);
    // The handler is copied and called after the lock is released, so it may call requests() or
    // on() without deadlocking on the non-recursive mutex.
    if (it != scripts_.end()) handler = it->second;
  }
  // Wakes waitForRequests() callers so they can check the new count.
  cv_.notify_all();
  if (!handler) {
    ScriptedResponse missing;
    missing.status = 404;
    missing.contentType = "text/plain";
    missing.body = "no script for " + request.method + " " + request.path;
    return missing;
  }
  return handler(request);
}

std::vector<RecordedRequest> ServiceDouble::requests() const {
  std::lock_guard<std::mutex> lock(mu_);
  return requests_;
}

size_t ServiceDouble::requestCount() const {
  std::lock_guard<std::mutex> lock(mu_);
  return requests_.size();
}

bool ServiceDouble::waitForRequests(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mu_);
  // Returns false on timeout; with `count` 0 it returns true at once.
  return cv_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

size_t ServiceDouble::connectionCount() const {
  std::lock_guard<std::mutex> lock(mu_);
  return connections_.size();
}

Settings ServiceDouble::settings(const std::vector<std::string>& hosts) const {
  Json rules = Json::array();
  for (const auto& host : hosts) {
    // Each host's port 443 is redirected to this double's ephemeral port on 127.0.0.1.
    rules.push_back({{"host", host}, {"port", 443}, {"address", "127.0.0.1"}, {"toPort", port_}});
  }
  Json root = {{"network", {{"caFile", testCertificates().caFile}, {"connectTo", rules}}},
               {"service", {{"cookieDomain", ".lumio.test"}}}};
  return Settings(std::move(root));
}

}  // namespace lum::test
