// URLs other apps open this app with (payment results, platform sign-in
// results), with the application that sent them. The host hands each one to
// handleOpenURL(); the library's handlers (payment, social platforms) are
// asked in the order they were added, and the first that takes the URL ends
// the search. Each URL is also reported to the presentation's incoming-URL
// sink (recorded in tests, printed by the tools).
//
// Threads: handlers are added from any thread; handleOpenURL() is called on
// the main thread and runs the handlers there, without the lock held.
// Persists nothing. resetSingletons() removes every handler.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "lum/platform/json.h"
#include "lum/platform/mutex.h"

namespace lum {

struct IncomingURL {
  std::string url;
  std::string sourceApplication;  // the sender's bundle identifier, or empty
  Json annotation;                // what the platform passed along, or null
};

class IncomingURLSink {
 public:
  virtual ~IncomingURLSink() = default;
  // `takenBy`: the name of the handler that took the URL, empty for none.
  virtual void incomingURL(const IncomingURL& url, const std::string& takenBy) = 0;
};

class IncomingURLCenter {
 public:
  // Answers true when it took the URL.
  using Handler = std::function<bool(const IncomingURL& url)>;

  static IncomingURLCenter& shared();

  IncomingURLCenter() = default;
  IncomingURLCenter(const IncomingURLCenter&) = delete;
  IncomingURLCenter& operator=(const IncomingURLCenter&) = delete;

  // Adds a handler; answers its token. A handler added under a name that is
  // already there replaces it (keeping its place).
  uint64_t addHandler(const std::string& name, Handler handler);
  void removeHandler(uint64_t token);
  void removeAllHandlers();

  // The application was opened with `url` by `sourceApplication`: true when
  // a handler took it.
  bool handleOpenURL(const std::string& url, const std::string& sourceApplication, const Json& annotation = nullptr);

 private:
  struct Entry {
    uint64_t token;
    std::string name;
    Handler handler;
  };
  mutable Mutex mu_;
  std::vector<Entry> handlers_ LUM_GUARDED_BY(mu_);
  uint64_t nextToken_ LUM_GUARDED_BY(mu_) = 0;
};

}  // namespace lum
