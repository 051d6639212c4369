// The word window: the card with a looked-up word that floats over every
// screen. A host shows it by posting
// LMWordTranslationViewShouldAppearNotificationName with the word under
// LMWordTranslationNotificationUserInfoWordKeyName; the window posts
// LMWordTranslationViewWillAppeartNotification before it shows and
// LMWordTranslationViewDidDisappearNotification once it was dismissed. After
// a successful add or forget the card posts kDidTriggerAddWordActionNotification
// or kDidTriggerForgetWordActionNotification with the word's JSON under
// "vocabulary"; failures are silent.
//
// The window draws through the word window presenter (ui/word_window.h): the
// card it hands over is {"word", "loading", "vocabulary" (the record's JSON or
// null), "examples" (array), "collins" (the collins applet status or null),
// "definition" (the current English definition as displayed), "ranges"
// ([[location, length], ...] of the headword in it, UTF-16 units)}.
//
// Owns: its content controller (a dispatcher of the shared datasource) and
// its notification observers. Persists nothing.
// Threads: main thread; notifications posted elsewhere are handled on the
// main queue. The notifications it posts are posted on the main thread.
#pragma once

#include <memory>
#include <string>

#include "lum/platform/json.h"
#include "lum/platform/notification_center.h"

namespace lum {

inline constexpr const char* LMWordTranslationViewShouldAppearNotificationName =
    "LMWordTranslationViewShouldAppearNotificationName";
inline constexpr const char* LMWordTranslationNotificationUserInfoWordKeyName =
    "LMWordTranslationNotificationUserInfoWordKeyName";
inline constexpr const char* LMWordTranslationViewWillAppeartNotification =
    "LMWordTranslationViewWillAppeartNotification";
inline constexpr const char* LMWordTranslationViewDidDisappearNotification =
    "LMWordTranslationViewDidDisappearNotification";
inline constexpr const char* kDidTriggerAddWordActionNotification = "kDidTriggerAddWordActionNotification";
inline constexpr const char* kDidTriggerForgetWordActionNotification = "kDidTriggerForgetWordActionNotification";
inline constexpr const char* kLMThemeDidChangeNotification = "LMThemeDidChangeNotification";

class LMWordTranslationWindow : public std::enable_shared_from_this<LMWordTranslationWindow> {
 public:
  // The shared window, listening from its first use (the start-up creates it).
  static std::shared_ptr<LMWordTranslationWindow> sharedInstance();

  // `contentType` 1 is the full card (definitions and examples); other types
  // show the word alone.
  explicit LMWordTranslationWindow(int contentType = 1);
  ~LMWordTranslationWindow();
  LMWordTranslationWindow(const LMWordTranslationWindow&) = delete;
  LMWordTranslationWindow& operator=(const LMWordTranslationWindow&) = delete;

  // Starts listening for the show and theme notifications.
  void startObserving();

  // What the show notification does.
  void showWord(const std::string& word);
  void dismiss();
  const std::string& word() const { return word_; }
  const Json& card() const { return card_; }

  // The card's buttons.
  void addWord();
  void forgetWord();
  // The user learns sense `index` of the word.
  void chooseSense(int64_t index);

 private:
  class ContentController;
  void rebuildController();
  void didDisappear();
  void publishCard();

  const int contentType_;
  std::string word_;
  Json card_;
  bool visible_ = false;
  std::shared_ptr<ContentController> controller_;
  ScopedObserver showObserver_;
  ScopedObserver themeObserver_;
};

}  // namespace lum
