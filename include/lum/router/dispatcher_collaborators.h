// What the controller dispatcher asks of modules that are not in this tree
// yet: the check-in flow (openTodayPunch) and the notification service's
// mark-as-read (openBadge). Each is a small interface with a recording
// stand-in, installed until the owning module registers its own.
//
// Threads: the setters and getters may be called from any thread; the
// dispatcher calls the collaborators on the main thread. Persists nothing.
// resetSingletons() puts fresh recording stand-ins back.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "lum/platform/mutex.h"

namespace lum {

class NavigationController;

// LMPunchService's startPunchInNavController: the whole check-in flow.
class LMPunchFlowStarter {
 public:
  virtual ~LMPunchFlowStarter() = default;
  virtual void startPunchInNavController(const std::shared_ptr<NavigationController>& navController) = 0;
};

// LMNotificationService's setNotificationAsReadWithEvent.
class LMNotificationReadMarker {
 public:
  virtual ~LMNotificationReadMarker() = default;
  virtual void setNotificationAsReadWithEvent(const std::string& event) = 0;
};

class RecordingPunchFlowStarter final : public LMPunchFlowStarter {
 public:
  void startPunchInNavController(const std::shared_ptr<NavigationController>& navController) override;
  // The stacks the flow was started in, oldest first.
  std::vector<std::shared_ptr<NavigationController>> starts() const;

 private:
  mutable Mutex mu_;
  std::vector<std::shared_ptr<NavigationController>> starts_ LUM_GUARDED_BY(mu_);
};

class RecordingNotificationReadMarker final : public LMNotificationReadMarker {
 public:
  void setNotificationAsReadWithEvent(const std::string& event) override;
  std::vector<std::string> events() const;

 private:
  mutable Mutex mu_;
  std::vector<std::string> events_ LUM_GUARDED_BY(mu_);
};

class LMDispatcherCollaborators {
 public:
  LMDispatcherCollaborators() = delete;
  // The installed ones (the recording stand-ins until replaced).
  static std::shared_ptr<LMPunchFlowStarter> punchFlow();
  static std::shared_ptr<LMNotificationReadMarker> notificationReadMarker();
  // nullptr puts a fresh recording stand-in back.
  static void setPunchFlow(std::shared_ptr<LMPunchFlowStarter> starter);
  static void setNotificationReadMarker(std::shared_ptr<LMNotificationReadMarker> marker);
};

}  // namespace lum
