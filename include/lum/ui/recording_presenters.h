// Recording presenters: every presenter of the seam kept as data, for tests
// and as the default until a host installs its own. Each keeps typed records
// of what it was asked to show and also writes the same one-line
// descriptions the console presenters print into a shared PresentationLog,
// so a test can assert either the records or the lines. Every log keeps at
// most kRecordingLimit entries (the oldest go first), so a host that never
// installs presenters does not grow without bound.
//
// installRecordingPresentation() installs a fresh set into the shared
// Presentation and returns it typed.
//
// Threads: presenters are called on the main thread; the read accessors may
// be called from any thread (each class locks its own records). Test
// actions (Alert::answer, RecordingWordWindow::close, ...) answer on the
// main thread. Persists nothing.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lum/platform/mutex.h"
#include "lum/ui/control.h"
#include "lum/ui/presentation.h"

namespace lum {

inline constexpr size_t kRecordingLimit = 10000;

// The lines of a recording set, in the order the events happened.
class PresentationLog {
 public:
  void add(std::string line);
  std::vector<std::string> lines() const;
  void clear();

 private:
  mutable Mutex mu_;
  std::deque<std::string> lines_ LUM_GUARDED_BY(mu_);
};

class RecordingNavigationPresenter final : public NavigationPresenter {
 public:
  explicit RecordingNavigationPresenter(std::shared_ptr<PresentationLog> log = nullptr);
  void navigationDidChange(const NavigationEvent& event) override;

  std::vector<NavigationEvent> events() const;
  void clear();

 private:
  std::shared_ptr<PresentationLog> log_;
  mutable Mutex mu_;
  std::deque<NavigationEvent> events_ LUM_GUARDED_BY(mu_);
};

class RecordingAlertPresenter final : public AlertPresenter {
 public:
  explicit RecordingAlertPresenter(std::shared_ptr<PresentationLog> log = nullptr);

  void showAlert(const std::shared_ptr<Alert>& alert) override;
  void dismissAlert(const Alert& alert, bool animated) override;
  void showLoading(const std::optional<std::string>& message) override;
  void dismissLoading() override;
  void showMessage(const ShortMessage& message) override;
  void hideMessage(const ShortMessage& message) override;

  // Every alert shown, oldest first; the last one, or empty.
  std::vector<std::shared_ptr<Alert>> alerts() const;
  std::shared_ptr<Alert> lastAlert() const;
  // Ids of the alerts the library took down.
  std::vector<uint64_t> dismissedAlerts() const;
  bool isLoadingVisible() const;
  // The message of each showLoading(), in order (nullopt: no message).
  std::vector<std::optional<std::string>> loadingShows() const;
  size_t loadingDismissals() const;
  std::vector<ShortMessage> messages() const;
  std::vector<uint64_t> hiddenMessages() const;
  void clear();

 private:
  std::shared_ptr<PresentationLog> log_;
  mutable Mutex mu_;
  std::deque<std::shared_ptr<Alert>> alerts_ LUM_GUARDED_BY(mu_);
  std::deque<uint64_t> dismissed_ LUM_GUARDED_BY(mu_);
  bool loading_ LUM_GUARDED_BY(mu_) = false;
  std::deque<std::optional<std::string>> loadingShows_ LUM_GUARDED_BY(mu_);
  size_t loadingDismissals_ LUM_GUARDED_BY(mu_) = 0;
  std::deque<ShortMessage> messages_ LUM_GUARDED_BY(mu_);
  std::deque<uint64_t> hidden_ LUM_GUARDED_BY(mu_);
};

class RecordingSystemOpener final : public SystemOpener {
 public:
  enum class Kind { URL, InAppBrowser };
  struct Opened {
    Kind kind = Kind::URL;
    std::string url;
    std::string over;  // the screen under the in-app browser
  };

  explicit RecordingSystemOpener(std::shared_ptr<PresentationLog> log = nullptr);

  bool openURL(std::string_view url) override;
  bool presentInAppBrowser(std::string_view url, const std::shared_ptr<Screen>& over) override;

  // What was opened, in order.
  std::vector<Opened> opened() const;
  // URLs openURL() was asked for and could not open.
  std::vector<std::string> refused() const;
  void clear();

 private:
  std::shared_ptr<PresentationLog> log_;
  mutable Mutex mu_;
  std::deque<Opened> opened_ LUM_GUARDED_BY(mu_);
  std::deque<std::string> refused_ LUM_GUARDED_BY(mu_);
};

// A web view without an engine: it records loads and scripts, and plays
// navigations a test asks for through the owner's link policy.
class PlaceholderWebView final : public WebView {
 public:
  struct Load {
    std::string url;      // the URL loaded (the base URL for HTML)
    std::string html;     // the HTML text for loadHTMLString()
    bool isHTML = false;
  };

