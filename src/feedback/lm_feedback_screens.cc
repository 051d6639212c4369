/*
 * Builds the feedback and help screens. A home screen loads the user's feedback threads, help
 * categories and FAQs. A writing screen hands a new feedback to an LMFeedbackSender. A thread
 * screen shows one feedback with its replies and sends replies. A help page renders one article in
 * a web view. Screens open one another by name through the shared ScreenRegistry, passing JSON
 * arguments that the opened screen reads in viewDidLoad; registerFeedbackScreens ties each name to
 * its constructor. Network answers arrive in callbacks that hold weak pointers, so a screen that
 * has gone before its answer arrives ignores it.
 */
#include "lum/feedback/lm_feedback_screens.h"

#include "lum/api/lum_api_client.h"
#include "lum/feedback/lm_feedback_thread.h"
#include "lum/feedback/lm_help_page.h"
#include "lum/platform/app_info.h"
#include "lum/platform/log.h"
#include "lum/router/lm_controller_dispatcher.h"
#include "lum/router/lm_url_helper.h"
#include "lum/service/lm_singleton_factory.h"
#include "lum/store/lm_user_info_store.h"
#include "lum/ui/global.h"
#include "lum/ui/presentation.h"
#include "lum/ui/screen_names.h"
#include "lum/ui/screen_registry.h"

