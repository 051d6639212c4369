/*
 * Implements presenters that record what they are asked to do instead of showing UI. Each one
 * writes a readable line to a shared PresentationLog and keeps typed records under its own mutex,
 * for later inspection. Most records are capped at kRecordingLimit: some drop the oldest entry
 * through bounded, and others stop accepting entries once full. makeRecordingPresentation builds
 * one of each presenter around a single log, and installRecordingPresentation puts that set into
 * the shared Presentation. Callbacks are run with no lock held, including word-window close
 * callbacks, rating answers and web view delegate calls.
 */
#include "lum/ui/recording_presenters.h"

#include "lum/platform/main_queue.h"
#include "lum/platform/url.h"
#include "lum/ui/screen.h"
#include "presentation_lines.h"

namespace lum {
namespace {

// Appends, then drops from the front until the size is back at kRecordingLimit, so the newest
// entries are the ones kept.
template <typename T>
void bounded(std::deque<T>& log, T value) {
  log.push_back(std::move(value));
  while (log.size() > kRecordingLimit) log.pop_front();
}

// Returns a vector snapshot, so the caller can read it after the lock has been released.
template <typename T>
std::vector<T> copied(const std::deque<T>& log) {
  return std::vector<T>(log.begin(), log.end());
}

// A null log is accepted and just skips the line.
void note(const std::shared_ptr<PresentationLog>& log, std::string line) {
  if (log) log->add(std::move(line));
}

}  // namespace

// --- PresentationLog ---------------------------------------------------------------

void PresentationLog::add(std::string line) {
  MutexLock lock(mu_);
  // A line stays until kRecordingLimit newer lines push it out.
  bounded(lines_, std::move(line));
}

std::vector<std::string> PresentationLog::lines() const {
  MutexLock lock(mu_);
  return copied(lines_);
}

void PresentationLog::clear() {
  MutexLock lock(mu_);
  lines_.clear();
}

// --- Navigation ------------------------------------------------------------------------

RecordingNavigationPresenter::RecordingNavigationPresenter(std::shared_ptr<PresentationLog> log)
    : log_(std::move(log)) {}

// The line goes to the shared log before this presenter's lock is taken, so the two mutexes are
// never held together.
void RecordingNavigationPresenter::navigationDidChange(const NavigationEvent& event) {
  note(log_, ui_lines::navigation(event));
  MutexLock lock(mu_);
  bounded(events_, event);
}

std::vector<NavigationEvent> RecordingNavigationPresenter::events() const {
  MutexLock lock(mu_);
  return copied(events_);
}

void RecordingNavigationPresenter::clear() {
  MutexLock lock(mu_);
  events_.clear();
}

// --- Alerts -----------------------------------------------------------------------------

RecordingAlertPresenter::RecordingAlertPresenter(std::shared_ptr<PresentationLog> log) : log_(std::move(log)) {}

// alert is dereferenced without a check, so it must not be null.
void RecordingAlertPresenter::showAlert(const std::shared_ptr<Alert>& alert) {
  note(log_, ui_lines::alertShown(*alert));
  MutexLock lock(mu_);
  bounded(alerts_, alert);
}

// The unnamed bool is ignored. Only the alert's id is recorded.
void RecordingAlertPresenter::dismissAlert(const Alert& alert, bool) {
  note(log_, ui_lines::alertDismissed(alert));
  MutexLock lock(mu_);
  bounded(dismissed_, alert.id());
}

void RecordingAlertPresenter::showLoading(const std::optional<std::string>& message) {
  note(log_, ui_lines::loadingShown(message));
  MutexLock lock(mu_);
  // loading_ reflects only the latest show or dismiss, so two shows followed by one dismiss leave
  // it false.
  loading_ = true;
  bounded(loadingShows_, message);
}

void RecordingAlertPresenter::dismissLoading() {
  note(log_, ui_lines::loadingDismissed());
  MutexLock lock(mu_);
  loading_ = false;
  // A plain counter, not capped like the recorded lists.
  ++loadingDismissals_;
}

void RecordingAlertPresenter::showMessage(const ShortMessage& message) {
  note(log_, ui_lines::messageShown(message));
  MutexLock lock(mu_);
  bounded(messages_, message);
}

void RecordingAlertPresenter::hideMessage(const ShortMessage& message) {
  note(log_, ui_lines::messageHidden(message));
  MutexLock lock(mu_);
  bounded(hidden_, message.id);
}

std::vector<std::shared_ptr<Alert>> RecordingAlertPresenter::alerts() const {
  MutexLock lock(mu_);
  return copied(alerts_);
}

std::shared_ptr<Alert> RecordingAlertPresenter::lastAlert() const {
  MutexLock lock(mu_);
  return alerts_.empty() ? nullptr : alerts_.back();
}

std::vector<uint64_t> RecordingAlertPresenter::dismissedAlerts() const {
  MutexLock lock(mu_);
  return copied(dismissed_);
}

bool RecordingAlertPresenter::isLoadingVisible() const {
  MutexLock lock(mu_);
  return loading_;
}

std::vector<std::optional<std::string>> RecordingAlertPresenter::loadingShows() const {
  MutexLock lock(mu_);
  return copied(loadingShows_);
}

size_t RecordingAlertPresenter::loadingDismissals() const {
  MutexLock lock(mu_);
  return loadingDismissals_;
}

std::vector<ShortMessage> RecordingAlertPresenter::messages() const {
  MutexLock lock(mu_);
  return copied(messages_);
}

std::vector<uint64_t> RecordingAlertPresenter::hiddenMessages() const {
  MutexLock lock(mu_);
  return copied(hidden_);
}

// loading_ is left as it is, so a visible loading indicator still reads as visible after clear.
void RecordingAlertPresenter::clear() {
  MutexLock lock(mu_);
  alerts_.clear();
  dismissed_.clear();
  loadingShows_.clear();
  loadingDismissals_ = 0;
  messages_.clear();
  hidden_.clear();
}

// --- System opener ------------------------------------------------------------------------

RecordingSystemOpener::RecordingSystemOpener(std::shared_ptr<PresentationLog> log) : log_(std::move(log)) {}

bool RecordingSystemOpener::openURL(std::string_view url) {
  // canOpenURL decides the outcome. A refused URL goes to refused_ and never to opened_.
  if (!canOpenURL(url)) {
    note(log_, ui_lines::refused(url));
    MutexLock lock(mu_);
    bounded(refused_, std::string(url));
    return false;
  }
  note(log_, ui_lines::opened(url));
  MutexLock lock(mu_);
  bounded(opened_, Opened{Kind::URL, std::string(url), {}});
  return true;
}

bool RecordingSystemOpener::presentInAppBrowser(std::string_view url, const std::shared_ptr<Screen>& over) {
  const auto parts = parseURL(url);
  // Only http or https URLs with a non-empty host are accepted, e.g. a mailto: URL is refused.
  if (!parts || (parts->scheme != "http" && parts->scheme != "https") || parts->host.empty()) {
    note(log_, ui_lines::refused(url));
    MutexLock lock(mu_);
    bounded(refused_, std::string(url));
    return false;
  }
  // Empty when no screen is given, and the log line then says "nothing".
  const std::string overName = over ? over->className() : std::string();
  note(log_, ui_lines::browser(url, overName));
  MutexLock lock(mu_);
  bounded(opened_, Opened{Kind::InAppBrowser, std::string(url), overName});
  return true;
}

std::vector<RecordingSystemOpener::Opened> RecordingSystemOpener::opened() const {
  MutexLock lock(mu_);
  return copied(opened_);
}

std::vector<std::string> RecordingSystemOpener::refused() const {
  MutexLock lock(mu_);
  return copied(refused_);
}

void RecordingSystemOpener::clear() {
  MutexLock lock(mu_);
  opened_.clear();
  refused_.clear();
}

// --- Web pages ---------------------------------------------------------------------------

PlaceholderWebView::PlaceholderWebView(std::string owner, std::shared_ptr<PresentationLog> log)
    : owner_(std::move(owner)), log_(std::move(log)) {}

// Every load takes the same path. When askPolicy is set, the delegate's policy is asked first;
// then the load is recorded, start is reported, and finally either the queued failure or a finish
// is reported. A refusal returns before anything reaches loads_ or history_, and no start is
// reported.
void PlaceholderWebView::load(Load entry, WebNavigationType type, bool askPolicy) {
  auto delegate = this->delegate();
  if (askPolicy && delegate &&
      !delegate->webViewShouldStartLoad(*this, WebNavigationRequest{entry.url, type, true})) {
    note(log_, ui_lines::webRefused(owner_, entry.url));
    MutexLock lock(mu_);
    refused_.push_back(entry.url);
    return;
  }
  note(log_, entry.isHTML ? ui_lines::webHTML(owner_, entry.url) : ui_lines::webLoad(owner_, entry.url));
  {
    MutexLock lock(mu_);
    // loads_ and history_ stop growing at kRecordingLimit rather than dropping their oldest
    // entries.
    if (loads_.size() < kRecordingLimit) loads_.push_back(entry);
  }
  if (history_.size() < kRecordingLimit) history_.push_back(entry);
  if (delegate) delegate->webViewDidStartLoad(*this);
  // A failure set by failNextLoad applies to this one load and is cleared before reporting, so the
  // following load finishes normally.
  if (nextFailure_) {
    const Error error = *nextFailure_;
    nextFailure_.reset();
    note(log_, ui_lines::webFailed(owner_, entry.url, error));
    if (delegate) delegate->webViewDidFailLoad(*this, error);
  } else if (delegate) {
    delegate->webViewDidFinishLoad(*this);
  }
}

// URL loads consult the delegate and HTML loads never do. An HTML entry records its base URL as
// its url.
void PlaceholderWebView::loadURL(const std::string& url) { load(Load{url, {}, false}, WebNavigationType::Other, true); }

void PlaceholderWebView::loadHTMLString(const std::string& html, const std::string& baseURL) {
  load(Load{baseURL, html, true}, WebNavigationType::Other, false);
}

void PlaceholderWebView::stopLoading() {}

void PlaceholderWebView::reload() {
  if (history_.empty()) return;
  // Asks the policy only for URL entries. load appends the entry again, so history [A] becomes [A,
  // A] and canGoBack turns true.
  load(history_.back(), WebNavigationType::Reload, !history_.back().isHTML);
}

bool PlaceholderWebView::canGoBack() const { return history_.size() > 1; }

// Pops the current entry and the one before it, then loads the earlier one, which pushes it back.
// E.g. [A,B,C] becomes [A,B]. If the policy refuses B, history is left as [A].
void PlaceholderWebView::goBack() {
  if (history_.size() < 2) return;
  history_.pop_back();
  Load previous = history_.back();
  history_.pop_back();
  load(previous, WebNavigationType::BackForward, !previous.isHTML);
}

std::string PlaceholderWebView::currentURL() const { return history_.empty() ? std::string() : history_.back().url; }

void PlaceholderWebView::evaluateJavaScript(const std::string& script, ScriptCompletion completion) {
  note(log_, ui_lines::webScript(owner_, script));
  Json result;
  {
    MutexLock lock(mu_);
    if (scripts_.size() < kRecordingLimit) scripts_.push_back(script);
    // When a script was given several results, the last one set wins. An unknown script yields a
    // default Json.
    for (const auto& [known, value] : scriptResults_) {
      if (known == script) result = value;
    }
  }
  // The completion runs synchronously, before this call returns, and always with no error.
  if (completion) completion(result, std::nullopt);
}

bool PlaceholderWebView::simulateNavigation(const std::string& url, WebNavigationType type) {
  // Returns true unless this load was refused, which is judged by whether refused_ grew during it.
  const size_t before = refusedNavigations().size();
  load(Load{url, {}, false}, type, true);
  return refusedNavigations().size() == before;
}

void PlaceholderWebView::failNextLoad(const Error& error) { nextFailure_ = error; }

void PlaceholderWebView::setScriptResult(const std::string& script, const Json& result) {
  MutexLock lock(mu_);
  scriptResults_.emplace_back(script, result);
}

std::vector<PlaceholderWebView::Load> PlaceholderWebView::loads() const {
  MutexLock lock(mu_);
  return loads_;
}

std::vector<std::string> PlaceholderWebView::scripts() const {
  MutexLock lock(mu_);
  return scripts_;
}

std::vector<std::string> PlaceholderWebView::refusedNavigations() const {
  MutexLock lock(mu_);
  return refused_;
}

RecordingWebPagePresenter::RecordingWebPagePresenter(std::shared_ptr<PresentationLog> log) : log_(std::move(log)) {}

std::shared_ptr<WebView> RecordingWebPagePresenter::makeWebView(const std::shared_ptr<Screen>& owner) {
  // Only weak references are kept, so the presenter never keeps a web view alive.
  auto view = std::make_shared<PlaceholderWebView>(owner ? owner->className() : std::string("nothing"), log_);
  MutexLock lock(mu_);
  bounded(views_, std::weak_ptr<PlaceholderWebView>(view));
  return view;
}

std::vector<std::shared_ptr<PlaceholderWebView>> RecordingWebPagePresenter::webViews() const {
  MutexLock lock(mu_);
  std::vector<std::shared_ptr<PlaceholderWebView>> views;
  // Views that have already been destroyed come back as null entries rather than being skipped.
  for (const auto& weak : views_) views.push_back(weak.lock());
  return views;
}

std::shared_ptr<PlaceholderWebView> RecordingWebPagePresenter::lastWebView() const {
  MutexLock lock(mu_);
  // Also null when the newest view has been destroyed, even if older ones are still alive.
  return views_.empty() ? nullptr : views_.back().lock();
}

// --- Purchase overlay, control, word window -----------------------------------------------

RecordingPurchaseOverlay::RecordingPurchaseOverlay(std::shared_ptr<PresentationLog> log) : log_(std::move(log)) {}

// A show while already shown is ignored, so shows_ counts only changes from hidden to shown.
void RecordingPurchaseOverlay::showOverlay() {
  {
    MutexLock lock(mu_);
    if (shown_) return;
    shown_ = true;
    ++shows_;
  }
  note(log_, ui_lines::overlay(true));
}

void RecordingPurchaseOverlay::dismissOverlay() {
  {
    MutexLock lock(mu_);
    if (!shown_) return;
    shown_ = false;
  }
  note(log_, ui_lines::overlay(false));
}

bool RecordingPurchaseOverlay::isOverlayShown() const {
  MutexLock lock(mu_);
  return shown_;
}

size_t RecordingPurchaseOverlay::showCount() const {
  MutexLock lock(mu_);
  return shows_;
}

RecordingControl::RecordingControl(std::string name, bool enabled, std::shared_ptr<PresentationLog> log)
    : name_(std::move(name)), log_(std::move(log)), enabled_(enabled) {}

bool RecordingControl::isEnabled() const {
  MutexLock lock(mu_);
  return enabled_;
}

void RecordingControl::setEnabled(bool enabled) {
  // Every call is logged and recorded, even when the value does not change.
  note(log_, ui_lines::control(name_, enabled));
  MutexLock lock(mu_);
  enabled_ = enabled;
  if (changes_.size() < kRecordingLimit) changes_.push_back(enabled);
}

std::vector<bool> RecordingControl::changes() const {
  MutexLock lock(mu_);
  return changes_;
}

RecordingWordWindow::RecordingWordWindow(std::shared_ptr<PresentationLog> log) : log_(std::move(log)) {}

void RecordingWordWindow::showWordWindow(const std::string& word, const Json& card,
                                         std::function<void()> didDisappear) {
  note(log_, ui_lines::wordWindow(word));
  std::function<void()> replaced;
  {
    MutexLock lock(mu_);
    // The callback of a window still on screen is swapped out here and called once the lock is
    // released.
    replaced = std::exchange(didDisappear_, std::move(didDisappear));
    visible_ = true;
    card_ = card;
    if (words_.size() < kRecordingLimit) words_.push_back(word);
  }
  // A window shown over another one closes the first.
  if (replaced) replaced();
}

void RecordingWordWindow::updateWordCard(const Json& card) {
  MutexLock lock(mu_);
  // Updates are dropped while no window is visible.
  if (visible_) card_ = card;
}

void RecordingWordWindow::dismissWordWindow() { close(); }

bool RecordingWordWindow::isWordWindowVisible() const {
  MutexLock lock(mu_);
  return visible_;
}

void RecordingWordWindow::close() {
  std::function<void()> didDisappear;
  {
    MutexLock lock(mu_);
    // A second close finds visible_ false, so the callback runs at most once.
    if (!visible_) return;
    visible_ = false;
    didDisappear = std::exchange(didDisappear_, nullptr);
  }
  note(log_, ui_lines::wordWindowClosed());
  // Called outside the lock, so the callback may open a new window.
  if (didDisappear) didDisappear();
}

std::vector<std::string> RecordingWordWindow::words() const {
  MutexLock lock(mu_);
  return words_;
}

Json RecordingWordWindow::currentCard() const {
  MutexLock lock(mu_);
  return card_;
}

// --- Captcha, rating prompt, appearance, incoming URLs ----------------------------------------

RecordingCaptchaView::RecordingCaptchaView(std::weak_ptr<CaptchaViewDelegate> delegate,
                                           std::shared_ptr<PresentationLog> log)
    : delegate_(std::move(delegate)), log_(std::move(log)) {}

void RecordingCaptchaView::setCaptcha(const std::string& imageURL, const std::string& key) {
  note(log_, ui_lines::captchaImage(imageURL));
  MutexLock lock(mu_);
  imageURL_ = imageURL;
  key_ = key;
}

void RecordingCaptchaView::dismiss() {
  {
    MutexLock lock(mu_);
    if (!shown_) return;
    shown_ = false;
  }
  note(log_, ui_lines::captchaDismissed());
}

bool RecordingCaptchaView::isShown() const {
  MutexLock lock(mu_);
  return shown_;
}

void RecordingCaptchaView::requestCaptcha() {
  // The delegate is held weakly. If it is gone, the request is dropped.
  if (auto delegate = delegate_.lock()) delegate->verifyViewDidRequestCaptcha(*this);
}

void RecordingCaptchaView::submit(const std::string& code) {
  // The key is read under the lock, and the delegate is then called with no lock held.
  const std::string captchaKey = key();
  if (auto delegate = delegate_.lock()) delegate->verifyView(*this, captchaKey, code);
}

std::string RecordingCaptchaView::imageURL() const {
  MutexLock lock(mu_);
  return imageURL_;
}

std::string RecordingCaptchaView::key() const {
  MutexLock lock(mu_);
  return key_;
}

RecordingCaptchaViewPresenter::RecordingCaptchaViewPresenter(std::shared_ptr<PresentationLog> log)
    : log_(std::move(log)) {}

std::shared_ptr<CaptchaView> RecordingCaptchaViewPresenter::showCaptchaView(
    const Json&, const std::shared_ptr<NavigationController>& over, std::weak_ptr<CaptchaViewDelegate> delegate) {
  // over is used only for its class name in the log line.
  note(log_, ui_lines::captchaShown(over ? over->className() : std::string("nothing")));
  auto view = std::make_shared<RecordingCaptchaView>(std::move(delegate), log_);
  MutexLock lock(mu_);
  bounded(views_, view);
  return view;
}

std::vector<std::shared_ptr<RecordingCaptchaView>> RecordingCaptchaViewPresenter::views() const {
  MutexLock lock(mu_);
  return copied(views_);
}

RecordingRatingPrompt::RecordingRatingPrompt(std::shared_ptr<PresentationLog> log) : log_(std::move(log)) {}

void RecordingRatingPrompt::showRatingPrompt(std::function<void(bool)> answer) {
  note(log_, ui_lines::ratingPrompt());
  MutexLock lock(mu_);
  ++shown_;
  // A new prompt replaces any unanswered callback without calling it.
  pending_ = std::move(answer);
}

size_t RecordingRatingPrompt::shownCount() const {
  MutexLock lock(mu_);
  return shown_;
}

// Returns false when no prompt is pending. Each pending callback runs at most once, outside the
// lock.
bool RecordingRatingPrompt::answer(bool goToRating) {
  std::function<void(bool)> pending;
  {
    MutexLock lock(mu_);
    pending = std::exchange(pending_, nullptr);
  }
  if (!pending) return false;
  pending(goToRating);
  return true;
}

RecordingAppearanceSink::RecordingAppearanceSink(std::shared_ptr<PresentationLog> log) : log_(std::move(log)) {}

void RecordingAppearanceSink::setNavigationBarTitleAttributes(const Json& attributes) {
  note(log_, ui_lines::appearance("title", attributes));
  MutexLock lock(mu_);
  titleAttributes_ = attributes;
}

void RecordingAppearanceSink::setStatusBarStyle(int64_t style) {
  // The integer becomes Json for the log line, e.g. 2 is logged as "appearance statusBar 2".
  note(log_, ui_lines::appearance("statusBar", style));
  MutexLock lock(mu_);
  statusBarStyle_ = style;
}

void RecordingAppearanceSink::setKeyboardAppearance(int64_t appearance) {
  note(log_, ui_lines::appearance("keyboard", appearance));
  MutexLock lock(mu_);
  keyboardAppearance_ = appearance;
}

Json RecordingAppearanceSink::titleAttributes() const {
  MutexLock lock(mu_);
  return titleAttributes_;
}

std::optional<int64_t> RecordingAppearanceSink::statusBarStyle() const {
  MutexLock lock(mu_);
  return statusBarStyle_;
}

std::optional<int64_t> RecordingAppearanceSink::keyboardAppearance() const {
  MutexLock lock(mu_);
  return keyboardAppearance_;
}

RecordingIncomingURLSink::RecordingIncomingURLSink(std::shared_ptr<PresentationLog> log) : log_(std::move(log)) {}

void RecordingIncomingURLSink::incomingURL(const IncomingURL& url, const std::string& takenBy) {
  note(log_, ui_lines::incoming(url, takenBy));
  MutexLock lock(mu_);
  // takenBy is stored as given, so it is empty when no handler accepted the URL.
  bounded(entries_, Entry{url, takenBy});
}

std::vector<RecordingIncomingURLSink::Entry> RecordingIncomingURLSink::entries() const {
  MutexLock lock(mu_);
  return copied(entries_);
}

// --- The set ------------------------------------------------------------------------------------

PresenterSet RecordingPresentation::set() const {
  // The fields follow PresenterSet's member order. The log itself is not part of the set.
  return PresenterSet{navigation, alerts,     opener,       webPages,   purchaseOverlay,
                      wordWindow, captcha,    ratingPrompt, appearance, incomingURLs};
}

RecordingPresentation makeRecordingPresentation() {
  RecordingPresentation r;
  // One log is shared by all ten presenters, so their lines interleave in call order.
  r.log = std::make_shared<PresentationLog>();
  r.navigation = std::make_shared<RecordingNavigationPresenter>(r.log);
  r.alerts = std::make_shared<RecordingAlertPresenter>(r.log);
  r.opener = std::make_shared<RecordingSystemOpener>(r.log);
  r.webPages = std::make_shared<RecordingWebPagePresenter>(r.log);
  r.purchaseOverlay = std::make_shared<RecordingPurchaseOverlay>(r.log);
  r.wordWindow = std::make_shared<RecordingWordWindow>(r.log);
  r.captcha = std::make_shared<RecordingCaptchaViewPresenter>(r.log);
  r.ratingPrompt = std::make_shared<RecordingRatingPrompt>(r.log);
  r.appearance = std::make_shared<RecordingAppearanceSink>(r.log);
  r.incomingURLs = std::make_shared<RecordingIncomingURLSink>(r.log);
  return r;
}

RecordingPresentation installRecordingPresentation() {
  RecordingPresentation r = makeRecordingPresentation();
  // None of the ten presenters is null, so install replaces every slot. The returned struct keeps
  // handles for inspecting the recordings.
  Presentation::shared().install(r.set());
  return r;
}

}  // namespace lum
