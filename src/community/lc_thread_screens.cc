/*
 * Lists a thread's posts, renders post bodies to styled text and edits a post under a length cap.
 * LCThreadScreen pages posts in the chosen order and renders each page before appending it. A
 * generation counter drops answers sent before the order changed, and postDidChange patches a post
 * already loaded. LCPostEditor keeps the post id, the edit callback and a closed flag in a shared
 * State. Its save callback captures that State, which stays alive until the answer is handled.
 */
#include "lum/community/lc_thread_screens.h"

#include <unicode/utf16.h>

#include "community/lc_community_support.h"
#include "lum/platform/resources.h"
#include "lum/text/lc_markdown_syntax_generator.h"
#include "lum/text/styled_text.h"
#include "lum/ui/screen_names.h"

namespace lum {

using community_detail::apiClient;
using community_detail::global;
using community_detail::weakOf;

// A post with no body renders from an empty string, and each post gets a new StyledText that
// replaces its old one.
void renderPostBodies(std::vector<LCPost>& posts) {
  const LCMarkdownSyntaxGenerator& generator = LCMarkdownSyntaxGenerator::defaultGenerator();
  for (LCPost& post : posts) {
    post.attributedBody = std::make_shared<const StyledText>(generator.startParse(post.body.value_or("")));
  }
}

LCThreadScreen::LCThreadScreen(Json arguments) : Screen(screens::kThread, std::move(arguments)) {
  if (const Json* thread = jsonMember(this->arguments(), "thread"); thread && thread->is_object()) {
    thread_ = LCThread::modelWithJSON(*thread).takeModel();
    if (thread_) {
      threadId_ = thread_->thread_id;
      if (thread_->title) setTitle(*thread_->title);
    }
  }
  // An integer threadId argument overrides the id taken from the thread.
  if (const Json* id = jsonMember(this->arguments(), "threadId"); id && id->is_number_integer()) {
    threadId_ = id->get<int64_t>();
  }
}

void LCThreadScreen::loadNextPage(Done done) {
  // Only one page loads at a time and none after the last; done still runs, with no error.
  if (posts_.isLoading() || !posts_.hasNextPage()) {
    if (done) done(std::nullopt);
    return;
  }
  posts_.setLoading(true);
  const int64_t page = posts_.nextPage();
  std::weak_ptr<LCThreadScreen> weak = weakOf(this);
  apiClient()->postsForThreadId(
      threadId_, page, reverse_,
      [weak, page, generation = generation_, done](std::optional<LMObjectsModel<LCPost>> result,
                                                   const OptionalError& error) {
        auto self = weak.lock();
        // An answer for the other order (the user switched meanwhile) is dropped.
        if (self && self->generation_ == generation) {
          self->posts_.setLoading(false);
          if (error) {
            global()->showError(*error);
          } else if (result) {
            renderPostBodies(result->objects);
            self->posts_.append(std::move(result->objects), result->hasNextPageForCurrentPage(page));
          } else {
            self->posts_.append({}, false);
          }
        }
        if (done) done(error);
      });
}

void LCThreadScreen::setReverse(bool reverse) {
  // Choosing the current order keeps the list; a change bumps the generation so pending answers
  // are dropped, and the list is reset.
  if (reverse == reverse_) return;
  reverse_ = reverse;
  ++generation_;
  posts_.reset();
}

void LCThreadScreen::postDidChange(int64_t postId, const std::string& body) {
  // Every loaded post with this id gets the new body and a fresh rendering.
  for (LCPost& post : posts_.mutableRecords()) {
    if (post.post_id != postId) continue;
    post.body = body;
    post.attributedBody = std::make_shared<const StyledText>(LCMarkdownSyntaxGenerator::defaultGenerator().startParse(body));
  }
}

LCPostEditor::LCPostEditor(std::optional<int64_t> postId, DidEdit didEdit)
    : state_(std::make_shared<State>(State{postId, std::move(didEdit), false})) {}

std::string LCPostEditor::cutToLength(const std::string& text, int32_t maxLength, bool* wasCut) {
  const icu::UnicodeString units = toUnicode(text);
  if (wasCut) *wasCut = false;
  // Lengths count UTF-16 units, and a cut that would split a surrogate pair moves back one unit:
  // with maxLength 3, "ab" plus one emoji is 4 units, units[2] is a lead, so the result is "ab".
  if (units.length() <= maxLength) return text;
  int32_t cut = maxLength;
  if (cut > 0 && U16_IS_LEAD(units[cut - 1]) && U16_IS_TRAIL(units[cut])) --cut;
  if (wasCut) *wasCut = true;
  return toUTF8(icu::UnicodeString(units, 0, cut));
}

std::string LCPostEditor::textDidChange(const std::string& text, bool composing) {
  // Text still being composed by an input method is returned unchanged; only finished text is cut,
  // with an alert when it was.
  if (composing) return text;
  bool cut = false;
  std::string result = cutToLength(text, kMaxLength, &cut);
  if (cut) {
    global()->showAlertViewWithTitle(LMResourceHelper::localizedString("alert_tips"),
                                     LMResourceHelper::localizedString("alert_words_outlimit"),
                                     LMResourceHelper::localizedString("button_confirm"), {});
  }
  return result;
}

bool LCPostEditor::save(const std::string& body) {
  // Whitespace-only text is refused, but the body is sent untrimmed; true means the request was
  // sent.
  if (Global::trimString(body).empty()) {
    global()->showHUB(LMResourceHelper::localizedString("post_nocontent_warning"), false);
    return false;
  }
  global()->showLoading();
  apiClient()->editPostWithPost_id(state_->postId, body,
                                   [state = state_, body](const std::optional<Json>&, const OptionalError& error) {
                                     global()->dismissLoading();
                                     if (error) return global()->showError(*error);
                                     // On success the shared state is marked closed and didEdit
                                     // gets the sent body; on error neither happens.
                                     state->closed = true;
                                     if (state->didEdit) state->didEdit(body);
                                   });
  return true;
}

}  // namespace lum
