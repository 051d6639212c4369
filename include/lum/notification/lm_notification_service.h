// LMNotificationService: the signed-in user's unread in-app notifications,
// kept in memory by event name, and LMNotificationHandler, which opens the
// screen that belongs to an event.
//
// The store is a table from event name to the user's copy of the
// notification. A reload replaces it with the service's list (a later entry
// of one event wins; entries without an event are skipped); while the
// running version is not released the store is empty. Every change of the
// store, a clear included, is announced with
// "kLMNotificationDidUpatedNotification" (no object, no user info) on the
// main queue, so badges and lists can refresh.
//
// Accounts: the store belongs to the account that was current when it was
// filled, and reads as empty under any other account. A reload remembers the
// account and the store's generation it started under; an answer that
// arrives after the account changed or the store was cleared is dropped. So
// a new account never sees the previous one's list, whether or not the host
// clears the store at sign-out.
//
// The service is the controller dispatcher's read marker
// (LMDispatcherCollaborators) once registerNotificationService() ran
// (startLumFoundation() does).
//
// Threads: every method may be called from any thread (the store is behind
// a lock); announcements and the API blocks run on the main queue; the
// handler is called on the caller's thread, which for screens is the main
// thread. Persists nothing: the store lives in memory only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lum/model/notification/lum_user_notification.h"
#include "lum/platform/mutex.h"
#include "lum/router/dispatcher_collaborators.h"

namespace lum {

inline constexpr const char* kLMNotificationDidUpatedNotification = "kLMNotificationDidUpatedNotification";

// Event names of the service's notifications.
inline constexpr const char* kLMNotifiNameFeedback = "feedback.replied";
inline constexpr const char* kLMNotifiNamePunchMakup = "checkin.makeup";
inline constexpr const char* kLMNotifiNamePunchCalendar = "checkin.month_calendar";
inline constexpr const char* kLMNotifiNameMessage = "message.receive_message";
inline constexpr const char* kLMNotifiNameForumMention = "forum.mentions";
inline constexpr const char* kLMNotifiNameBadgeDeferredAward = "badger.deferredaward";
inline constexpr const char* kLMNotifiNameTeamBadgeDeferredAward = "team.notification.team_badge";
inline constexpr const char* kLMNotifiNameTeamNewThread = "team.notification.new_thread";
inline constexpr const char* kLMNotifiNameTeam = "team.notification";
inline constexpr const char* kLMNotifiNameNewWeekly = "weekly.newarticle";
inline constexpr const char* kLMNotifiNameWeeklyCommentReplied = "weekly.new_comment_reply";
inline constexpr const char* kLMNotifiNameBroadcast = "broadcast.broadcast";
inline constexpr const char* kLumNotificationActivity = "event.subscribe_message";
inline constexpr const char* kLMNotifiNameAurisPlanFailed = "auris.plan_failed";
inline constexpr const char* kLMNotifiNameAurisPlanFinished = "auris.plan_finished";
inline constexpr const char* kLMNotifiNamePhrasaPlanFailed = "phrasa.plan_failed";
inline constexpr const char* kLMNotifiNamePhrasaPlanFinished = "phrasa.plan_finished";
inline constexpr const char* kLMNotifiNameLectraplanWillExpired = "lectra.lectraplan_will_expired";
inline constexpr const char* kLMNotifiNameLectraplanFailed = "lectra.lectraplan_expired";
inline constexpr const char* kLMNotifiNameLectraplanFinished = "lectra.plan_finished";

// Opens the screen of an event. One shared instance (sharedHandler());
// virtual so a host may install its own with LMNotificationService's
// setHandler.
//
//   "feedback.replied"                       openFeedback
//   "checkin.makeup"                         openPunchMakeup               marked read
//   "checkin.month_calendar"                 openPunchCalendar             marked read
//   "message.receive_message"                openMessageHome               marked read
//   "forum.mentions"                         openForumMentioned            marked read
//   "badger.deferredaward"                   openBadge (marks it itself when there are no badges)
//   "team.notification.team_badge"           openTeamBadge                 marked read
//   "team.notification.new_thread",
//   "team.notification"                      openTeamNotification          marked read
//   "weekly.newarticle"                      openNewWeekly                 marked read
//   "weekly.new_comment_reply"               openWeeklyCommentReplied      marked read
//   "broadcast.broadcast"                    openBroadcast                 marked read
//   "event.subscribe_message"                openActivity                  marked read
//   the seven plan events                    openPlanResultForNotificationName  marked read
//   any other stored event                   openWebviewWithURLString(redirectUrl)  marked read
//
// "Marked read" happens only when the dispatcher answered true; the result
// is the dispatcher's. The dispatcher is the singleton factory's.
// Threads: main thread. Persists nothing.
class LMNotificationHandler {
 public:
  static std::shared_ptr<LMNotificationHandler> sharedHandler();

