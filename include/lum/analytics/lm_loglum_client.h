// LMLoglumClient: the client of Loglum, the maker's own event-logging
// service. It keeps a queue of usage events ("actions"), sends them in signed
// batches of 10 once 20 have gathered or when something asks for an immediate
// flush, and puts a batch back when the server refuses it.
//
// Owns: the queue (in memory and in the journal file "LMLoglumActions" of the
// settings' data directory, mode 0600), the serial action queue
// "com.lumio.loglum.action", the upload queue "com.lumio.loglum.network"
// (suspended while the logging host is unreachable; at most 16 uploads at a
// time), an HTTP session of its
// own that holds no cookies, and the 300-second repeating timer (on the shared
// Clock).
//
// Persistence: every change of the queue is written to the journal before it
// is acted on (see src/analytics/loglum_journal.h). A record stays on disk
// until the answer to its upload is recorded; a batch whose answer never came
// (the process ended mid-upload) is sent again by the next client created on
// the same file. Neither the app key nor the secret is ever written or logged.
//
// Wire format: POST https://<host>/eslog/log/ with the form fields
// "app_key", "field_data" (the JSON object action -> list of entries) and
// "signature" = md5 hex of "appKey||platform||codename||field_data||secret",
// each value percent-encoded. The logging host comes from the setting
// "/service/loglumHost".
//
// Threads: every method may be called from any thread. Every change of the
// queue runs on the action queue; the triggers (timer, application life cycle,
// reachability, upload answers) hop onto it. Uploads run on the upload queue;
// their answers are recorded on the action queue.
//
// Upload outcomes: -98 and transport errors put the batch back at the front
// of the queue and start a back-off (see kLMLoglumBackoffInitial); -97 and
// -100 drop it (codes in lm_loglum_request_operation.h).
//
// Hand-outs: a send hands out at most as many batches as the upload queue
// runs at once (kLMLoglumConcurrentUploads); the rest stays queued, due, and
// goes out as answers free the slots.
//
// Bound: a logging host that never answers would grow the queue without end,
// so past kLMLoglumMaxQueuedActions records or kLMLoglumMaxQueuedBytes of
// journal (or the settings that replace them) the oldest records are dropped
// (from memory and journal), counted, and logged once per run of drops; a run
// ends when an upload is delivered. Records in uploads are dropped only once
// they come back, so while uploads are out the queue may stand above the
// bound by the events recorded meanwhile.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lum/analytics/lm_loglum_request_operation.h"
#include "lum/platform/dispatch.h"
#include "lum/platform/http_request.h"
#include "lum/platform/json.h"
#include "lum/platform/mutex.h"
#include "lum/platform/operation_queue.h"

