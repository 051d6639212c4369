// A stand-in for the REST service and its neighbours: an HTTPS server on
// 127.0.0.1 (an ephemeral port) that answers what each test scripts per
// method and path and records every request it receives.
//
// Sessions reach it under the real host names ("api.lumio.test", ...) through
// the settings from settings(): "/network/connectTo" maps those names to the
// double and "/network/caFile" names the test CA, so TLS verifies the names
// as it would in production.
//
// The HTTP parser underneath drops header fields whose value is empty, so a
// recorded request never shows them, although they were sent.
//
// A request without a script gets 404 with a body naming the method and path.
// Thread safety: every method may be called from any thread; scripts and
// handlers run on the server's threads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "lum/platform/http_headers.h"
#include "lum/platform/settings.h"

namespace lum::test {

using Pairs = std::vector<std::pair<std::string, std::string>>;

struct RecordedPart {
  std::string name;
  std::string fileName;
  std::string contentType;
  std::string content;
};

struct RecordedRequest {
  std::string method;
  std::string path;   // as sent, still percent-encoded
  std::string query;  // without "?"
  Pairs queryParams;  // decoded
  HttpHeaders headers;
  std::string body;
  Pairs formFields;  // decoded, when the body is application/x-www-form-urlencoded
  std::vector<RecordedPart> parts;  // when the body is multipart/form-data
  std::string remoteAddress;
  int remotePort = 0;

  std::string header(const std::string& name) const { return headers.value(name).value_or(""); }
  std::optional<std::string> queryParam(const std::string& name) const;
  std::optional<std::string> formField(const std::string& name) const;
  const RecordedPart* part(const std::string& name) const;
};

struct ScriptedResponse {
  int status = 200;
  HttpHeaders headers;  // may repeat a name ("Set-Cookie")
  std::string body;
  std::string contentType = "application/json";
  // Held back this long before answering (cut short when the double stops).
  std::chrono::milliseconds delay{0};
};

using ScriptHandler = std::function<ScriptedResponse(const RecordedRequest&)>;

// Decodes "a=1&b=%20x+y" into pairs ("+" is a space).
Pairs decodeForm(const std::string& text);

class ServiceDouble {
 public:
  enum class Certificate { Trusted, Untrusted };

  explicit ServiceDouble(Certificate certificate = Certificate::Trusted);
  ~ServiceDouble();
  ServiceDouble(const ServiceDouble&) = delete;
  ServiceDouble& operator=(const ServiceDouble&) = delete;

  int port() const { return port_; }

  // Scripts the answer to `method` `path` (the path without query).
  void on(const std::string& method, const std::string& path, ScriptedResponse response);
  void on(const std::string& method, const std::string& path, ScriptHandler handler);

  std::vector<RecordedRequest> requests() const;
  size_t requestCount() const;
  // Waits (real time) until at least `count` requests were recorded.
  bool waitForRequests(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
  // How many client connections (distinct remote ports) the double has seen.
  size_t connectionCount() const;

  // Settings that trust the test CA and send `hosts` (port 443) here, with
  // ".lumio.test" as the service's cookie domain.
  Settings settings(const std::vector<std::string>& hosts = {"api.lumio.test", "www.lumio.test",
                                                             "log.lumio.test"}) const;

 private:
  struct Server;
  ScriptedResponse answer(const RecordedRequest& request);

  std::unique_ptr<Server> server_;
  std::thread listener_;
  int port_ = 0;

  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  bool stopping_ = false;
  std::map<std::string, ScriptHandler> scripts_;
  std::vector<RecordedRequest> requests_;
  std::set<std::string> connections_;
};

}  // namespace lum::test
