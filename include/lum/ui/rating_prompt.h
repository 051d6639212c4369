// The rating prompt shown after a completed check-in once per app version.
// The presenter shows it and reports the user's choice.
//
// Threads: main thread only; the answer runs once on the main thread.
// Persists nothing (the bookkeeping lives in the user store).
#pragma once

#include <functional>

namespace lum {

class RatingPromptPresenter {
 public:
  virtual ~RatingPromptPresenter() = default;
  // `answer(true)`: the user chose to rate (the caller opens the rating
  // page); `answer(false)`: the user declined.
  virtual void showRatingPrompt(std::function<void(bool goToRating)> answer) = 0;
};

}  // namespace lum
