/*
 * Holds the punch-flow starter and the notification read marker that the controller dispatcher
 * calls, each replaceable at run time behind one mutex. Both slots start as recording
 * implementations that only store what they receive, under their own mutex, and hand back copies.
 * Setting a slot to null puts a fresh recording one back, and the singleton reset hook does that
 * for both.
 */
#include "lum/router/dispatcher_collaborators.h"

#include "lum/platform/settings.h"

namespace lum {

void RecordingPunchFlowStarter::startPunchInNavController(const std::shared_ptr<NavigationController>& navController) {
  MutexLock lock(mu_);
  starts_.push_back(navController);
}

// Returns a copy, so the caller can read it while further starts are recorded.
std::vector<std::shared_ptr<NavigationController>> RecordingPunchFlowStarter::starts() const {
  MutexLock lock(mu_);
  return starts_;
}

void RecordingNotificationReadMarker::setNotificationAsReadWithEvent(const std::string& event) {
  MutexLock lock(mu_);
  events_.push_back(event);
}

std::vector<std::string> RecordingNotificationReadMarker::events() const {
  MutexLock lock(mu_);
  return events_;
}

namespace {

struct Slots {
  Mutex mu;
  std::shared_ptr<LMPunchFlowStarter> punchFlow LUM_GUARDED_BY(mu) = std::make_shared<RecordingPunchFlowStarter>();
  std::shared_ptr<LMNotificationReadMarker> marker LUM_GUARDED_BY(mu) =
      std::make_shared<RecordingNotificationReadMarker>();
};

// Built once and never freed; the reset hook is registered on the first getter or setter call,
// before that call touches a slot.
Slots& slots() {
  static auto* s = [] {
    auto* created = new Slots;
    registerSingletonReset([] {
      LMDispatcherCollaborators::setPunchFlow(nullptr);
      LMDispatcherCollaborators::setNotificationReadMarker(nullptr);
    });
    return created;
  }();
  return *s;
}

}  // namespace

// The shared pointer is copied under the lock, so a later set does not free an object a caller
// still holds.
std::shared_ptr<LMPunchFlowStarter> LMDispatcherCollaborators::punchFlow() {
  auto& s = slots();
  MutexLock lock(s.mu);
  return s.punchFlow;
}

std::shared_ptr<LMNotificationReadMarker> LMDispatcherCollaborators::notificationReadMarker() {
  auto& s = slots();
  MutexLock lock(s.mu);
  return s.marker;
}

void LMDispatcherCollaborators::setPunchFlow(std::shared_ptr<LMPunchFlowStarter> starter) {
  // Null means back to the default: a new recording starter, which drops whatever the old one had
  // recorded.
  if (!starter) starter = std::make_shared<RecordingPunchFlowStarter>();
  auto& s = slots();
  MutexLock lock(s.mu);
  std::swap(s.punchFlow, starter);  // the old one is released outside the lock
}

void LMDispatcherCollaborators::setNotificationReadMarker(std::shared_ptr<LMNotificationReadMarker> marker) {
  if (!marker) marker = std::make_shared<RecordingNotificationReadMarker>();
  auto& s = slots();
  MutexLock lock(s.mu);
  std::swap(s.marker, marker);
}

}  // namespace lum
