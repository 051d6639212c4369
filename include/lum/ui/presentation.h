// The presentation seam: the set of presenters the library shows things
// through (screens, alerts and the loading indicator, the system opener,
// web pages, the purchase overlay, the word window, the captcha view, the
// rating prompt, theme appearance, incoming URLs). The library's own logic
// decides what opens and when; the host plugs in presenters that draw it.
//
// Until the host installs its own, the shared set is a recording one
// (recording_presenters.h: it keeps what was shown, within a bounded log,
// and counts no sibling app as installed unless the settings say so). The
// tools install the console set (console_presenters.h), which prints one
// line per event. A host may replace any single presenter.
//
// Threads: getters and setters may be called from any thread; presenters
// are called on the main thread. Persists nothing. resetSingletons() puts a
// fresh recording set back.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "lum/platform/mutex.h"
#include "lum/ui/alert_presenter.h"
#include "lum/ui/appearance_sink.h"
#include "lum/ui/captcha_view.h"
#include "lum/ui/incoming_url.h"
#include "lum/ui/navigation_presenter.h"
#include "lum/ui/purchase_overlay.h"
#include "lum/ui/rating_prompt.h"
#include "lum/ui/system_opener.h"
#include "lum/ui/web_page_presenter.h"
#include "lum/ui/word_window.h"

namespace lum {

struct PresenterSet {
  std::shared_ptr<NavigationPresenter> navigation;
  std::shared_ptr<AlertPresenter> alerts;
  std::shared_ptr<SystemOpener> opener;
  std::shared_ptr<WebPagePresenter> webPages;
  std::shared_ptr<PurchaseOverlayPresenter> purchaseOverlay;
  std::shared_ptr<WordWindowPresenter> wordWindow;
  std::shared_ptr<CaptchaViewPresenter> captcha;
  std::shared_ptr<RatingPromptPresenter> ratingPrompt;
  std::shared_ptr<AppearanceSink> appearance;
  std::shared_ptr<IncomingURLSink> incomingURLs;
};

class Presentation {
 public:
  static Presentation& shared();

  Presentation();  // with a recording set
  Presentation(const Presentation&) = delete;
  Presentation& operator=(const Presentation&) = delete;

  // Installs `set`; members left null keep the presenter installed now.
  void install(const PresenterSet& set);
  PresenterSet presenters() const;

  std::shared_ptr<NavigationPresenter> navigation() const;
  std::shared_ptr<AlertPresenter> alerts() const;
  std::shared_ptr<SystemOpener> opener() const;
  std::shared_ptr<WebPagePresenter> webPages() const;
  std::shared_ptr<PurchaseOverlayPresenter> purchaseOverlay() const;
  std::shared_ptr<WordWindowPresenter> wordWindow() const;
  std::shared_ptr<CaptchaViewPresenter> captcha() const;
  std::shared_ptr<RatingPromptPresenter> ratingPrompt() const;
  std::shared_ptr<AppearanceSink> appearance() const;
  std::shared_ptr<IncomingURLSink> incomingURLs() const;

  // Puts a fresh recording set in place.
  void reset();

 private:
  mutable Mutex mu_;
  PresenterSet set_ LUM_GUARDED_BY(mu_);
};

}  // namespace lum
