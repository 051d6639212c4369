// A stand-in for the event-logging service: "POST /eslog/log/" on a loopback
// HTTPS ServiceDouble, reached as "log.lumio.test".
//
// It reads each upload as a standard server would (the form decoded with
// percent and "+" rules, every field counted), checks that exactly the fields
// "app_key", "field_data" and "signature" arrived, that the app key is the
// configured one, that the signature is the md5 hex of
// "appKey||platform||codename||field_data||secret", and that field_data is a
// JSON object from action names to lists of entries that each carry a numeric
// "diff". Then it answers by the mode in force (or the next scripted one):
//   Accept   200 {"status_code": 0}
//   Refuse   500
//   Fail     200 {"status_code": 1}
//   Garbage  200 with a body that is not JSON
//   Hang     no answer until release() or the double goes away
// A request that fails a check is answered 400 and counted as rejected.
//
// Thread safety: every method may be called from any thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "lum/platform/json.h"
#include "support/service_double.h"

namespace lum::test {

class LoglumDouble {
 public:
  enum class Mode { Accept, Refuse, Fail, Garbage, Hang };

  struct Upload {
    Json fieldData;        // the decoded batch
    std::string rawBody;   // the body as sent
    HttpHeaders headers;
    Mode answeredWith = Mode::Accept;
    size_t entryCount = 0;
  };

  LoglumDouble(std::string appKey, std::string secret, std::string platform, std::string codename);
  ~LoglumDouble();
  LoglumDouble(const LoglumDouble&) = delete;
  LoglumDouble& operator=(const LoglumDouble&) = delete;

  static constexpr const char* kHost = "log.lumio.test";

  // The mode for every request without a scripted one.
  void setMode(Mode mode);
  // Modes for the next requests, in order, before the default applies again.
  void script(std::vector<Mode> modes);
  // Lets every hanging request answer (with Accept) and stops hanging new ones.
  void release();
  // Hangs requests scripted to hang again (after release()).
  void hangAgain();

  // Uploads that passed every check, in arrival order.
  std::vector<Upload> uploads() const;
  size_t uploadCount() const;
  // Requests that failed a check.
  size_t rejectedCount() const;
  std::vector<std::string> rejections() const;
  // Entries of uploads answered with Accept.
  size_t acceptedEntries() const;
  // Waits (real time) until `count` uploads have arrived.
  bool waitForUploads(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

  ServiceDouble& service() { return service_; }
  // Settings for the double: the loopback mapping, the test CA and the
  // logging host under "/service/loglumHost".
  Json settingsOverlay() const;

 private:
  ScriptedResponse handle(const RecordedRequest& request);

  const std::string appKey_;
  const std::string secret_;
  const std::string platform_;
  const std::string codename_;

  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  Mode mode_ = Mode::Accept;
  std::deque<Mode> scripted_;
  bool released_ = false;
  bool closing_ = false;
  std::vector<Upload> uploads_;
  std::vector<std::string> rejections_;
  size_t acceptedEntries_ = 0;

  ServiceDouble service_;  // last: its threads stop before the members above go
};

}  // namespace lum::test
