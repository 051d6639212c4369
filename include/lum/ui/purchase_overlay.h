// The purchase loading overlay: shown over the app while a bought product's
// receipt is checked; purchases and re-checks are ignored while it is up.
// The purchase service shows and dismisses it; the presenter keeps whether
// it is shown.
//
// Threads: main thread only. Persists nothing.
#pragma once

namespace lum {

class PurchaseOverlayPresenter {
 public:
  virtual ~PurchaseOverlayPresenter() = default;
  // Showing twice or dismissing when not shown changes nothing.
  virtual void showOverlay() = 0;
  virtual void dismissOverlay() = 0;
  virtual bool isOverlayShown() const = 0;
};

}  // namespace lum
