#include "lum/analytics/lm_loglum_client.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <set>
#include <utility>

#include "analytics/loglum_journal.h"
#include "lum/platform/app_info.h"
#include "lum/platform/app_lifecycle.h"
#include "lum/platform/clock.h"
#include "lum/platform/encoding.h"
#include "lum/platform/http_body.h"
#include "lum/platform/http_session.h"
#include "lum/platform/lazy_shared.h"
#include "lum/platform/log.h"
#include "lum/platform/notification_center.h"
#include "lum/platform/reachability.h"
#include "lum/platform/settings.h"
#include "lum/platform/timer.h"
#include "lum/platform/url_error.h"
#include "lum/store/lm_user_info_store.h"

namespace lum {
namespace {

// Installed by the analytics manager's set-up; none until then.
LazyShared<LMLoglumClient>& sharedSlot() {
  static auto* shared = new LazyShared<LMLoglumClient>();
  return *shared;
}

double secondsSince1970(WallTime t) {
  return std::chrono::duration<double>(t.time_since_epoch()).count();
}

// The logging service's own session: no cookie jar, so no cookie of the REST
// service (whose cookie domain may cover the logging host) ever reaches it.
std::shared_ptr<HttpSession> makeSession(const Settings& settings) {
  HttpSessionConfig config = HttpSessionConfig::fromSettings(settings);
  config.cookieJar = nullptr;
  config.cookieDomain.clear();
  return std::make_shared<HttpSession>(std::move(config));
}

}  // namespace

struct LMLoglumClient::State {
  struct Queued {
    uint64_t id;
    Json record;
  };

  State(std::string platform_, std::string codename_, std::string appKey_, std::string secret_,
        const Settings& settings)
      : platform(std::move(platform_)),
        codename(std::move(codename_)),
        appKey(std::move(appKey_)),
        secret(std::move(secret_)),
        host(settings.string(kLMLoglumHostSetting)),
        serverReach(Reachability::withHostName(host)),
        action_queue(DispatchQueue::create(kLMLoglumActionQueueLabel)),
        requestQueue(std::make_shared<OperationQueue>()),
        session(makeSession(settings)),
        maxActions(static_cast<size_t>(std::max<int64_t>(
            1, settings.integer(kLMLoglumMaxQueuedActionsSetting, static_cast<int64_t>(kLMLoglumMaxQueuedActions))))),
        maxBytes(static_cast<uint64_t>(std::max<int64_t>(
            1, settings.integer(kLMLoglumMaxQueuedBytesSetting, static_cast<int64_t>(kLMLoglumMaxQueuedBytes))))),
        journal(settings.dataDirectory() + "/" + kLMLoglumActionsFileName) {
    requestQueue->setName(kLMLoglumNetworkQueueName);
    // A bounded number of uploads at a time keep their connections alive and
    // busy (each answer hops through several threads, which parallel uploads
    // hide); more would only open more connections to the same host.
    requestQueue->setMaxConcurrentOperationCount(kLMLoglumConcurrentUploads);
  }

  const std::string platform;
  const std::string codename;
  const std::string appKey;
  const std::string secret;
  const std::string host;
  const Reachability serverReach;
  const std::shared_ptr<DispatchQueue> action_queue;
  const std::shared_ptr<OperationQueue> requestQueue;
  const std::shared_ptr<HttpSession> session;
  TimerHandle timer;
  TimerHandle backoffTimer;  // armed while backing off; runs on action_queue
  std::vector<ScopedObserver> observers;

  mutable Mutex mu;
  std::string userAgent LUM_GUARDED_BY(mu);
  std::optional<std::string> userId LUM_GUARDED_BY(mu);
  // The signed-in account, read when the client starts and again on every
  // account change: reading the store per event would copy its whole
  // dictionary each time.
  std::optional<int64_t> storeUserId LUM_GUARDED_BY(mu);

