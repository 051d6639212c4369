/*
 * Provides text-only versions of every presentation interface. Each event becomes one line passed
 * to a shared `PresentationLineWriter`. `makeConsolePresentation` builds the full set around one
 * writer, and `installConsolePresentation` hands it to `Presentation`. Some presenters keep small
 * state (shown flags, a URL history, a pending callback) so that repeated calls behave like a real
 * UI, for example writing a dismissal only once.
 */
#include "lum/ui/console_presenters.h"

#include <iostream>

#include "lum/platform/url.h"
#include "lum/ui/screen.h"
#include "presentation_lines.h"

namespace lum {
namespace {

class ConsoleNavigationPresenter final : public NavigationPresenter {
 public:
  explicit ConsoleNavigationPresenter(PresentationLineWriter writer) : write_(std::move(writer)) {}
  void navigationDidChange(const NavigationEvent& event) override { write_(ui_lines::navigation(event)); }

 private:
  PresentationLineWriter write_;
};

class ConsoleAlertPresenter final : public AlertPresenter {
 public:
  explicit ConsoleAlertPresenter(PresentationLineWriter writer) : write_(std::move(writer)) {}
  void showAlert(const std::shared_ptr<Alert>& alert) override { write_(ui_lines::alertShown(*alert)); }
  void dismissAlert(const Alert& alert, bool) override { write_(ui_lines::alertDismissed(alert)); }
  void showLoading(const std::optional<std::string>& message) override { write_(ui_lines::loadingShown(message)); }
  void dismissLoading() override { write_(ui_lines::loadingDismissed()); }
  void showMessage(const ShortMessage& message) override { write_(ui_lines::messageShown(message)); }
  void hideMessage(const ShortMessage& message) override { write_(ui_lines::messageHidden(message)); }

 private:
  PresentationLineWriter write_;
};

class ConsoleSystemOpener final : public SystemOpener {
 public:
  explicit ConsoleSystemOpener(PresentationLineWriter writer) : write_(std::move(writer)) {}
  bool openURL(std::string_view url) override {
    // The result of `canOpenURL` decides both the line written and the return value.
    const bool can = canOpenURL(url);
    write_(can ? ui_lines::opened(url) : ui_lines::refused(url));
    return can;
  }
  bool presentInAppBrowser(std::string_view url, const std::shared_ptr<Screen>& over) override {
    const auto parts = parseURL(url);
    if (!parts || (parts->scheme != "http" && parts->scheme != "https") || parts->host.empty()) {
      write_(ui_lines::refused(url));
      return false;
    }
    // With no screen to present over, the owner part of the line is empty.
    write_(ui_lines::browser(url, over ? over->className() : std::string()));
    return true;
  }

 private:
  PresentationLineWriter write_;
};

class ConsoleWebView final : public WebView {
 public:
  // `history_` holds every loaded URL in order, and its last entry is the current page.
  ConsoleWebView(std::string owner, PresentationLineWriter writer) : owner_(std::move(owner)), write_(std::move(writer)) {}

  void loadURL(const std::string& url) override {
    auto delegate = this->delegate();
    // The delegate can veto the load as an "Other" navigation. A vetoed URL is not recorded and
    // gets no start or finish callbacks.
    if (delegate && !delegate->webViewShouldStartLoad(*this, WebNavigationRequest{url, WebNavigationType::Other, true})) {
      write_(ui_lines::webRefused(owner_, url));
      return;
    }
    write_(ui_lines::webLoad(owner_, url));
    history_.push_back(url);
    // Start and finish are sent at once, in that order, before `loadURL` returns.
    if (delegate) {
      delegate->webViewDidStartLoad(*this);
      delegate->webViewDidFinishLoad(*this);
    }
  }
  // HTML loads skip the delegate check and record the base URL as the page.
  void loadHTMLString(const std::string&, const std::string& baseURL) override {
    write_(ui_lines::webHTML(owner_, baseURL));
    history_.push_back(baseURL);
    if (auto delegate = this->delegate()) {
      delegate->webViewDidStartLoad(*this);
      delegate->webViewDidFinishLoad(*this);
    }
  }
  void stopLoading() override {}
  void reload() override {}
  // The first page is never popped. After loading "a" then "b", one `goBack` returns to "a" and a
  // second does nothing.
  bool canGoBack() const override { return history_.size() > 1; }
  void goBack() override {
    if (history_.size() > 1) history_.pop_back();
  }
  std::string currentURL() const override { return history_.empty() ? std::string() : history_.back(); }
  void evaluateJavaScript(const std::string& script, ScriptCompletion completion) override {
    write_(ui_lines::webScript(owner_, script));
    // Scripts are not run: the completion gets an empty result and no error, synchronously.
    if (completion) completion(Json(), std::nullopt);
  }