  explicit PlaceholderWebView(std::string owner, std::shared_ptr<PresentationLog> log = nullptr);

  void loadURL(const std::string& url) override;
  void loadHTMLString(const std::string& html, const std::string& baseURL) override;
  void stopLoading() override;
  void reload() override;
  bool canGoBack() const override;
  void goBack() override;
  std::string currentURL() const override;
  // Records the script; the completion gets the result set for that exact
  // script with setScriptResult(), else null.
  void evaluateJavaScript(const std::string& script, ScriptCompletion completion) override;

  // A navigation inside the page (a tapped link, a redirect): asks the link
  // policy and, when allowed, loads it (start and finish callbacks).
  // Answers whether it was allowed.
  bool simulateNavigation(const std::string& url, WebNavigationType type = WebNavigationType::LinkClicked);
  // Ends the current load with `error` instead of finishing it (the next
  // load finishes normally again).
  void failNextLoad(const Error& error);
  void setScriptResult(const std::string& script, const Json& result);

  const std::string& owner() const { return owner_; }
  std::vector<Load> loads() const;
  std::vector<std::string> scripts() const;
  // URLs the link policy refused.
  std::vector<std::string> refusedNavigations() const;

 private:
  void load(Load entry, WebNavigationType type, bool askPolicy);

  const std::string owner_;
  std::shared_ptr<PresentationLog> log_;
  std::vector<Load> history_;  // main thread only
  std::optional<Error> nextFailure_;
  mutable Mutex mu_;
  std::vector<Load> loads_ LUM_GUARDED_BY(mu_);
  std::vector<std::string> scripts_ LUM_GUARDED_BY(mu_);
  std::vector<std::string> refused_ LUM_GUARDED_BY(mu_);
  std::vector<std::pair<std::string, Json>> scriptResults_ LUM_GUARDED_BY(mu_);
};

class RecordingWebPagePresenter final : public WebPagePresenter {
 public:
  explicit RecordingWebPagePresenter(std::shared_ptr<PresentationLog> log = nullptr);
  std::shared_ptr<WebView> makeWebView(const std::shared_ptr<Screen>& owner) override;
  // The web views made (held weakly: a gone one answers null), oldest first.
  std::vector<std::shared_ptr<PlaceholderWebView>> webViews() const;
  std::shared_ptr<PlaceholderWebView> lastWebView() const;

 private:
  std::shared_ptr<PresentationLog> log_;
  mutable Mutex mu_;
  std::deque<std::weak_ptr<PlaceholderWebView>> views_ LUM_GUARDED_BY(mu_);
};

class RecordingPurchaseOverlay final : public PurchaseOverlayPresenter {
 public:
  explicit RecordingPurchaseOverlay(std::shared_ptr<PresentationLog> log = nullptr);
  void showOverlay() override;
  void dismissOverlay() override;
  bool isOverlayShown() const override;
  size_t showCount() const;

 private:
  std::shared_ptr<PresentationLog> log_;
  mutable Mutex mu_;
  bool shown_ LUM_GUARDED_BY(mu_) = false;
  size_t shows_ LUM_GUARDED_BY(mu_) = 0;
};

// A control that remembers every state it was given.
class RecordingControl final : public Control {
 public:
  explicit RecordingControl(std::string name, bool enabled = true, std::shared_ptr<PresentationLog> log = nullptr);
  const std::string& name() const override { return name_; }
  bool isEnabled() const override;
  void setEnabled(bool enabled) override;
  std::vector<bool> changes() const;

 private:
  const std::string name_;
  std::shared_ptr<PresentationLog> log_;
  mutable Mutex mu_;
  bool enabled_ LUM_GUARDED_BY(mu_);
  std::vector<bool> changes_ LUM_GUARDED_BY(mu_);
};

class RecordingWordWindow final : public WordWindowPresenter {
 public:
  explicit RecordingWordWindow(std::shared_ptr<PresentationLog> log = nullptr);
  void showWordWindow(const std::string& word, const Json& card, std::function<void()> didDisappear) override;
  void updateWordCard(const Json& card) override;
  void dismissWordWindow() override;
  bool isWordWindowVisible() const override;

  // The user closes the window (main thread).
  void close();
  std::vector<std::string> words() const;
  Json currentCard() const;

 private:
  std::shared_ptr<PresentationLog> log_;
  mutable Mutex mu_;
  bool visible_ LUM_GUARDED_BY(mu_) = false;
  std::vector<std::string> words_ LUM_GUARDED_BY(mu_);
  Json card_ LUM_GUARDED_BY(mu_);
  std::function<void()> didDisappear_ LUM_GUARDED_BY(mu_);
};

class RecordingCaptchaView final : public CaptchaView {
 public:
  RecordingCaptchaView(std::weak_ptr<CaptchaViewDelegate> delegate, std::shared_ptr<PresentationLog> log);
  void setCaptcha(const std::string& imageURL, const std::string& key) override;
  void dismiss() override;
  bool isShown() const override;