  // Touched only on action_queue.
  bool immediatelyFlag = false;
  bool processing = false;
  bool reachable = true;
  bool stopped = false;
  bool missingHostLogged = false;
  size_t uploadsInFlight = 0;
  std::multiset<uint64_t> inFlightOldest;  // per upload in flight, its oldest record's id
  uint64_t droppedActions = 0;
  uint64_t droppedInRun = 0;  // since the last delivered upload; logged at its first drop
  // Back-off after failed uploads: while `backingOff` nothing is handed out.
  // `backoffDelay` is the length of the current (or last) back-off, 0 once
  // the host answered or reachability changed. Uploads carry the `round` they
  // were handed out in; only a failure of the current round lengthens the
  // back-off, so the uploads of one send failing together count once.
  bool backingOff = false;
  double backoffDelay = 0;
  uint64_t round = 0;
  std::deque<Queued> actions;
  const size_t maxActions;
  const uint64_t maxBytes;
  loglum::Journal journal;

  std::string url() const { return "https://" + host + "/" + kLMLoglumPath; }

  std::string signatureForMessage(const std::string& message) const {
    return md5Hex(appKey + "||" + platform + "||" + codename + "||" + message + "||" + secret);
  }

  HttpRequest requestWithActions(const std::vector<const Json*>& records) const {
    const double now = secondsSince1970(Clock::shared()->wallNow());
    const std::string deviceId = DeviceInfo::current().identifierForVendor;
    Json grouped = Json::object();
    for (const Json* record : records) {
      const std::string action = jsonString(*record, "action").value_or("");
      const Json* data = jsonMember(*record, "data");
      Json entry = data && data->is_object() ? *data : Json::object();
      const double stamp = jsonDouble(*record, "timestamp").value_or(now);
      entry["diff"] = static_cast<int64_t>(std::llround(now - stamp));
      if (const Json* user = jsonMember(*record, "user_id")) entry["user_id"] = *user;
      if (!deviceId.empty()) entry["device_id"] = deviceId;
      Json& list = grouped[action];
      if (!list.is_array()) list = Json::array();
      list.push_back(std::move(entry));
    }
    const std::string fieldData = toJsonText(grouped);

    HttpRequest request;
    request.method = "POST";
    request.url = url();
    {
      MutexLock lock(mu);
      if (!userAgent.empty()) request.headers.set("User-Agent", userAgent);
    }
    request.setBody(formURLEncodedBody({{"app_key", appKey},
                                        {"field_data", fieldData},
                                        {"signature", signatureForMessage(fieldData)}}));
    request.completionQueue = action_queue;
    return request;
  }

  // ---- Everything below runs on action_queue.

  void append(Json record, bool postImmediately) {
    if (stopped) return;
    immediatelyFlag = postImmediately;
    loglum::StoredAction stored{journal.nextActionId(), std::move(record)};
    journal.appendAdd(stored);
    actions.push_back(Queued{stored.id, std::move(stored.record)});
    enforceBound();
    send();
  }

  // Drops the oldest records (the lowest ids: batches put back may stand
  // before newer ones) while the journal holds more than the bound allows.
  // Records in uploads cannot be dropped, and a waiting record newer than one
  // of them is not dropped in its place: the queue may then stand above the
  // bound until those uploads answer, when the oldest go. Linear in the
  // queue, like a send.
  void enforceBound() {
    size_t count = journal.liveCount();
    uint64_t bytes = journal.liveBytes();
    if (count <= maxActions && bytes <= maxBytes) return;
    const uint64_t oldestInFlight = inFlightOldest.empty() ? UINT64_MAX : *inFlightOldest.begin();
    std::vector<uint64_t> waiting;
    waiting.reserve(actions.size());
    for (const Queued& q : actions) {
      if (q.id < oldestInFlight) waiting.push_back(q.id);
    }
    std::vector<uint64_t> ids;
    size_t sorted = 0;
    while (ids.size() < waiting.size() && (count > maxActions || bytes > maxBytes)) {
      if (ids.size() == sorted) {
        // Orders a few more of the oldest at a time; usually one is enough.
        const size_t more = std::max<size_t>(std::max<size_t>(count - std::min(count, maxActions), 1), sorted);
        sorted = std::min(waiting.size(), sorted + more);
        std::partial_sort(waiting.begin() + static_cast<std::ptrdiff_t>(ids.size()),
                          waiting.begin() + static_cast<std::ptrdiff_t>(sorted), waiting.end());
      }
      const uint64_t id = waiting[ids.size()];
      bytes -= std::min(bytes, journal.recordBytes(id));
      --count;
      ids.push_back(id);
    }
    if (!ids.empty()) {
      const uint64_t newestDropped = ids.back();
      std::erase_if(actions, [newestDropped](const Queued& q) { return q.id <= newestDropped; });
    }
    if (ids.empty()) return;
    journal.appendDrop(ids);
    droppedActions += ids.size();
    if (droppedInRun == 0) {
      Log::line("loglum: the queue is full (", maxActions, " events or ", maxBytes,
                " bytes); the oldest events are dropped until an upload gets through");
    }
    droppedInRun += ids.size();
  }

