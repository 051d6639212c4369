// The local service sandbox: a small HTTPS server on loopback that answers
// the REST service's endpoints, the event-logging host's upload and the
// session cookies the library expects, backed by one SQLite database.
//
// Owns: the listening server and its threads, the database connection, the
// TLS material in the data folder (its own CA and a leaf certificate for the
// REST, web and event-logging host names), and the secret that derives
// check-in tokens.
// Threads: start() and stop() from one controlling thread; requests are
// answered on the server's own threads, one database connection shared under
// a lock.
// Persists (in Options::dataDir, created 0700): "sandbox.db" (accounts,
// sessions, events...), "ca.pem" / "ca.key", "server.pem" / "server.key",
// "server.secret". Private keys and the secret are written 0600.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lum/platform/error.h"
#include "lum/platform/json.h"

namespace lum::sandbox {

struct Options {
  std::string dataDir = "lumio-sandbox-data";
  std::string bindAddress = "127.0.0.1";
  int port = 8443;  // 0: pick a free one
  std::string apiHost = "api.lumio.test";
  std::string webHost = "www.lumio.test";
  std::string logHost = "log.lumio.test";
  std::string cookieDomain = ".lumio.test";
  // The event-logging host's signing pair and the identities it accepts.
  std::string logAppKey = "sandbox-app-key";
  std::string logSecret = "sandbox-log-secret";
  std::string logPlatform = "ios";
  std::vector<std::string> logCodenames = {"com.lumio.lexio",  "com.lumio.gazetta", "com.lumio.libra",
                                           "com.lumio.phrasa", "com.lumio.auris",   "com.lumio.vocara"};
  // Argon2id cost of stored passwords: "interactive" (default) or "min"
  // (tests only: fast, still a real salted hash).
  std::string passwordStrength = "interactive";
  // Scripted purchase answers (routes_purchase.cc): "validatedStatus",
  // "pendingPolls", "receiptAnswer".
  Json purchase = Json::object();
  // The app version the service announces as newest.
  std::string latestVersion = "2.1";
  // Where the listening line, the CA path and verification codes go; empty
  // means standard output.
  std::function<void(const std::string&)> announce;

  // Reads the keys of a JSON config object over these defaults ("port",
  // "dataDir", "apiHost", "webHost", "logHost", "cookieDomain",
  // "loglum": {"appKey", "secret", "platform", "codenames"}, ...).
  std::optional<Error> apply(const Json& config);
};

class Sandbox {
 public:
  explicit Sandbox(Options options);
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  // Prepares the data folder, TLS material and database, binds and starts
  // serving on a background thread. Prints the listening line and CA path.
  std::optional<Error> start();
  void stop();

  int port() const;
  std::string caFile() const;
  const Options& options() const;

  // How many events the logging host has stored.
  int64_t eventCount() const;

  // Settings for the library that send every host here and trust our CA.
  Json librarySettings() const;
  std::optional<Error> writeLibrarySettings(const std::string& path) const;

  // Removes the database of `dataDir` (keys and certificates stay, so hosts
  // that trust the CA keep trusting it).
  static std::optional<Error> reset(const std::string& dataDir);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace lum::sandbox