  // The user asks for another picture / submits `code` (main thread).
  void requestCaptcha();
  void submit(const std::string& code);
  std::string imageURL() const;
  std::string key() const;

 private:
  std::weak_ptr<CaptchaViewDelegate> delegate_;
  std::shared_ptr<PresentationLog> log_;
  mutable Mutex mu_;
  bool shown_ LUM_GUARDED_BY(mu_) = true;
  std::string imageURL_ LUM_GUARDED_BY(mu_);
  std::string key_ LUM_GUARDED_BY(mu_);
};

class RecordingCaptchaViewPresenter final : public CaptchaViewPresenter {
 public:
  explicit RecordingCaptchaViewPresenter(std::shared_ptr<PresentationLog> log = nullptr);
  std::shared_ptr<CaptchaView> showCaptchaView(const Json& qualification,
                                               const std::shared_ptr<NavigationController>& over,
                                               std::weak_ptr<CaptchaViewDelegate> delegate) override;
  std::vector<std::shared_ptr<RecordingCaptchaView>> views() const;

 private:
  std::shared_ptr<PresentationLog> log_;
  mutable Mutex mu_;
  std::deque<std::shared_ptr<RecordingCaptchaView>> views_ LUM_GUARDED_BY(mu_);
};

class RecordingRatingPrompt final : public RatingPromptPresenter {
 public:
  explicit RecordingRatingPrompt(std::shared_ptr<PresentationLog> log = nullptr);
  void showRatingPrompt(std::function<void(bool goToRating)> answer) override;
  size_t shownCount() const;
  // Answers the prompt shown last (main thread); false when none waits.
  bool answer(bool goToRating);

 private:
  std::shared_ptr<PresentationLog> log_;
  mutable Mutex mu_;
  size_t shown_ LUM_GUARDED_BY(mu_) = 0;
  std::function<void(bool)> pending_ LUM_GUARDED_BY(mu_);
};

class RecordingAppearanceSink final : public AppearanceSink {
 public:
  explicit RecordingAppearanceSink(std::shared_ptr<PresentationLog> log = nullptr);
  void setNavigationBarTitleAttributes(const Json& attributes) override;
  void setStatusBarStyle(int64_t style) override;
  void setKeyboardAppearance(int64_t appearance) override;

  Json titleAttributes() const;
  std::optional<int64_t> statusBarStyle() const;
  std::optional<int64_t> keyboardAppearance() const;

 private:
  std::shared_ptr<PresentationLog> log_;
  mutable Mutex mu_;
  Json titleAttributes_ LUM_GUARDED_BY(mu_);
  std::optional<int64_t> statusBarStyle_ LUM_GUARDED_BY(mu_);
  std::optional<int64_t> keyboardAppearance_ LUM_GUARDED_BY(mu_);
};

class RecordingIncomingURLSink final : public IncomingURLSink {
 public:
  struct Entry {
    IncomingURL url;
    std::string takenBy;
  };
  explicit RecordingIncomingURLSink(std::shared_ptr<PresentationLog> log = nullptr);
  void incomingURL(const IncomingURL& url, const std::string& takenBy) override;
  std::vector<Entry> entries() const;

 private:
  std::shared_ptr<PresentationLog> log_;
  mutable Mutex mu_;
  std::deque<Entry> entries_ LUM_GUARDED_BY(mu_);
};

// A full recording set sharing one log.
struct RecordingPresentation {
  std::shared_ptr<PresentationLog> log;
  std::shared_ptr<RecordingNavigationPresenter> navigation;
  std::shared_ptr<RecordingAlertPresenter> alerts;
  std::shared_ptr<RecordingSystemOpener> opener;
  std::shared_ptr<RecordingWebPagePresenter> webPages;
  std::shared_ptr<RecordingPurchaseOverlay> purchaseOverlay;
  std::shared_ptr<RecordingWordWindow> wordWindow;
  std::shared_ptr<RecordingCaptchaViewPresenter> captcha;
  std::shared_ptr<RecordingRatingPrompt> ratingPrompt;
  std::shared_ptr<RecordingAppearanceSink> appearance;
  std::shared_ptr<RecordingIncomingURLSink> incomingURLs;

  PresenterSet set() const;
  std::vector<std::string> lines() const { return log->lines(); }
};

RecordingPresentation makeRecordingPresentation();
// Makes a recording set and installs it into Presentation::shared().
RecordingPresentation installRecordingPresentation();

}  // namespace lum
