/*
 * Searches messages, pages the inbox and sends new messages. LCMessageSearch keeps its paged
 * results and a generation counter in a shared state object that its callbacks capture, so a new
 * query drops answers to the old one. LCMessageHomeScreen pages the inbox and uses an answer only
 * while the list still waits for the requested page. LCMessagePostScreen checks trimmed input,
 * sends, announces success with a notification and then closes itself.
 */
#include "lum/community/lc_message_screens.h"

#include <memory>

#include "community/lc_community_support.h"
#include "lum/platform/notification_center.h"
#include "lum/platform/resources.h"
#include "lum/ui/screen_names.h"

namespace lum {

using community_detail::apiClient;
using community_detail::global;
using community_detail::weakOf;

void LCMessageSearch::search(const std::string& query, Done done) {
  // A leading '@' searches by user with the sign removed, so "@abc" becomes query "abc"; any other
  // text, empty included, searches subjects.
  if (!query.empty() && query.front() == '@') {
    query_ = query.substr(1);
    target_ = LCMessageSearchTargetIsUser;
  } else {
    query_ = query;
    target_ = LCMessageSearchTargetIsSubject;
  }
  // The generation moves on and the results are reset before the first page loads, so pages for
  // the previous query are ignored.
  ++state_->generation;
  state_->results.reset();
  loadNextPage(std::move(done));
}

void LCMessageSearch::loadNextPage(Done done) {
  LCPagedList<LCMessage>& results = state_->results;
  // Nothing loads while target_ is empty, while a page is loading or after the last page; done
  // still runs, with no error.
  if (target_.empty() || results.isLoading() || !results.hasNextPage()) {
    if (done) done(std::nullopt);
    return;
  }
  results.setLoading(true);
  const int64_t page = results.nextPage();
  // The callback captures the shared state rather than this object, together with the generation
  // at sending time.
  apiClient()->searchMessageWithquery(
      query_, target_, page,
      [state = state_, generation = state_->generation, page, done](std::optional<LMObjectsModel<LCMessage>> result,
                                                                    const OptionalError& error) {
        if (state->generation == generation) {
          state->results.setLoading(false);
          if (error) {
            global()->showError(*error);
          } else if (!result) {
            // An answer with neither result nor error shows the parameter alert and ends paging.
            global()->showAlertViewWithMessage(kLCMessageSearchParameterErrorText);
            state->results.append({}, false);
          } else {
            state->results.append(std::move(result->objects), result->hasNextPageForCurrentPage(page));
          }
        }
        if (done) done(error);
      });
}

LCMessageHomeScreen::LCMessageHomeScreen(Json arguments) : Screen(screens::kMessageHome, std::move(arguments)) {
  if (const Json* type = jsonMember(this->arguments(), "type"); type && type->is_number_integer()) {
    type_ = type->get<int64_t>();
  }
}

void LCMessageHomeScreen::loadNextPage(Done done) {
  if (messages_.isLoading() || !messages_.hasNextPage()) {
    if (done) done(std::nullopt);
    return;
  }
  messages_.setLoading(true);
  const int64_t page = messages_.nextPage();
  std::weak_ptr<LCMessageHomeScreen> weak = weakOf(this);
  apiClient()->getAllMessagesWithIpp(
      kLCMessagePageSize, page,
      [weak, page, done](std::optional<LMObjectsModel<LCMessage>> result, const OptionalError& error) {
        // The answer is used only if the list's next page is still the one requested.
        if (auto self = weak.lock(); self && self->messages_.nextPage() == page) {
          self->messages_.setLoading(false);
          if (error) global()->showError(*error);
          else if (result) self->messages_.append(std::move(result->objects), result->hasNextPageForCurrentPage(page));
          else self->messages_.append({}, false);
        }
        if (done) done(error);
      });
}

void LCMessageHomeScreen::reload(Done done) {
  // A reload is refused while a page loads, so the list is never reset under a pending request.
  if (messages_.isLoading()) {
    if (done) done(std::nullopt);
    return;
  }
  messages_.reset();
  loadNextPage(std::move(done));
}

LCMessagePostScreen::LCMessagePostScreen(Json arguments) : Screen(screens::kMessagePost, std::move(arguments)) {}

// Fields are trimmed, and the first empty one in the order recipient, subject, body picks the
// warning, so with all three blank only the recipient warning shows. Returns false without
// sending, or true once the request is sent, before its answer.
bool LCMessagePostScreen::send(const std::string& recipient, const std::string& subject, const std::string& body,
                               Done done) {
  const std::string to = Global::trimString(recipient);
  const std::string title = Global::trimString(subject);
  const std::string text = Global::trimString(body);
  const char* warning = to.empty()      ? "message_edit_norecipient_warning"
                        : title.empty() ? "message_edit_nosubject_warning"
                        : text.empty()  ? "message_edit_nocontent_warning"
                                        : nullptr;
  if (warning) {
    global()->showHUB(LMResourceHelper::localizedString(warning), false);
    return false;
  }
  global()->showLoading();
  std::weak_ptr<LCMessagePostScreen> weak = weakOf(this);
  apiClient()->sendNewMessageWithRecipient({to}, title, text, [weak, done](bool, const OptionalError& error) {
    global()->dismissLoading();
    if (error) {
      global()->showError(*error);
    } else {
      // The notification is posted before the screen closes, and closing happens only if the
      // screen still exists.
      NotificationCenter::defaultCenter().post(LCMessageSendDoneNotification);
      if (auto self = weak.lock()) self->close();
    }
    if (done) done(error);
  });
  return true;
}

void LCMessagePostScreen::close() {
  // closed_ is set even when neither a dismissal nor a pop applies.
  closed_ = true;
  // Opened modally (alone, or as the root of a stack of its own): dismiss
  // what holds it. A stack made around a screen does not tell the screen, so
  // the presented chain is searched from the window down.
  auto holds = [this](const std::shared_ptr<Screen>& shown) {
    if (shown.get() == this) return true;
    auto stack = std::dynamic_pointer_cast<NavigationController>(shown);
    if (!stack) return false;
    for (const auto& s : stack->viewControllers()) {
      if (s.get() == this) return true;
    }
    return false;
  };
  // Starting at the key window's root, each controller's presented controller is tested, and the
  // first that is this screen or a stack holding it is dismissed.
  for (auto below = Window::keyWindow().rootViewController(); below; below = below->presentedViewController()) {
    if (auto shown = below->presentedViewController(); shown && holds(shown)) {
      shown->dismissViewControllerAnimated(true);
      return;
    }
  }
  // Pushed on a stack: pop it.
  auto stack = navigationController();
  // Popped only when it is the top of its stack; otherwise nothing moves.
  if (stack && stack->topViewController().get() == this) stack->popViewControllerAnimated(true);
}

}  // namespace lum