  LMNotificationHandler() = default;
  virtual ~LMNotificationHandler() = default;
  LMNotificationHandler(const LMNotificationHandler&) = delete;
  LMNotificationHandler& operator=(const LMNotificationHandler&) = delete;

  virtual bool handleNotificationWithEvent(const std::string& event);
};

class LMNotificationService final : public LMNotificationReadMarker,
                                    public std::enable_shared_from_this<LMNotificationService> {
 public:
  static std::shared_ptr<LMNotificationService> defaultService();

  LMNotificationService();
  ~LMNotificationService() override;
  LMNotificationService(const LMNotificationService&) = delete;
  LMNotificationService& operator=(const LMNotificationService&) = delete;

  // Released version: fetches the list and, on success, stores it and
  // announces the change (an error changes nothing). Otherwise stores an
  // empty list and announces the change.
  void reloadNotifications();
  // Replaces the store with `notifications`, each under its notification's
  // event (the later of two wins; entries without an event are skipped).
  // Does not announce.
  void didFetchNotification(const std::vector<LumUserNotification>& notifications);
  // Empties and drops the store, and announces the change.
  void clearNotifications();
  // Posts "kLMNotificationDidUpatedNotification" on the main queue.
  void triggerNotificationEvent();

  std::optional<LumUserNotification> notificationForEvent(const std::string& event) const;
  bool notificationExistsForEvent(const std::string& event) const;
  // When `event` is stored: tells the service (no completion), removes it
  // and announces the change. Otherwise nothing.
  void setNotificationAsReadWithEvent(const std::string& event) override;
  void setNotificationsAsReadWithEvents(const std::vector<std::string>& events);
  // Removes `event` locally and announces the change.
  void removeLocalNotificationForEvent(const std::string& event);

  // Every stored entry (none while the running version is not released),
  // ordered by event name; and their number.
  std::vector<LumUserNotification> appCanHandleNotificaitons() const;
  size_t countOfAppCanHandleNotifications() const;

  // 0: the three reading-plan events; 1: the two listening-plan events;
  // 2: the two sentence-plan events; other types: none.
  static std::vector<std::string> planNotificationNamesForPlanType(uint64_t planType);
  // 0 for the reading-plan events, 1 for the listening-plan events, 2 for
  // anything else.
  static uint64_t planTypeForNotificationName(const std::string& notificationName);

  // The handler (held weakly); none by default.
  void setHandler(std::weak_ptr<LMNotificationHandler> handler);
  // Passes `event` to the handler; false when none is set.
  bool handleNotification(const std::string& event);

 private:
  using Store = std::map<std::string, LumUserNotification>;

  static Store storeFrom(const std::vector<LumUserNotification>& notifications);
  // Applies a fetched list when neither the account nor the generation
  // changed since the reload started; answers whether it did.
  bool applyReload(const std::vector<LumUserNotification>& notifications, uint64_t generation,
                   std::optional<int64_t> account);
  // The store, when it belongs to `account`; null otherwise.
  const Store* storeFor(std::optional<int64_t> account) const LUM_REQUIRES(mu_);

  mutable Mutex mu_;
  std::optional<Store> store_ LUM_GUARDED_BY(mu_);
  std::optional<int64_t> owner_ LUM_GUARDED_BY(mu_);  // the account the store was filled for
  uint64_t generation_ LUM_GUARDED_BY(mu_) = 0;
  std::weak_ptr<LMNotificationHandler> handler_ LUM_GUARDED_BY(mu_);
};

// Makes the shared service the controller dispatcher's read marker.
void registerNotificationService();

}  // namespace lum
