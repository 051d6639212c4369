/*
 * Owns the process-wide set of presenters that the UI code talks to, guarded by one mutex. It
 * starts as a fresh set of recording presenters and returns to one on singleton reset. install
 * swaps in only the presenters that a given set supplies. Each getter copies a shared pointer
 * under the lock, so a caller keeps its presenter alive even if that presenter is replaced
 * meanwhile.
 */
#include "lum/ui/presentation.h"

#include "lum/platform/settings.h"
#include "lum/ui/recording_presenters.h"

namespace lum {

Presentation& Presentation::shared() {
  static auto* presentation = [] {
    auto* p = new Presentation;
    registerSingletonReset([p] { p->reset(); });
    return p;
  }();
  return *presentation;
}

Presentation::Presentation() { reset(); }

void Presentation::reset() {
  // Built outside the lock. The swap then leaves the old set in fresh, so it is released after the
  // lock.
  PresenterSet fresh = makeRecordingPresentation().set();
  MutexLock lock(mu_);
  std::swap(set_, fresh);  // the old set is released outside the lock
}

void Presentation::install(const PresenterSet& set) {
  // Holds the old set until after the lock is released, so any presenter replaced here is
  // destroyed outside the lock.
  PresenterSet previous;
  MutexLock lock(mu_);
  previous = set_;
  // A null entry in the given set leaves the current presenter in place, so a set holding only
  // alerts replaces just the alerts.
  auto take = [](auto& slot, const auto& given) {
    if (given) slot = given;
  };
  take(set_.navigation, set.navigation);
  take(set_.alerts, set.alerts);
  take(set_.opener, set.opener);
  take(set_.webPages, set.webPages);
  take(set_.purchaseOverlay, set.purchaseOverlay);
  take(set_.wordWindow, set.wordWindow);
  take(set_.captcha, set.captcha);
  take(set_.ratingPrompt, set.ratingPrompt);
  take(set_.appearance, set.appearance);
  take(set_.incomingURLs, set.incomingURLs);
}

PresenterSet Presentation::presenters() const {
  MutexLock lock(mu_);
  return set_;
}

#define LUM_PRESENTATION_GETTER(Type, name) \
  std::shared_ptr<Type> Presentation::name() const { \
    MutexLock lock(mu_);                             \
    return set_.name;                                \
  }

LUM_PRESENTATION_GETTER(NavigationPresenter, navigation)
LUM_PRESENTATION_GETTER(AlertPresenter, alerts)
LUM_PRESENTATION_GETTER(SystemOpener, opener)
LUM_PRESENTATION_GETTER(WebPagePresenter, webPages)
LUM_PRESENTATION_GETTER(PurchaseOverlayPresenter, purchaseOverlay)
LUM_PRESENTATION_GETTER(WordWindowPresenter, wordWindow)
LUM_PRESENTATION_GETTER(CaptchaViewPresenter, captcha)
LUM_PRESENTATION_GETTER(RatingPromptPresenter, ratingPrompt)
LUM_PRESENTATION_GETTER(AppearanceSink, appearance)
LUM_PRESENTATION_GETTER(IncomingURLSink, incomingURLs)

#undef LUM_PRESENTATION_GETTER

}  // namespace lum
