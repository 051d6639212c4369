/*
 * Drives the shared word translation popup. A notification carrying a word shows it, and a theme
 * change republishes it. The window keeps a JSON card with the word, the loading flag, vocabulary,
 * examples, Collins status, definition and highlight ranges, and pushes it to the Presentation
 * word-window presenter while visible. Each new word resets the shared datasource and installs a
 * fresh ContentController as its delegate, which fills the card as answers arrive. Closing clears
 * the word, the card and the datasource, then posts did-disappear.
 */
#include "lum/vocabulary/lm_word_translation_window.h"

#include "lum/api/lum_api_client.h"
#include "lum/platform/lazy_shared.h"
#include "lum/platform/main_queue.h"
#include "lum/service/lm_singleton_factory.h"
#include "lum/ui/global.h"
#include "lum/ui/presentation.h"
#include "lum/vocabulary/lm_word_translation_datasource.h"

namespace lum {
namespace {

LazyShared<LMWordTranslationWindow>& sharedWindow() {
  static auto* shared = new LazyShared<LMWordTranslationWindow>([] {
    // Observing starts only after make_shared, because weak_from_this needs an owning shared_ptr.
    auto window = std::make_shared<LMWordTranslationWindow>();
    window->startObserving();
    return window;
  });
  return *shared;
}

std::shared_ptr<LumAPIClient> client() {
  if (auto injected = LMSingletonFactory::defaultFactory().apiClient<LumAPIClient>()) return injected;
  return LumAPIClient::sharedClient();
}

Json emptyCard(const std::string& word) {
  // Starts as an empty, not-loading card with empty example and range arrays.
  return Json{{"word", word},         {"loading", false},  {"vocabulary", nullptr}, {"examples", Json::array()},
              {"collins", nullptr},   {"definition", ""},  {"ranges", Json::array()}};
}

}  // namespace

// Fills the card as the look-up answers.
class LMWordTranslationWindow::ContentController final : public LMWordTranslationDispatcher {
 public:
  // A weak reference, so the controller does not keep the window alive.
  explicit ContentController(std::weak_ptr<LMWordTranslationWindow> window) : window_(std::move(window)) {}

  void didRequestVocabulary(const std::optional<LMVocabulary>& vocabulary, const OptionalError& error,
                            const std::optional<LMAppletStatus>& collinsStatus) override {
    auto window = window_.lock();
    // Errors and missing vocabulary leave the card as it was.
    if (!window || error || !vocabulary) return;
    Json& card = window->card_;
    card["vocabulary"] = vocabulary->json();
    card["collins"] = collinsStatus ? collinsStatus->json() : Json();
    card["definition"] = vocabulary->getCurrentEnFormattedDefinition();
    Json ranges = Json::array();
    // Each range is stored as a [location, length] pair; missing ranges give an empty array.
    for (const TextRange& r : vocabulary->getActualVocabHighlightRanges().value_or(std::vector<TextRange>{}))
      ranges.push_back(Json::array({r.location, r.length}));
    card["ranges"] = ranges;
    window->publishCard();
  }

  void didRequestExamples(const std::vector<LMExample>& examples) override {
    auto window = window_.lock();
    if (!window) return;
    Json list = Json::array();
    for (const LMExample& example : examples) list.push_back(example.json());
    // The example list is replaced whole, not appended to.
    window->card_["examples"] = list;
    window->publishCard();
  }