namespace lum {
namespace {

// Switches off text selection and the long-press callout of the page.
constexpr const char* kNoSelectionScript =
    "document.documentElement.style.webkitUserSelect='none';"
    "document.documentElement.style.webkitTouchCallout='none';";

// Prefers a Global injected into the singleton factory and falls back to the shared one, so every
// call in this file goes to whichever is injected.
std::shared_ptr<Global> global() {
  if (auto injected = LMSingletonFactory::defaultFactory().LMGlobal<Global>()) return injected;
  return Global::sharedGlobal();
}

// Same choice as global(): an injected URL helper wins over the default one.
std::shared_ptr<LMURLHelper> urlHelper() {
  if (auto injected = LMSingletonFactory::defaultFactory().urlHelper<LMURLHelper>()) return injected;
  return LMURLHelper::defaultHelper();
}

// Needs the screen to be owned by a shared_ptr already, since shared_from_this on an unowned
// object throws std::bad_weak_ptr; the registry's factories below create every screen with
// make_shared.
template <class T>
std::weak_ptr<T> weakOf(T* screen) {
  return std::static_pointer_cast<T>(screen->shared_from_this());
}

// An answer may carry a list or a single model. A list is taken first, a single model becomes a
// one-element vector, and neither gives an empty vector.
template <class T>
std::vector<T> recordsOf(ModelResult<T>& result) {
  if (auto list = result.takeArray()) return std::move(*list);
  if (auto one = result.takeModel()) return {std::move(*one)};
  return {};
}

// Pushes `screen` on the stack `from` is on, else opens it where the
// dispatcher opens screens.
void pushFrom(Screen& from, std::shared_ptr<Screen> screen) {
  if (!screen) return;
  // The push is animated; with no stack, the dispatcher decides where the screen appears.
  if (auto stack = from.navigationController()) return stack->pushViewController(std::move(screen), true);
  LMControllerDispatcher::defaultDispatcher()->openViewController(std::move(screen));
}

// rfind at position 0 is a prefix test: the device model must begin with "iPad".
bool isTablet() { return DeviceInfo::current().model.rfind("iPad", 0) == 0; }

}  // namespace

// Pops the screen when it is the top of a stack holding more than one screen. Otherwise it
// dismisses the whole stack (or the bare screen when it has no stack), but only when something
// presented it. In any other case it does nothing.
void closeFeedbackScreen(const std::shared_ptr<Screen>& screen) {
  if (!screen) return;
  auto stack = screen->navigationController();
  if (stack && stack->viewControllers().size() > 1 && stack->topViewController() == screen) {
    stack->popViewControllerAnimated(true);
    return;
  }
  // When the screen is the root of its stack, or not on top of it, the stack itself is what gets
  // dismissed.
  std::shared_ptr<Screen> presented = stack ? std::static_pointer_cast<Screen>(stack) : screen;
  if (presented->presentingViewController()) presented->dismissViewControllerAnimated(true);
}

// ---- Home

LMFeedbackHomeScreen::LMFeedbackHomeScreen(Json arguments)
    : Screen(screens::kFeedbackHome, std::move(arguments)),
      tab_(argument("tab").is_number_integer() ? argument("tab").get<int64_t>() : 0) {}

// Starts three loads: the feedback list, the help categories and the FAQs. FAQs come from
// LMUserInfoStore first and are fetched only when that stored list is empty. On an error each
// callback shows it and leaves the earlier list unchanged.
void LMFeedbackHomeScreen::viewDidLoad() {
  reloadFeedbacks();
  std::weak_ptr<LMFeedbackHomeScreen> weak = weakOf(this);
  LumAPIClient::sharedClient()->helpCategoriesWithBlock(
      [weak](ModelResult<LMHelpCategory> result, const OptionalError& error) {
        auto self = weak.lock();
        if (!self) return;
        // Returning the void showError call ends the callback, so categories_ keeps its old value
        // on failure.
        if (error) return global()->showError(*error);
        self->categories_ = recordsOf(result);
      });
  faqs_ = LMUserInfoStore::getFAQList();
  if (faqs_.empty()) {
    LumAPIClient::sharedClient()->helpFAQWithBlock([weak](ModelResult<LMHelpFAQ> result, const OptionalError& error) {
      auto self = weak.lock();
      if (!self) return;
      if (error) return global()->showError(*error);
      self->faqs_ = recordsOf(result);
    });
  }
}

// Replaces feedbacks_ as a whole with each answer, so it can be called again to refresh the list.
void LMFeedbackHomeScreen::reloadFeedbacks() {
  std::weak_ptr<LMFeedbackHomeScreen> weak = weakOf(this);
  LumAPIClient::sharedClient()->feedbacksWithBlock([weak](ModelResult<LMFeedback> result, const OptionalError& error) {
    auto self = weak.lock();
    if (!self) return;
    if (error) return global()->showError(*error);
    self->feedbacks_ = recordsOf(result);
  });
}

void LMFeedbackHomeScreen::push(std::shared_ptr<Screen> screen) { pushFrom(*this, std::move(screen)); }

// An out-of-range index is ignored. The feedback travels as JSON under "feedback", which
// LMFeedbackDetailScreen::viewDidLoad parses back.
void LMFeedbackHomeScreen::openFeedback(size_t index) {
  if (index >= feedbacks_.size()) return;
  push(ScreenRegistry::shared().make(screens::kFeedbackDetail, {{"feedback", feedbacks_[index].json()}}));
}

// The article is passed as a one-element "articles" array with its slug. A missing slug becomes
// empty text, which matches no article, so the detail screen falls back to the first article it
// can parse, here the only one.
void LMFeedbackHomeScreen::openArticle(const LMHelpArticle& article) {
  push(ScreenRegistry::shared().make(screens::kHelpDetail,
                                     {{"slug", article.slug.value_or("")}, {"articles", Json::array({article.json()})}}));
}

void LMFeedbackHomeScreen::openFAQ(const LMHelpFAQ& faq) {
  // An FAQ that points at an article opens that article.
  if (faq.target_article) return openArticle(*faq.target_article);
  // A question without an article shows its own answer.
  LMHelpArticle page;
  page.title = faq.title;
  // HTML answer first, then the plain answer, then empty text. For example, an FAQ with only
  // content "Restart" gives content_html "Restart".
  page.content = Json{{"content_html", faq.content_html.value_or(faq.content.value_or(""))}};
  openArticle(page);
}

// A hit that was matched to a stored FAQ opens at once. Any other hit needs a non-empty slug and
// fetches that slug's articles behind a loading indicator. A hit with neither a FAQ nor a slug
// does nothing.
void LMFeedbackHomeScreen::openSearchHit(size_t index) {
  const auto& results = search_.results();
  if (index >= results.size()) return;
  const LMHelpSearchHit& hit = results[index];
  if (hit.faq) return openFAQ(*hit.faq);
  const std::string slug = hit.result.slug.value_or("");
  if (slug.empty()) return;
  std::weak_ptr<LMFeedbackHomeScreen> weak = weakOf(this);
  global()->showLoading();
  LumAPIClient::sharedClient()->helpArticlesForSlug(
      slug, [weak, slug](ModelResult<LMHelpArticle> result, const OptionalError& error) {
        // Dismissed before the weak check, so the indicator goes away even when the screen has
        // already closed.
        global()->dismissLoading();
        auto self = weak.lock();
        if (!self) return;
        if (error) return global()->showError(*error);
        Json articles = Json::array();
        // Every returned article is passed on; LMHelpDetailScreen then picks the one whose slug
        // matches.
        for (const auto& article : recordsOf(result)) articles.push_back(article.json());
        self->push(ScreenRegistry::shared().make(screens::kHelpDetail, {{"slug", slug}, {"articles", articles}}));
      });
}

void LMFeedbackHomeScreen::writeFeedback() { push(ScreenRegistry::shared().make(screens::kFeedbackPost)); }

// ---- Writing feedback

LMFeedbackPostScreen::LMFeedbackPostScreen(Json arguments)
    : Screen(screens::kFeedbackPost, std::move(arguments)), sender_(LMFeedbackSender::feedbackSender()) {}

// Refuses a picture beyond LMFeedbackSender::kMaxImages and returns false, so the caller can tell
// the user.
bool LMFeedbackPostScreen::addImage(std::string bytes) {
  if (images_.size() >= LMFeedbackSender::kMaxImages) return false;
  images_.push_back(std::move(bytes));
  return true;
}

void LMFeedbackPostScreen::removeImageAtIndex(size_t index) {
  // An out-of-range index is ignored.
  if (index < images_.size()) images_.erase(images_.begin() + static_cast<std::ptrdiff_t>(index));
}

// Returns the sender's answer, which is false while an earlier send is still running. Only a Sent
// outcome clears the draft, tells the delegate and closes the screen. A refused or failed send
// keeps the text and pictures for another try.
bool LMFeedbackPostScreen::send() {
  std::weak_ptr<LMFeedbackPostScreen> weak = weakOf(this);
  return sender_->send(text_, images_, [weak](LMFeedbackSender::Outcome outcome, const OptionalError&) {
    auto self = weak.lock();
    if (!self || outcome != LMFeedbackSender::Outcome::Sent) return;
    self->text_.clear();
    self->images_.clear();
    if (auto delegate = self->delegate_.lock()) delegate->feedbackSuccessfully();
    closeFeedbackScreen(self);
  });
}

// ---- One thread

LMFeedbackDetailScreen::LMFeedbackDetailScreen(Json arguments)
    : Screen(screens::kFeedbackDetail, std::move(arguments)) {}

void LMFeedbackDetailScreen::viewDidLoad() {
  // A "feedback" argument is parsed as the value of a "feedback" key. A missing reply list is made
  // empty, so the thread shows zero replies. Failing that, an integer "feedbackId" is loaded from
  // the server. With neither, the failure is only logged and shown_ stays false.
  if (const Json& given = argument("feedback"); given.is_object()) {
    if (auto feedback = LMFeedback::modelWithJSON(Json{{"feedback", given}}).takeModel()) {
      if (!feedback->feedback_replies) feedback->feedback_replies.emplace();
      return show(std::move(*feedback));
    }
  }
  if (const Json& id = argument("feedbackId"); id.is_number_integer()) return load(id.get<int64_t>());
  Log::line("feedback thread: made without a feedback or its id");
}

// The id goes to the server as decimal text; for example, 42 is sent as "42".
void LMFeedbackDetailScreen::load(int64_t id) {
  std::weak_ptr<LMFeedbackDetailScreen> weak = weakOf(this);
  LumAPIClient::sharedClient()->feedbackForId(
      std::to_string(id), [weak](ModelResult<LMFeedback> result, const OptionalError& error) {
        auto self = weak.lock();
        if (!self) return;
        if (error) return global()->showError(*error);
        if (auto feedback = result.takeModel()) {
          if (!feedback->feedback_replies) feedback->feedback_replies.emplace();
          self->show(std::move(*feedback));
        }
      });
}

// Parsing runs off the main thread; the completion fills feedback_, counts in failedParses_ the
// bodies shown as plain text, and only then sets shown_.
void LMFeedbackDetailScreen::show(LMFeedback feedback) {
  std::weak_ptr<LMFeedbackDetailScreen> weak = weakOf(this);
  LMFeedbackThreadParser::parse(std::move(feedback), [weak](LMFeedback parsed, size_t failed) {
    auto self = weak.lock();
    if (!self) return;
    self->feedback_ = std::move(parsed);
    self->failedParses_ = failed;
    self->shown_ = true;
  });
}

// The same limit as for a new feedback: kMaxImages pictures, with false returned past it.
bool LMFeedbackDetailScreen::addReplyImage(std::string bytes) {
  if (replyImages_.size() >= LMFeedbackSender::kMaxImages) return false;
  replyImages_.push_back(std::move(bytes));
  return true;
}

// Needs canReply() and an objectId. The sender is made on the first reply and kept for later ones,
// bound to that feedback's id. A successful reply clears the draft and reloads the thread with
// load(id), so the new reply appears. The id is captured by value, so the reload fetches the
// thread the reply went to.
bool LMFeedbackDetailScreen::sendReply() {
  if (!canReply() || !feedback_->objectId) return false;
  if (!sender_) sender_ = LMFeedbackSender::replySender(std::to_string(*feedback_->objectId));
  std::weak_ptr<LMFeedbackDetailScreen> weak = weakOf(this);
  const int64_t id = *feedback_->objectId;
  return sender_->send(replyText_, replyImages_, [weak, id](LMFeedbackSender::Outcome outcome, const OptionalError&) {
    auto self = weak.lock();
    if (!self || outcome != LMFeedbackSender::Outcome::Sent) return;
    self->replyText_.clear();
    self->replyImages_.clear();
    self->load(id);
  });
}

// ---- One help article

LMHelpDetailScreen::LMHelpDetailScreen(Json arguments) : Screen(screens::kHelpDetail, std::move(arguments)) {}

// Picks from "articles" the entry whose slug equals the "slug" argument. Entries that do not parse
// are skipped, and the first parseable entry is kept as a fallback in case no slug matches.
void LMHelpDetailScreen::viewDidLoad() {
  const Json& slug = argument("slug");
  const Json& articles = argument("articles");
  if (articles.is_array()) {
    for (const Json& entry : articles) {
      auto article = LMHelpArticle::modelWithJSON(entry).takeModel();
      if (!article) continue;
      if (!article_) article_ = *article;
      if (slug.is_string() && article->slug == slug.get<std::string>()) {
        article_ = std::move(*article);
        break;
      }
    }
  }
  if (!article_) {
    Log::line("help article: no article to show");
    return;
  }
  // The title shows empty text when the article has none.
  setTitle(article_->title.value_or(""));
  // Renders the article HTML inside the help page template, with the tablet font on iPad models
  // and colours from helpPageColors().
  html_ = helpPageHTML(article_->htmlString().value_or(""), isTablet(), helpPageColors());
  webView_ = Presentation::shared().webPages()->makeWebView(shared_from_this());
  webView_->setDelegate(weakOf(this));
  // The base URL is kHelpPageBlankURL, which webViewShouldStartLoad recognises as the page's own
  // load.
  webView_->loadHTMLString(html_, kHelpPageBlankURL);
}

// Only the page's own load runs in the web view. A tapped link goes to the URL helper if it can
// handle it, otherwise to a pushed web page screen if the dispatcher allows that, otherwise it is
// dropped with a log. Returning false keeps the web view on the article.
bool LMHelpDetailScreen::webViewShouldStartLoad(WebView&, const WebNavigationRequest& request) {
  if (request.url == kHelpPageBlankURL) return true;
  auto helper = urlHelper();
  if (helper->canHandleURLString(request.url)) {
    helper->handleURLString(request.url);
  } else if (LMControllerDispatcher::canOpenInWebPage(request.url)) {
    pushFrom(*this, ScreenRegistry::shared().make(screens::kWebPage, {{"url", request.url}}));
  } else {
    Log::line("help article: a link no page can open was not followed");
  }
  return false;
}

// Runs once the article has loaded and switches off text selection and the long-press callout.
void LMHelpDetailScreen::webViewDidFinishLoad(WebView& webView) { webView.evaluateJavaScript(kNoSelectionScript, {}); }

// ---- Registration

void registerFeedbackScreens() {
  // Each factory builds its screen with make_shared from the arguments JSON given to
  // ScreenRegistry::make, which weakOf relies on.
  ScreenRegistry& registry = ScreenRegistry::shared();
  registry.registerScreen(screens::kFeedbackHome,
                          [](const Json& a) { return std::make_shared<LMFeedbackHomeScreen>(a); });
  registry.registerScreen(screens::kFeedbackPost,
                          [](const Json& a) { return std::make_shared<LMFeedbackPostScreen>(a); });
  registry.registerScreen(screens::kFeedbackDetail,
                          [](const Json& a) { return std::make_shared<LMFeedbackDetailScreen>(a); });
  registry.registerScreen(screens::kHelpDetail, [](const Json& a) { return std::make_shared<LMHelpDetailScreen>(a); });
}

}  // namespace lum