namespace lum {

inline constexpr const char* kLMLoglumActionsFileName = "LMLoglumActions";
inline constexpr const char* kLMLoglumActionQueueLabel = "com.lumio.loglum.action";
inline constexpr const char* kLMLoglumNetworkQueueName = "com.lumio.loglum.network";
inline constexpr const char* kLMLoglumPath = "eslog/log/";

// Settings read by the client and the analytics façade.
inline constexpr const char* kLMLoglumHostSetting = "/service/loglumHost";
inline constexpr const char* kLMLoglumAppKeySetting = "/loglum/appKey";
inline constexpr const char* kLMLoglumSecretSetting = "/loglum/secret";
// The queue's bound; the defaults are kLMLoglumMaxQueuedActions and kLMLoglumMaxQueuedBytes.
inline constexpr const char* kLMLoglumMaxQueuedActionsSetting = "/loglum/maxQueuedActions";
inline constexpr const char* kLMLoglumMaxQueuedBytesSetting = "/loglum/maxQueuedBytes";

// The app-trace action and its fields.
inline constexpr const char* kLMLoglumAppTraceAction = "app_trace";
inline constexpr const char* kLMLoglumAppTraceScreen = "screen";
inline constexpr const char* kLMLoglumAppTraceEvent = "event";
inline constexpr const char* kLMLoglumAppTraceValue = "value";

inline constexpr size_t kLMLoglumBatchSize = 10;
inline constexpr size_t kLMLoglumSendThreshold = 20;
inline constexpr double kLMLoglumTimerInterval = 300;  // seconds
inline constexpr int kLMLoglumConcurrentUploads = 16;
// Back-off after an upload fails in transport or is refused (-98): nothing is
// handed out for kLMLoglumBackoffInitial seconds, twice that after the next
// failure, and so on up to kLMLoglumBackoffMax (the timer's interval: a host
// that stays down is tried no more often than every five minutes). Any answer
// of the host (delivered, -97, -100) or a reachability change ends it.
inline constexpr double kLMLoglumBackoffInitial = 5;  // seconds
inline constexpr double kLMLoglumBackoffMax = 300;    // seconds
// The bound of the queue (records waiting and in uploads, counted as in the
// journal): past either figure the oldest waiting records are dropped. A
// heavy day of use records a few thousand events of a few hundred bytes, so
// this keeps well over a week of a logging host that does not answer, while
// the journal, read whole when the client starts, stays a few megabytes of
// typical records and never more than the byte figure.
inline constexpr size_t kLMLoglumMaxQueuedActions = 50'000;
inline constexpr uint64_t kLMLoglumMaxQueuedBytes = 20u << 20;

class LMLoglumClient {
 public:
  // The shared client, set by the analytics façade; nothing before setup.
  static std::shared_ptr<LMLoglumClient> sharedClient();
  static void setSharedClient(std::shared_ptr<LMLoglumClient> client);

  // initWithPlatform:codeName:appKey:secret: reads the journal back (a
  // damaged tail is cut off with a logged reason) and starts the timer and
  // the observers. Create with std::make_shared.
  LMLoglumClient(std::string platform, std::string codeName, std::string appKey, std::string secret);
  // Stops the triggers and abandons uploads in flight without recording an
  // answer, as the end of the process would: their batches are sent again by
  // the next client on the same file.
  ~LMLoglumClient();
  LMLoglumClient(const LMLoglumClient&) = delete;
  LMLoglumClient& operator=(const LMLoglumClient&) = delete;

  // One send attempt.
  void start();
  // Records an action; ignored unless both a name and a data object are
  // given. The time and the user id are taken now.
  void trackAction(const std::string& action, const Json& data);
  void trackAction(const std::string& action, const Json& data, bool postImmediately);

  // md5 hex of "appKey||platform||codename||message||secret".
  std::string signatureForMessage(const std::string& message) const;
  // The upload request of `actions` (records as kept in the queue).
  HttpRequest requestWithActions(const std::vector<Json>& actions) const;
  // Puts records back at the front of the queue (as new journal entries:
  // after a restart they stand after the records queued before them).
  void insertActions(const std::vector<Json>& actions);
  // The journal file.
  std::string persistentPath() const;

  // The "User-Agent" header of uploads; empty: none.
  void setUserAgent(std::string userAgent);
  std::string userAgent() const;
  // The user id stamped into records; cleared when the account changes.
  void setUserId(std::optional<std::string> userId);
  std::optional<std::string> userId() const;

  const std::string& platform() const { return platform_; }
  const std::string& codename() const { return codename_; }

  // Records queued and not handed to an upload (waits for the action queue).
  std::vector<Json> actions() const;
  // Batches handed to uploads whose answer has not been recorded yet.
  size_t uploadsInFlight() const;
  // Records dropped by the queue's bound since this client was created.
  uint64_t droppedActionCount() const;
  // The back-off in force, in seconds; 0 when uploads may go out.
  double backoffSeconds() const;
  // Waits until every block queued on the action queue so far has run
  // (tests and benchmarks).
  void waitUntilIdle() const;

 private:
  struct State;
  void observe();

  const std::string platform_;
  const std::string codename_;
  std::shared_ptr<State> state_;
};

}  // namespace lum