 private:
  const std::string owner_;
  PresentationLineWriter write_;
  std::vector<std::string> history_;
};

class ConsoleWebPagePresenter final : public WebPagePresenter {
 public:
  explicit ConsoleWebPagePresenter(PresentationLineWriter writer) : write_(std::move(writer)) {}
  std::shared_ptr<WebView> makeWebView(const std::shared_ptr<Screen>& owner) override {
    // A null owner is labelled "nothing" in the lines this view writes.
    return std::make_shared<ConsoleWebView>(owner ? owner->className() : std::string("nothing"), write_);
  }

 private:
  PresentationLineWriter write_;
};

class ConsolePurchaseOverlay final : public PurchaseOverlayPresenter {
 public:
  explicit ConsolePurchaseOverlay(PresentationLineWriter writer) : write_(std::move(writer)) {}
  void showOverlay() override {
    // The flag makes repeated shows or dismissals write a single line.
    if (shown_) return;
    shown_ = true;
    write_(ui_lines::overlay(true));
  }
  void dismissOverlay() override {
    if (!shown_) return;
    shown_ = false;
    write_(ui_lines::overlay(false));
  }
  bool isOverlayShown() const override { return shown_; }

 private:
  PresentationLineWriter write_;
  bool shown_ = false;
};

class ConsoleWordWindow final : public WordWindowPresenter {
 public:
  explicit ConsoleWordWindow(PresentationLineWriter writer) : write_(std::move(writer)) {}
  void showWordWindow(const std::string& word, const Json&, std::function<void()> didDisappear) override {
    write_(ui_lines::wordWindow(word));
    // Showing while a window is already up replaces the pending callback, then calls the old one.
    // The earlier window thus reports its disappearance after the new state is in place.
    auto replaced = std::exchange(didDisappear_, std::move(didDisappear));
    visible_ = true;
    if (replaced) replaced();
  }
  void updateWordCard(const Json&) override {}
  void dismissWordWindow() override {
    if (!visible_) return;
    visible_ = false;
    write_(ui_lines::wordWindowClosed());
    // The callback is cleared before it is called, so a dismissal triggered from inside it cannot
    // call it twice.
    if (auto done = std::exchange(didDisappear_, nullptr)) done();
  }
  bool isWordWindowVisible() const override { return visible_; }

 private:
  PresentationLineWriter write_;
  bool visible_ = false;
  std::function<void()> didDisappear_;
};

class ConsoleCaptchaView final : public CaptchaView {
 public:
  explicit ConsoleCaptchaView(PresentationLineWriter writer) : write_(std::move(writer)) {}
  void setCaptcha(const std::string& imageURL, const std::string&) override { write_(ui_lines::captchaImage(imageURL)); }
  void dismiss() override {
    if (!shown_) return;
    shown_ = false;
    write_(ui_lines::captchaDismissed());
  }
  bool isShown() const override { return shown_; }

