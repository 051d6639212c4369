// Alerts, the loading indicator (HUD) and short messages, as the shared
// display helper Global (global.h) asks for them. A host draws them and
// reports the user's choice with Alert::answer(); the recording presenter
// keeps them for tests (and answers on request), the console presenter
// prints one line each.
//
// Threads: presenter methods are called on the main thread. Alert::answer()
// may be called from any thread; the answer block runs once, on the main
// thread. Persists nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lum {

// One alert on screen. Buttons are numbered as the platform's alert view
// numbers them: the cancel button (when there is one) is 0, the other
// buttons follow from 1 (from 0 when there is no cancel button).
class Alert {
 public:
  using Answer = std::function<void(int buttonIndex)>;

  Alert(std::string title, std::string message, std::optional<std::string> cancelButtonTitle,
        std::vector<std::string> otherButtonTitles, int64_t tag, Answer answer);
  Alert(const Alert&) = delete;
  Alert& operator=(const Alert&) = delete;

  uint64_t id() const { return id_; }
  const std::string& title() const { return title_; }
  const std::string& message() const { return message_; }
  const std::optional<std::string>& cancelButtonTitle() const { return cancelButtonTitle_; }
  const std::vector<std::string>& otherButtonTitles() const { return otherButtonTitles_; }
  // Every button title in index order.
  std::vector<std::string> buttonTitles() const;
  int64_t tag() const { return tag_; }

  // The user chose button `buttonIndex`. The first answer (or dismissal)
  // wins; an index outside the buttons is ignored (logged).
  void answer(int buttonIndex);
  // True until answered or dismissed.
  bool isVisible() const { return visible_.load(); }

 private:
  friend class Global;
  void markDismissed();

  const uint64_t id_;
  const std::string title_;
  const std::string message_;
  const std::optional<std::string> cancelButtonTitle_;
  const std::vector<std::string> otherButtonTitles_;
  const int64_t tag_;
  std::shared_ptr<Answer> answer_;  // taken by the first answer
  std::atomic<bool> visible_{true};
  std::function<void(uint64_t)> onClose_;  // set by Global before the alert is shown
};

// A short message shown for a while ("HUD" text, with an optional picture).
struct ShortMessage {
  uint64_t id = 0;
  std::string text;
  std::string imageName;  // "37x-Checkmark" for a success, else empty
  double seconds = 0;     // how long it stays
};

class AlertPresenter {
 public:
  virtual ~AlertPresenter() = default;

  // Shows `alert`; the host calls alert->answer(index) when the user taps.
  virtual void showAlert(const std::shared_ptr<Alert>& alert) = 0;
  // The library took `alert` down (without an answer).
  virtual void dismissAlert(const Alert& alert, bool animated) = 0;

  // The loading indicator, with a message or without.
  virtual void showLoading(const std::optional<std::string>& message) = 0;
  virtual void dismissLoading() = 0;

  virtual void showMessage(const ShortMessage& message) = 0;
  // Its time is up (Global keeps the time on the shared clock).
  virtual void hideMessage(const ShortMessage& message) = 0;
};

}  // namespace lum