  void applyReachability(bool nowReachable) {
    if (nowReachable == reachable) return;
    reachable = nowReachable;
    requestQueue->setSuspended(!reachable);
  }

  void refreshReachability() { applyReachability(serverReach.isReachable()); }

  // The send step: cuts the queue into batches and hands them to uploads.
  void send() {
    if (stopped) return;
    if (processing) {
      immediatelyFlag = true;
      return;
    }
    if (!reachable || host.empty()) {
      if (host.empty() && !missingHostLogged) {
        Log::line("loglum: no logging host configured (", kLMLoglumHostSetting, "); events stay queued");
        missingHostLogged = true;
      }
      immediatelyFlag = true;
      return;
    }
    if (backingOff) {
      immediatelyFlag = true;
      return;
    }
    if (!immediatelyFlag && actions.size() < kLMLoglumSendThreshold) return;
    const size_t freeSlots = uploadsInFlight < static_cast<size_t>(kLMLoglumConcurrentUploads)
                                 ? static_cast<size_t>(kLMLoglumConcurrentUploads) - uploadsInFlight
                                 : 0;
    if (freeSlots == 0) {
      // Every upload slot is busy: the next answer sends the rest.
      immediatelyFlag = true;
      return;
    }
    processing = true;
    immediatelyFlag = false;
    // Only what the upload queue can run now leaves the queue; the rest stays
    // (and due) until an answer frees a slot.
    const size_t take = std::min(actions.size(), freeSlots * kLMLoglumBatchSize);
    std::deque<Queued> snapshot;
    if (take == actions.size()) {
      snapshot = std::move(actions);
      actions.clear();
    } else {
      snapshot.assign(std::make_move_iterator(actions.begin()),
                      std::make_move_iterator(actions.begin() + static_cast<std::ptrdiff_t>(take)));
      actions.erase(actions.begin(), actions.begin() + static_cast<std::ptrdiff_t>(take));
      immediatelyFlag = true;
    }

    struct Upload {
      uint64_t batch;
      std::vector<Queued> records;
    };
    std::vector<Upload> uploads;
    std::vector<std::pair<uint64_t, std::vector<uint64_t>>> handouts;
    uploads.reserve((snapshot.size() + kLMLoglumBatchSize - 1) / kLMLoglumBatchSize);
    handouts.reserve(uploads.capacity());
    while (!snapshot.empty()) {
      Upload upload{journal.nextBatchId(), {}};
      const size_t n = std::min(kLMLoglumBatchSize, snapshot.size());
      std::vector<uint64_t> ids;
      ids.reserve(n);
      for (size_t i = 0; i < n; ++i) {
        ids.push_back(snapshot.front().id);
        upload.records.push_back(std::move(snapshot.front()));
        snapshot.pop_front();
      }
      handouts.emplace_back(upload.batch, std::move(ids));
      uploads.push_back(std::move(upload));
    }
    // The batches are written as handed out before any of them leaves. (No
    // sync needed here: a record that leaves is delivered, and one whose
    // handout is lost to a power cut is only sent again.)
    journal.appendHandouts(handouts);

    std::vector<std::shared_ptr<Operation>> operations;
    operations.reserve(uploads.size());
    for (Upload& upload : uploads) {
      auto kept = std::make_shared<std::vector<Queued>>(std::move(upload.records));
      // Built when the upload starts ("diff" counts to that moment), on the
      // upload queue, in parallel with other uploads.
      auto build = [weak = self, kept]() -> HttpRequest {
        auto s = weak.lock();
        if (!s) return HttpRequest{};
        std::vector<const Json*> records;
        records.reserve(kept->size());
        for (const Queued& q : *kept) records.push_back(&q.record);
        return s->requestWithActions(records);
      };
      uint64_t oldest = UINT64_MAX;
      for (const Queued& q : *kept) oldest = std::min(oldest, q.id);
      inFlightOldest.insert(oldest);
      auto done = [weak = self, batch = upload.batch, kept, oldest, sentIn = round](OptionalError error) {
        if (auto s = weak.lock()) s->answered(batch, oldest, sentIn, std::move(*kept), error);
      };
      operations.push_back(std::make_shared<LMLoglumRequestOperation>(
          LMLoglumRequestOperation::RequestBuilder(std::move(build)), std::move(done), session));
    }
    uploadsInFlight += operations.size();
    for (auto& op : operations) requestQueue->addOperation(op);
    journal.compactIfWorthwhile();
    processing = false;
  }

