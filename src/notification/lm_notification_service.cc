#include "lum/notification/lm_notification_service.h"

#include <utility>

#include "lum/api/lum_api_client.h"
#include "lum/platform/lazy_shared.h"
#include "lum/platform/log.h"
#include "lum/platform/notification_center.h"
#include "lum/router/lm_controller_dispatcher.h"
#include "lum/service/lm_singleton_factory.h"
#include "lum/store/lm_user_info_store.h"

namespace lum {
namespace {

std::shared_ptr<LumAPIClient> apiClient() {
  if (auto injected = LMSingletonFactory::defaultFactory().apiClient<LumAPIClient>()) return injected;
  return LumAPIClient::sharedClient();
}

std::shared_ptr<LMControllerDispatcher> dispatcher() {
  if (auto injected = LMSingletonFactory::defaultFactory().dispatcher<LMControllerDispatcher>()) return injected;
  return LMControllerDispatcher::defaultDispatcher();
}

constexpr const char* kLectraPlanEvents[] = {kLMNotifiNameLectraplanFinished, kLMNotifiNameLectraplanWillExpired,
                                             kLMNotifiNameLectraplanFailed};
constexpr const char* kAurisPlanEvents[] = {kLMNotifiNameAurisPlanFailed, kLMNotifiNameAurisPlanFinished};
constexpr const char* kPhrasaPlanEvents[] = {kLMNotifiNamePhrasaPlanFailed, kLMNotifiNamePhrasaPlanFinished};

template <size_t N>
bool isOneOf(const std::string& event, const char* const (&events)[N]) {
  for (const char* e : events) {
    if (event == e) return true;
  }
  return false;
}

bool isPlanEvent(const std::string& event) {
  return isOneOf(event, kLectraPlanEvents) || isOneOf(event, kAurisPlanEvents) || isOneOf(event, kPhrasaPlanEvents);
}

}  // namespace

// ---- Handler

std::shared_ptr<LMNotificationHandler> LMNotificationHandler::sharedHandler() {
  static auto* shared =
      new LazyShared<LMNotificationHandler>([] { return std::make_shared<LMNotificationHandler>(); });
  return shared->get();
}

bool LMNotificationHandler::handleNotificationWithEvent(const std::string& event) {
  auto d = dispatcher();
  auto service = LMNotificationService::defaultService();
  // The two events whose screens settle the read mark themselves (or keep
  // it: a feedback reply stays unread until the thread is read).
  if (event == kLMNotifiNameFeedback) return d->openFeedback();
  if (event == kLMNotifiNameBadgeDeferredAward) return d->openBadge();

  bool opened = false;
  if (event == kLMNotifiNamePunchMakup) {
    opened = d->openPunchMakeup();
  } else if (event == kLMNotifiNamePunchCalendar) {
    opened = d->openPunchCalendar();
  } else if (event == kLMNotifiNameMessage) {
    opened = d->openMessageHome();
  } else if (event == kLMNotifiNameForumMention) {
    opened = d->openForumMentioned();
  } else if (event == kLMNotifiNameTeamBadgeDeferredAward) {
    opened = d->openTeamBadge();
  } else if (event == kLMNotifiNameTeamNewThread || event == kLMNotifiNameTeam) {
    opened = d->openTeamNotification();
  } else if (event == kLMNotifiNameNewWeekly) {
    opened = d->openNewWeekly();
  } else if (event == kLMNotifiNameWeeklyCommentReplied) {
    opened = d->openWeeklyCommentReplied();
  } else if (event == kLMNotifiNameBroadcast) {
    opened = d->openBroadcast();
  } else if (event == kLumNotificationActivity) {
    opened = d->openActivity();
  } else if (isPlanEvent(event)) {
    opened = d->openPlanResultForNotificationName(event);
  } else {
    std::optional<LumUserNotification> stored = service->notificationForEvent(event);
    if (!stored) return false;
    std::string url;
    if (stored->notification && stored->notification->redirectUrl) url = *stored->notification->redirectUrl;
    opened = d->openWebviewWithURLString(url);
  }
  if (opened) service->setNotificationAsReadWithEvent(event);
  return opened;
}

// ---- Service

std::shared_ptr<LMNotificationService> LMNotificationService::defaultService() {
  static auto* shared =
      new LazyShared<LMNotificationService>([] { return std::make_shared<LMNotificationService>(); });
  return shared->get();
}

LMNotificationService::LMNotificationService() = default;

LMNotificationService::~LMNotificationService() = default;

const LMNotificationService::Store* LMNotificationService::storeFor(std::optional<int64_t> account) const {
  if (!store_ || owner_ != account) return nullptr;
  return &*store_;
}

void LMNotificationService::reloadNotifications() {
  if (!LMUserInfoStore::isCurrentVersionReleased()) {
    didFetchNotification({});
    triggerNotificationEvent();
    return;
  }
  uint64_t generation = 0;
  {
    MutexLock lock(mu_);
    generation = generation_;
  }
  const std::optional<int64_t> account = LMUserInfoStore::getCurrentUserId();
  auto self = shared_from_this();  // kept until the answer: a reload always ends
  apiClient()->newNotifications(
      [self, generation, account](ModelResult<LumUserNotification>&& result, const OptionalError& error) {
        if (error) {
          Log::line("notifications reload failed: ", describe(*error));
          return;
        }
        std::vector<LumUserNotification> list;
        if (auto many = result.takeArray()) {
          list = std::move(*many);
        } else if (auto one = result.takeModel()) {
          list.push_back(std::move(*one));
        }
        if (self->applyReload(list, generation, account)) self->triggerNotificationEvent();
      });
}

bool LMNotificationService::applyReload(const std::vector<LumUserNotification>& notifications, uint64_t generation,
                                        std::optional<int64_t> account) {
  if (LMUserInfoStore::getCurrentUserId() != account) {
    Log::line("dropped notifications fetched for a previous account");
    return false;
  }
  Log::line("did fetch notifications");
  Store fresh = storeFrom(notifications);
  Store old;  // released outside the lock
  MutexLock lock(mu_);
  if (generation_ != generation) {
    Log::line("dropped notifications fetched before a clear");
    return false;
  }
  if (store_) old = std::move(*store_);
  store_ = std::move(fresh);
  owner_ = account;
  return true;
}

LMNotificationService::Store LMNotificationService::storeFrom(const std::vector<LumUserNotification>& notifications) {
  Store store;
  for (const LumUserNotification& entry : notifications) {
    // An entry without an event has no screen and no key to be read by.
    if (!entry.notification || !entry.notification->event || entry.notification->event->empty()) continue;
    store.insert_or_assign(*entry.notification->event, entry);
  }
  return store;
}

void LMNotificationService::didFetchNotification(const std::vector<LumUserNotification>& notifications) {
  Log::line("did fetch notifications");
  Store fresh = storeFrom(notifications);
  const std::optional<int64_t> account = LMUserInfoStore::getCurrentUserId();
  Store old;
  MutexLock lock(mu_);
  if (store_) old = std::move(*store_);
  store_ = std::move(fresh);
  owner_ = account;
}

void LMNotificationService::clearNotifications() {
  Log::line("clear notifications");
  std::optional<Store> old;
  {
    MutexLock lock(mu_);
    old.swap(store_);
    owner_.reset();
    ++generation_;  // a reload still on its way is now stale
  }
  triggerNotificationEvent();
}

void LMNotificationService::triggerNotificationEvent() {
  Notification announcement;
  announcement.name = kLMNotificationDidUpatedNotification;
  NotificationCenter::defaultCenter().postOnMainQueue(std::move(announcement));
}

std::optional<LumUserNotification> LMNotificationService::notificationForEvent(const std::string& event) const {
  const std::optional<int64_t> account = LMUserInfoStore::getCurrentUserId();
  MutexLock lock(mu_);
  const Store* store = storeFor(account);
  if (!store) return std::nullopt;
  auto it = store->find(event);
  if (it == store->end()) return std::nullopt;
  return it->second;
}

bool LMNotificationService::notificationExistsForEvent(const std::string& event) const {
  const std::optional<int64_t> account = LMUserInfoStore::getCurrentUserId();
  MutexLock lock(mu_);
  const Store* store = storeFor(account);
  return store && store->count(event) != 0;
}

void LMNotificationService::setNotificationAsReadWithEvent(const std::string& event) {
  const std::optional<int64_t> account = LMUserInfoStore::getCurrentUserId();
  std::optional<LumUserNotification> removed;
  {
    MutexLock lock(mu_);
    if (!storeFor(account)) return;
    auto it = store_->find(event);
    if (it == store_->end()) return;
    removed = std::move(it->second);
    store_->erase(it);
  }
  apiClient()->setNotificaionAsReadWithId(removed->objectIdText.value_or(""), nullptr);
  triggerNotificationEvent();
}

void LMNotificationService::setNotificationsAsReadWithEvents(const std::vector<std::string>& events) {
  for (const std::string& event : events) setNotificationAsReadWithEvent(event);
}

void LMNotificationService::removeLocalNotificationForEvent(const std::string& event) {
  const std::optional<int64_t> account = LMUserInfoStore::getCurrentUserId();
  {
    MutexLock lock(mu_);
    if (storeFor(account)) store_->erase(event);
  }
  triggerNotificationEvent();
}

std::vector<LumUserNotification> LMNotificationService::appCanHandleNotificaitons() const {
  if (!LMUserInfoStore::isCurrentVersionReleased()) return {};
  const std::optional<int64_t> account = LMUserInfoStore::getCurrentUserId();
  std::vector<LumUserNotification> out;
  MutexLock lock(mu_);
  const Store* store = storeFor(account);
  if (!store) return out;
  out.reserve(store->size());
  for (const auto& [event, entry] : *store) out.push_back(entry);
  return out;
}

size_t LMNotificationService::countOfAppCanHandleNotifications() const { return appCanHandleNotificaitons().size(); }

std::vector<std::string> LMNotificationService::planNotificationNamesForPlanType(uint64_t planType) {
  switch (planType) {
    case 0:
      return {std::begin(kLectraPlanEvents), std::end(kLectraPlanEvents)};
    case 1:
      return {std::begin(kAurisPlanEvents), std::end(kAurisPlanEvents)};
    case 2:
      return {std::begin(kPhrasaPlanEvents), std::end(kPhrasaPlanEvents)};
    default:
      return {};
  }
}

uint64_t LMNotificationService::planTypeForNotificationName(const std::string& notificationName) {
  if (isOneOf(notificationName, kLectraPlanEvents)) return 0;
  if (isOneOf(notificationName, kAurisPlanEvents)) return 1;
  return 2;
}

void LMNotificationService::setHandler(std::weak_ptr<LMNotificationHandler> handler) {
  MutexLock lock(mu_);
  handler_ = std::move(handler);
}

bool LMNotificationService::handleNotification(const std::string& event) {
  std::shared_ptr<LMNotificationHandler> handler;
  {
    MutexLock lock(mu_);
    handler = handler_.lock();
  }
  return handler && handler->handleNotificationWithEvent(event);
}

void registerNotificationService() {
  LMDispatcherCollaborators::setNotificationReadMarker(LMNotificationService::defaultService());
}

}  // namespace lum
