/*
 * Defines an alert's button order, its one-time answer delivery and its dismissal. Whichever of
 * `answer` and `markDismissed` runs first claims the alert, and later calls do nothing.
 */
#include <atomic>

#include "lum/platform/log.h"
#include "lum/platform/main_queue.h"
#include "lum/ui/alert_presenter.h"

namespace lum {
namespace {

uint64_t nextAlertId() {
  static std::atomic<uint64_t> next{0};
  // Pre-increment makes the first id 1. The atomic keeps ids unique when alerts are built on
  // several threads.
  return ++next;
}

}  // namespace

Alert::Alert(std::string title, std::string message, std::optional<std::string> cancelButtonTitle,
             std::vector<std::string> otherButtonTitles, int64_t tag, Answer answer)
    : id_(nextAlertId()),
      title_(std::move(title)),
      message_(std::move(message)),
      cancelButtonTitle_(std::move(cancelButtonTitle)),
      otherButtonTitles_(std::move(otherButtonTitles)),
      tag_(tag),
      answer_(std::make_shared<Answer>(std::move(answer))) {}

std::vector<std::string> Alert::buttonTitles() const {
  std::vector<std::string> titles;
  // The cancel title, when present, is index 0. With "Cancel" and {"A","B"}, index 1 is "A" and
  // index 3 is out of range.
  if (cancelButtonTitle_) titles.push_back(*cancelButtonTitle_);
  titles.insert(titles.end(), otherButtonTitles_.begin(), otherButtonTitles_.end());
  return titles;
}

void Alert::answer(int buttonIndex) {
  const int count = static_cast<int>(buttonTitles().size());
  if (buttonIndex < 0 || buttonIndex >= count) {
    Log::line("alert answer ignored: no button ", buttonIndex);
    return;
  }
  // This check comes after the range check, so a bad index does not use up the alert's single
  // answer.
  if (!visible_.exchange(false)) return;  // answered or dismissed already
  // Taking the answer out atomically releases it here, so the callback cannot be run again or kept
  // alive by the alert.
  auto answer = std::atomic_exchange(&answer_, std::shared_ptr<Answer>());
  auto onClose = onClose_;
  const uint64_t id = id_;
  MainQueue::shared()->runOrAsync([answer, onClose, id, buttonIndex] {
    // `onClose` runs before the answer, so the alert is already gone from the owner's list when
    // the answer callback runs.
    if (onClose) onClose(id);
    if (answer && *answer) (*answer)(buttonIndex);
  });
}

void Alert::markDismissed() {
  if (!visible_.exchange(false)) return;
  // The answer is dropped without being called. A dismissed alert never reports a button.
  std::atomic_exchange(&answer_, std::shared_ptr<Answer>());
}

}  // namespace lum