  void answered(uint64_t batch, uint64_t oldest, uint64_t sentIn, std::vector<Queued> records,
                const OptionalError& error) {
    // A client going away leaves the answer unrecorded, as the end of the
    // process would: the batch goes out again from the journal.
    if (stopped) return;
    if (uploadsInFlight > 0) --uploadsInFlight;
    if (auto it = inFlightOldest.find(oldest); it != inFlightOldest.end()) inFlightOldest.erase(it);
    const bool refused = error && error->domain == LMLoglumErrorDomain && error->code == kLMLoglumErrorHTTPStatus;
    const bool transport = error && error->domain != LMLoglumErrorDomain;
    const bool putBack = refused || transport;
    if (error) {
      Log::line("loglum: a batch of ", records.size(), " events ", putBack ? "goes back to the queue" : "is dropped",
                ": ", describe(*error));
    }
    journal.appendAnswer(batch, putBack);
    if (putBack) {
      for (auto it = records.rbegin(); it != records.rend(); ++it) actions.push_front(std::move(*it));
      enforceBound();
    } else if (!error && droppedInRun > 0) {
      Log::line("loglum: uploads get through again; ", droppedInRun, " events were dropped while the queue was full");
      droppedInRun = 0;
    }
    // Compact once the uploads of a send are all answered: the live part is
    // smallest then, and a drain of many batches pays for one small rewrite
    // instead of several large ones.
    if (uploadsInFlight == 0) journal.compactIfWorthwhile();
    if (putBack) {
      if (sentIn == round) backOff();
    } else if (sentIn == round) {
      // The host answered an upload sent since the last failure: it is up,
      // whatever it thought of the batch. (An answer to an upload sent
      // before that failure ends nothing.)
      resetBackoff();
    }
    // A freed slot takes the next batches of a queue that did not fit.
    send();
  }

  // Starts the next back-off: kLMLoglumBackoffInitial, then twice the last,
  // at most kLMLoglumBackoffMax.
  void backOff() {
    backoffDelay = backoffDelay <= 0 ? kLMLoglumBackoffInitial : std::min(kLMLoglumBackoffMax, backoffDelay * 2);
    backingOff = true;
    ++round;
    Log::line("loglum: uploads fail; the next attempt in ", backoffDelay, " s");
    backoffTimer.cancel();
    backoffTimer = Timer::once(action_queue, secondsToDuration(backoffDelay), [weak = self] {
      auto s = weak.lock();
      if (!s || !s->backingOff) return;
      s->backingOff = false;
      // What came back was due already.
      if (!s->actions.empty()) s->immediatelyFlag = true;
      s->send();
    });
  }

