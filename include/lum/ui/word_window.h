// The word window: the card with a looked-up word that floats over any
// screen. The word look-up decides what it shows; the presenter draws it and
// reports when the user closed it.
//
// Threads: main thread only; didDisappear runs on the main thread, once.
// Persists nothing.
#pragma once

#include <functional>
#include <string>

#include "lum/platform/json.h"

namespace lum {

class WordWindowPresenter {
 public:
  virtual ~WordWindowPresenter() = default;
  // Shows the window for `word` with `card` (the word record's JSON, or null
  // while it loads). `didDisappear` runs once when the user closes it or
  // dismissWordWindow() takes it down.
  virtual void showWordWindow(const std::string& word, const Json& card, std::function<void()> didDisappear) = 0;
  // Replaces the card of the window up (ignored when none is).
  virtual void updateWordCard(const Json& card) = 0;
  virtual void dismissWordWindow() = 0;
  virtual bool isWordWindowVisible() const = 0;
};

}  // namespace lum