 private:
  std::weak_ptr<LMWordTranslationWindow> window_;
};

std::shared_ptr<LMWordTranslationWindow> LMWordTranslationWindow::sharedInstance() { return sharedWindow().get(); }

LMWordTranslationWindow::LMWordTranslationWindow(int contentType) : contentType_(contentType), card_(emptyCard("")) {}

LMWordTranslationWindow::~LMWordTranslationWindow() = default;

void LMWordTranslationWindow::startObserving() {
  std::weak_ptr<LMWordTranslationWindow> weak = weak_from_this();
  showObserver_ = ScopedObserver(
      NotificationCenter::defaultCenter(), LMWordTranslationViewShouldAppearNotificationName,
      [weak](const Notification& notification) {
        // A missing word key shows an empty word.
        const std::string word =
            jsonString(notification.userInfo, LMWordTranslationNotificationUserInfoWordKeyName).value_or("");
        // Work runs on the main queue, and only if the window still exists.
        MainQueue::shared()->runOrAsync([weak, word] {
          if (auto window = weak.lock()) window->showWord(word);
        });
      });
  themeObserver_ = ScopedObserver(NotificationCenter::defaultCenter(), kLMThemeDidChangeNotification,
                                  [weak](const Notification&) {
                                    MainQueue::shared()->runOrAsync([weak] {
                                      // Theme changes republish only while the popup is visible.
                                      if (auto window = weak.lock(); window && window->visible_) window->publishCard();
                                    });
                                  });
}

void LMWordTranslationWindow::showWord(const std::string& word) {
  NotificationCenter::defaultCenter().post(LMWordTranslationViewWillAppeartNotification);
  // Showing the same word again neither resets the card nor fetches again.
  const bool changed = word != word_;
  if (changed) {
    word_ = word;
    card_ = emptyCard(word_);
  }
  // The presenter is asked once per visible period, and only when one is installed. It comes
  // before rebuildController so the loading card can be published; with no presenter, the lookup
  // still runs but nothing is published.
  if (auto presenter = Presentation::shared().wordWindow(); presenter && !visible_) {
    visible_ = true;
    std::weak_ptr<LMWordTranslationWindow> weak = weak_from_this();
    presenter->showWordWindow(word_, card_, [weak] {
      if (auto window = weak.lock()) window->didDisappear();
    });
  }
  if (changed) rebuildController();
}

void LMWordTranslationWindow::dismiss() {
  auto presenter = Presentation::shared().wordWindow();
  if (presenter && visible_) {
    presenter->dismissWordWindow();  // the presenter calls didDisappear
  } else {
    // Also reached when the popup is hidden, where didDisappear returns at once.
    didDisappear();
  }
}

void LMWordTranslationWindow::didDisappear() {
  // The visible_ guard makes repeated calls post the notification once.
  if (!visible_) return;
  visible_ = false;
  word_.clear();
  card_ = emptyCard("");
  // Resetting the datasource drops its delegates and discards any lookup still in flight.
  LMWordTranslationDatasource::sharedInstance()->resetData();
  // With the word cleared, this only replaces the controller and fetches nothing.
  rebuildController();
  NotificationCenter::defaultCenter().post(LMWordTranslationViewDidDisappearNotification);
}

void LMWordTranslationWindow::rebuildController() {
  auto datasource = LMWordTranslationDatasource::sharedInstance();
  // A new controller is made for every word; resetData below removes the old one from the
  // datasource before the new one is added.
  controller_ = std::make_shared<ContentController>(weak_from_this());
  if (word_.empty()) return;
  datasource->resetData();
  // The word must be set before loading, since loadVocabularyWithMoreData returns false at once
  // for an empty word.
  datasource->setWord(word_);
  datasource->addDelegate(controller_);
  card_["loading"] = true;
  publishCard();
  Global::sharedGlobal()->showLoading();
  std::weak_ptr<LMWordTranslationWindow> weak = weak_from_this();
  // Content type 1 also loads examples. The loading indicator is dismissed even when the window is
  // gone, and the loading flag is cleared whatever the result.
  datasource->loadVocabularyWithMoreData(contentType_ == 1, [weak](bool) {
    Global::sharedGlobal()->dismissLoading();
    if (auto window = weak.lock()) {
      window->card_["loading"] = false;
      window->publishCard();
    }
  });
}

void LMWordTranslationWindow::publishCard() {
  // Nothing is sent while hidden, so the card can change freely in the meantime.
  if (!visible_) return;
  if (auto presenter = Presentation::shared().wordWindow()) presenter->updateWordCard(card_);
}

void LMWordTranslationWindow::addWord() {
  // Acts on the datasource's stored vocabulary, not on the card.
  const auto vocabulary = LMWordTranslationDatasource::sharedInstance()->vocabulary();
  if (!vocabulary) return;
  // A copy is captured, so the success notification carries the word as it was sent.
  client()->addWord(*vocabulary, [word = *vocabulary](const std::optional<Json>&, const OptionalError& error) {
    if (!error) NotificationCenter::defaultCenter().post(kDidTriggerAddWordActionNotification, {{"vocabulary", word.json()}});
  });
}

void LMWordTranslationWindow::forgetWord() {
  const auto vocabulary = LMWordTranslationDatasource::sharedInstance()->vocabulary();
  if (!vocabulary) return;
  client()->iForgot(*vocabulary, [word = *vocabulary](const std::optional<Json>&, const OptionalError& error) {
    if (!error)
      NotificationCenter::defaultCenter().post(kDidTriggerForgetWordActionNotification, {{"vocabulary", word.json()}});
  });
}

void LMWordTranslationWindow::chooseSense(int64_t index) {
  const auto vocabulary = LMWordTranslationDatasource::sharedInstance()->vocabulary();
  // Needs both a vocabulary and a learning id.
  if (!vocabulary || !vocabulary->learning_id) return;
  // The server call is not awaited. The card switches to the chosen sense at once, while the
  // datasource's stored vocabulary stays unchanged.
  client()->applySenseId(index, vocabulary->learning_id, nullptr);
  LMVocabulary chosen = *vocabulary;
  chosen.sense_id = index;
  card_["vocabulary"] = chosen.json();
  card_["definition"] = chosen.getCurrentEnFormattedDefinition();
  publishCard();
}

}  // namespace lum
