// What the check-in flow asks of pieces outside it, each a small interface
// with a default the host or a later module replaces:
//
//   LMCheckinPageSource   the local root of the offline check-in page and
//                         the update check to start when its index.html is
//                         missing (default: the offline bundle's folder and
//                         update check, LMFlexUtility)
//   LMPunchHost           the host app's own task name, starting its own
//                         task, opening its rating page (default: the task
//                         name of the running app of the family, Global's
//                         startTaskForSelf(), the app-store review page)
//   LMPunchShareService   the share panel, the share address per platform,
//                         sharing a link or an image (recording stand-in)
//   LMPunchPageCapture    a web page captured as an image of a given width
//                         (recording stand-in)
//   LMPunchHelpPages      the WeChat-reminder help page (recording stand-in)
//
// Threads: the setters and getters may be called from any thread; the
// flow calls the collaborators on the main thread, except the page source,
// which it calls on a global queue. Persists nothing. resetSingletons()
// puts the defaults back.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lum/model/punch/lm_punch_qualification.h"
#include "lum/platform/json.h"
#include "lum/platform/mutex.h"

namespace lum {

class NavigationController;

// The WeChat Moments platform code of the social service.
inline constexpr int kPunchSharePlatformWechatTimeline = 6;

class LMCheckinPageSource {
 public:
  virtual ~LMCheckinPageSource() = default;
  // The folder the offline pages live in (no trailing slash).
  virtual std::string localRoot() const;
  // Starts a check for a newer offline bundle.
  virtual void startUpdateCheck();
};

class LMPunchHost {
 public:
  virtual ~LMPunchHost() = default;
  // The product key of the host app's own task ("lexio", ...), if any.
  virtual std::optional<std::string> getMyTaskName() const;
  virtual void startTaskForSelf();
  virtual void openRatingPage();
};

class LMPunchShareService {
 public:
  virtual ~LMPunchShareService() = default;
  // Shows the share panel; `chosen` runs once with the platform picked.
  virtual void showSharePanel(const LMPunchQualification& qualification, std::function<void(int platform)> chosen) = 0;
  // The share address for `platform` among the fetched short links.
  virtual std::optional<std::string> shareURLForPlatform(int platform, const Json& shortLinks) const = 0;
  virtual void shareLink(int platform, const std::string& url, const LMPunchQualification& qualification) = 0;
  virtual void shareImage(int platform, const std::string& image) = 0;
};

class LMPunchPageCapture {
 public:
  virtual ~LMPunchPageCapture() = default;
  // The page at `url`, `width` points wide; `done` runs once (nothing when
  // the capture failed).
  virtual void capturePage(const std::string& url, double width,
                           std::function<void(std::optional<std::string> image)> done) = 0;
};

class LMPunchHelpPages {
 public:
  virtual ~LMPunchHelpPages() = default;
  virtual void openWechatReminderHelp(const std::shared_ptr<NavigationController>& navController) = 0;
};

// ---- Recording stand-ins

class RecordingPunchShareService final : public LMPunchShareService {
 public:
  struct Shared {
    int platform = 0;
    std::string kind;  // "link" or "image"
    std::string content;  // the address or the image
  };
  void showSharePanel(const LMPunchQualification& qualification, std::function<void(int platform)> chosen) override;
  // The short link under "wechat_timeline" for code 6, "wechat_session",
  // "weibo", "qq" for 1, 2, 3; else the first one.
  std::optional<std::string> shareURLForPlatform(int platform, const Json& shortLinks) const override;
  void shareLink(int platform, const std::string& url, const LMPunchQualification& qualification) override;
  void shareImage(int platform, const std::string& image) override;

  size_t panelsShown() const;
  // Picks `platform` on the last panel shown; false when none is waiting.
  bool choose(int platform);
  std::vector<Shared> shares() const;

 private:
  mutable Mutex mu_;
  size_t panels_ LUM_GUARDED_BY(mu_) = 0;
  std::function<void(int)> pending_ LUM_GUARDED_BY(mu_);
  std::vector<Shared> shares_ LUM_GUARDED_BY(mu_);
};

class RecordingPunchPageCapture final : public LMPunchPageCapture {
 public:
  struct Capture {
    std::string url;
    double width = 0;
  };
  // Answers at once with "<image of URL>".
  void capturePage(const std::string& url, double width,
                   std::function<void(std::optional<std::string> image)> done) override;
  std::vector<Capture> captures() const;

 private:
  mutable Mutex mu_;
  std::vector<Capture> captures_ LUM_GUARDED_BY(mu_);
};

class RecordingPunchHelpPages final : public LMPunchHelpPages {
 public:
  void openWechatReminderHelp(const std::shared_ptr<NavigationController>& navController) override;
  size_t opened() const;

 private:
  mutable Mutex mu_;
  size_t opened_ LUM_GUARDED_BY(mu_) = 0;
};

class LMPunchCollaborators {
 public:
  LMPunchCollaborators() = delete;
  static std::shared_ptr<LMCheckinPageSource> pageSource();
  static std::shared_ptr<LMPunchHost> host();
  static std::shared_ptr<LMPunchShareService> shareService();
  static std::shared_ptr<LMPunchPageCapture> pageCapture();
  static std::shared_ptr<LMPunchHelpPages> helpPages();
  // nullptr puts the default back.
  static void setPageSource(std::shared_ptr<LMCheckinPageSource> source);
  static void setHost(std::shared_ptr<LMPunchHost> host);
  static void setShareService(std::shared_ptr<LMPunchShareService> service);
  static void setPageCapture(std::shared_ptr<LMPunchPageCapture> capture);
  static void setHelpPages(std::shared_ptr<LMPunchHelpPages> pages);
};

}  // namespace lum