  void resetBackoff() {
    if (backingOff || backoffDelay > 0) ++round;
    backingOff = false;
    backoffDelay = 0;
    backoffTimer.cancel();
  }

  void persist() {
    if (!stopped) journal.sync();
  }

  std::weak_ptr<State> self;
};

std::shared_ptr<LMLoglumClient> LMLoglumClient::sharedClient() { return sharedSlot().get(); }

// A replaced client goes away outside the lock.
void LMLoglumClient::setSharedClient(std::shared_ptr<LMLoglumClient> client) { sharedSlot().set(std::move(client)); }

LMLoglumClient::LMLoglumClient(std::string platform, std::string codeName, std::string appKey, std::string secret)
    : platform_(platform), codename_(codeName) {
  std::shared_ptr<const Settings> settings = Settings::shared();
  state_ = std::make_shared<State>(std::move(platform), std::move(codeName), std::move(appKey), std::move(secret),
                                   *settings);
  state_->self = state_;
  {
    const std::optional<int64_t> current = LMUserInfoStore::getCurrentUserId();
    MutexLock lock(state_->mu);
    state_->storeUserId = current;
  }
  state_->reachable = state_->serverReach.isReachable();
  state_->requestQueue->setSuspended(!state_->reachable);

  std::shared_ptr<State> s = state_;
  s->action_queue->sync([s] {
    loglum::Journal::Loaded loaded = s->journal.load();
    for (auto& stored : loaded.queued) s->actions.push_back(State::Queued{stored.id, std::move(stored.record)});
    s->enforceBound();
    // Batches whose upload never answered were due to go out already.
    if (loaded.recovered > 0) s->immediatelyFlag = true;
  });
  observe();
}

void LMLoglumClient::observe() {
  std::weak_ptr<State> weak = state_;
  auto onQueue = [weak](auto step) {
    return [weak, step](const Notification&) {
      if (auto s = weak.lock()) s->action_queue->async([s, step] { step(*s); });
    };
  };
  auto& center = NotificationCenter::defaultCenter();
  auto& observers = state_->observers;
  observers.emplace_back(center, kLumApplicationWillEnterForegroundNotification, onQueue([](State& s) {
                           s.refreshReachability();
                           s.send();
                         }));
  observers.emplace_back(center, kLumApplicationDidEnterBackgroundNotification, onQueue([](State& s) {
                           s.immediatelyFlag = true;
                           s.send();
                           s.persist();
                         }));
  observers.emplace_back(center, kLumApplicationWillTerminateNotification, onQueue([](State& s) { s.persist(); }));
  observers.emplace_back(center, kLumApplicationDidReceiveMemoryWarningNotification,
                         onQueue([](State& s) { s.persist(); }));
  observers.emplace_back(center, kLumReachabilityChangedNotification, [weak](const Notification& n) {
    auto s = weak.lock();
    if (!s) return;
    const std::string host = jsonString(n.userInfo, "host").value_or("");
    if (!host.empty() && host != s->host) return;
    const bool nowReachable = s->serverReach.isReachable();
    s->action_queue->async([s, nowReachable] {
      s->applyReachability(nowReachable);
      // A new network is worth trying at once.
      s->resetBackoff();
      if (nowReachable) {
        if (!s->actions.empty()) s->immediatelyFlag = true;
        s->send();
      }
    });
  });
  observers.emplace_back(center, LMUserAccountDidChangeNotification, [weak](const Notification&) {
    if (auto s = weak.lock()) {
      const std::optional<int64_t> current = LMUserInfoStore::getCurrentUserId();
      MutexLock lock(s->mu);
      s->userId.reset();
      s->storeUserId = current;
    }
  });
  state_->timer = Timer::repeating(state_->action_queue, secondsToDuration(kLMLoglumTimerInterval), [weak] {
    if (auto s = weak.lock()) {
      s->refreshReachability();
      s->send();
      s->persist();
    }
  });
}

LMLoglumClient::~LMLoglumClient() {
  std::shared_ptr<State> s = state_;
  s->observers.clear();
  s->timer.cancel();
  s->action_queue->sync([s] {
    s->journal.sync();
    s->stopped = true;
    s->backoffTimer.cancel();  // set on this queue only
  });
  s->requestQueue->cancelAllOperations();
}

void LMLoglumClient::start() {
  std::shared_ptr<State> s = state_;
  s->action_queue->async([s] {
    s->refreshReachability();
    s->send();
  });
}

void LMLoglumClient::trackAction(const std::string& action, const Json& data) { trackAction(action, data, false); }

void LMLoglumClient::trackAction(const std::string& action, const Json& data, bool postImmediately) {
  if (action.empty() || !data.is_object()) return;
  Json record = Json::object();
  record["action"] = action;
  record["data"] = data;
  record["timestamp"] = secondsSince1970(Clock::shared()->wallNow());
  // The user is the one of the moment the event happened, not of the send.
  {
    MutexLock lock(state_->mu);
    if (state_->userId) {
      record["user_id"] = *state_->userId;
    } else if (state_->storeUserId) {
      record["user_id"] = *state_->storeUserId;
    }
  }
  std::shared_ptr<State> s = state_;
  s->action_queue->async(
      [s, record = std::move(record), postImmediately]() mutable { s->append(std::move(record), postImmediately); });
}

std::string LMLoglumClient::signatureForMessage(const std::string& message) const {
  return state_->signatureForMessage(message);
}

HttpRequest LMLoglumClient::requestWithActions(const std::vector<Json>& actions) const {
  std::vector<const Json*> records;
  records.reserve(actions.size());
  for (const Json& a : actions) records.push_back(&a);
  return state_->requestWithActions(records);
}

void LMLoglumClient::insertActions(const std::vector<Json>& actions) {
  std::shared_ptr<State> s = state_;
  s->action_queue->async([s, actions] {
    if (s->stopped) return;
    for (auto it = actions.rbegin(); it != actions.rend(); ++it) {
      if (!it->is_object()) continue;
      loglum::StoredAction stored{s->journal.nextActionId(), *it};
      s->journal.appendAdd(stored);
      s->actions.push_front(State::Queued{stored.id, std::move(stored.record)});
    }
    s->enforceBound();
  });
}

std::string LMLoglumClient::persistentPath() const { return state_->journal.path(); }

void LMLoglumClient::setUserAgent(std::string userAgent) {
  MutexLock lock(state_->mu);
  state_->userAgent = std::move(userAgent);
}

std::string LMLoglumClient::userAgent() const {
  MutexLock lock(state_->mu);
  return state_->userAgent;
}

void LMLoglumClient::setUserId(std::optional<std::string> userId) {
  MutexLock lock(state_->mu);
  state_->userId = std::move(userId);
}

std::optional<std::string> LMLoglumClient::userId() const {
  MutexLock lock(state_->mu);
  return state_->userId;
}

std::vector<Json> LMLoglumClient::actions() const {
  std::vector<Json> out;
  std::shared_ptr<State> s = state_;
  s->action_queue->sync([&] {
    out.reserve(s->actions.size());
    for (const auto& q : s->actions) out.push_back(q.record);
  });
  return out;
}

size_t LMLoglumClient::uploadsInFlight() const {
  size_t n = 0;
  std::shared_ptr<State> s = state_;
  s->action_queue->sync([&] { n = s->uploadsInFlight; });
  return n;
}

uint64_t LMLoglumClient::droppedActionCount() const {
  uint64_t n = 0;
  std::shared_ptr<State> s = state_;
  s->action_queue->sync([&] { n = s->droppedActions; });
  return n;
}

double LMLoglumClient::backoffSeconds() const {
  double d = 0;
  std::shared_ptr<State> s = state_;
  s->action_queue->sync([&] { d = s->backingOff ? s->backoffDelay : 0; });
  return d;
}

void LMLoglumClient::waitUntilIdle() const {
  state_->action_queue->sync([] {});
}

}  // namespace lum