 private:
  PresentationLineWriter write_;
  // Starts as shown because the presenter creates the view at the moment it shows it. Only the
  // first `dismiss` writes a line.
  bool shown_ = true;
};

class ConsoleCaptchaViewPresenter final : public CaptchaViewPresenter {
 public:
  explicit ConsoleCaptchaViewPresenter(PresentationLineWriter writer) : write_(std::move(writer)) {}
  std::shared_ptr<CaptchaView> showCaptchaView(const Json&, const std::shared_ptr<NavigationController>& over,
                                               std::weak_ptr<CaptchaViewDelegate>) override {
    write_(ui_lines::captchaShown(over ? over->className() : std::string("nothing")));
    // The delegate is not kept, so this view never reports back to it.
    return std::make_shared<ConsoleCaptchaView>(write_);
  }

 private:
  PresentationLineWriter write_;
};

class ConsoleRatingPrompt final : public RatingPromptPresenter {
 public:
  explicit ConsoleRatingPrompt(PresentationLineWriter writer) : write_(std::move(writer)) {}
  // The answer callback is dropped and never called.
  void showRatingPrompt(std::function<void(bool)>) override { write_(ui_lines::ratingPrompt()); }

 private:
  PresentationLineWriter write_;
};

class ConsoleAppearanceSink final : public AppearanceSink {
 public:
  explicit ConsoleAppearanceSink(PresentationLineWriter writer) : write_(std::move(writer)) {}
  void setNavigationBarTitleAttributes(const Json& attributes) override {
    write_(ui_lines::appearance("title", attributes));
  }
  void setStatusBarStyle(int64_t style) override { write_(ui_lines::appearance("statusBar", style)); }
  void setKeyboardAppearance(int64_t appearance) override { write_(ui_lines::appearance("keyboard", appearance)); }

 private:
  PresentationLineWriter write_;
};

class ConsoleIncomingURLSink final : public IncomingURLSink {
 public:
  explicit ConsoleIncomingURLSink(PresentationLineWriter writer) : write_(std::move(writer)) {}
  void incomingURL(const IncomingURL& url, const std::string& takenBy) override {
    write_(ui_lines::incoming(url, takenBy));
  }

 private:
  PresentationLineWriter write_;
};

}  // namespace

PresentationLineWriter standardOutputLineWriter() {
  // `std::endl` flushes after each line, so output interleaves in order with other writers of
  // stdout.
  return [](std::string_view line) { std::cout << "ui: " << line << std::endl; };
}

ConsoleControl::ConsoleControl(std::string name, PresentationLineWriter writer, bool enabled)
    : name_(std::move(name)), writer_(writer ? std::move(writer) : standardOutputLineWriter()), enabled_(enabled) {}

void ConsoleControl::setEnabled(bool enabled) {
  enabled_ = enabled;
  // A line is written on every call, even when the state does not change.
  writer_(ui_lines::control(name_, enabled));
}

PresenterSet makeConsolePresentation(PresentationLineWriter writer) {
  if (!writer) writer = standardOutputLineWriter();
  // Every presenter gets its own copy of the same writer. The arguments are positional, so their
  // order must match `PresenterSet`.
  return PresenterSet{std::make_shared<ConsoleNavigationPresenter>(writer),
                      std::make_shared<ConsoleAlertPresenter>(writer),
                      std::make_shared<ConsoleSystemOpener>(writer),
                      std::make_shared<ConsoleWebPagePresenter>(writer),
                      std::make_shared<ConsolePurchaseOverlay>(writer),
                      std::make_shared<ConsoleWordWindow>(writer),
                      std::make_shared<ConsoleCaptchaViewPresenter>(writer),
                      std::make_shared<ConsoleRatingPrompt>(writer),
                      std::make_shared<ConsoleAppearanceSink>(writer),
                      std::make_shared<ConsoleIncomingURLSink>(writer)};
}

void installConsolePresentation(PresentationLineWriter writer) {
  Presentation::shared().install(makeConsolePresentation(std::move(writer)));
}

}  // namespace lum
