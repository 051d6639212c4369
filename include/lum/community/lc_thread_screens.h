// The thread screen and the post editor.
//
//   LCThreadScreen (kThread)  a thread's posts, page by page, each body
//                             rendered as styled text
//   LCPostEditor              editing one post's body
//
// LCThreadScreen is made with {"threadId": integer} or {"thread": {...}}
// (lum/ui/screen_names.h). It makes no request when made; loadNextPage()
// asks for the next page and appends the posts not shown yet, each with its
// `attributedBody` made from its markdown body.
//
// Threads: main thread only, like every screen; API blocks arrive on the
// main queue. Persists nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lum/model/community/lc_post.h"
#include "lum/model/community/lc_thread.h"
#include "lum/platform/error.h"
#include "lum/platform/json.h"
#include "lum/ui/screen.h"

namespace lum {

// Sets each post's `attributedBody` from its markdown `body` (the shared
// markdown generator); a post without a body gets an empty text.
void renderPostBodies(std::vector<LCPost>& posts);

// A list shown page by page: pages are asked for from 1 on, each new page
// is merged with the records shown (their removeDuplicated rule), and no
// page is asked for once one said it was the last.
template <class T>
class LCPagedList {
 public:
  const std::vector<T>& records() const { return records_; }
  int64_t nextPage() const { return nextPage_; }
  bool hasNextPage() const { return hasNext_; }
  bool isLoading() const { return loading_; }
  void setLoading(bool loading) { loading_ = loading; }

  // Appends `page` (page number nextPage()) and moves on.
  void append(std::vector<T> page, bool hasNext) {
    std::vector<T> fresh = T::removeDuplicated(page, records_);
    records_.insert(records_.end(), std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
    hasNext_ = hasNext;
    ++nextPage_;
  }
  void reset() {
    records_.clear();
    nextPage_ = 1;
    hasNext_ = true;
    loading_ = false;
  }
  std::vector<T>& mutableRecords() { return records_; }

 private:
  std::vector<T> records_;
  int64_t nextPage_ = 1;
  bool hasNext_ = true;
  bool loading_ = false;
};

class LCThreadScreen final : public Screen {
 public:
  using Done = std::function<void(const OptionalError& error)>;

  explicit LCThreadScreen(Json arguments);

  // From "threadId", else the id of "thread".
  std::optional<int64_t> threadId() const { return threadId_; }
  // The thread the screen was made with, if any.
  const std::optional<LCThread>& thread() const { return thread_; }

  // Loads the next page of posts (oldest first, or newest first when
  // reversed). An error is shown and handed to `done`; a call while a page
  // is loading, or after the last page, calls `done` with no error at once.
  void loadNextPage(Done done = {});
  // Shows the posts from the other end, starting again from page 1.
  void setReverse(bool reverse);
  bool isReverse() const { return reverse_; }

  const std::vector<LCPost>& posts() const { return posts_.records(); }
  bool hasNextPage() const { return posts_.hasNextPage(); }

  // Puts an edited body in place of the post's (re-rendered), as the editor
  // reports it.
  void postDidChange(int64_t postId, const std::string& body);

 private:
  std::optional<int64_t> threadId_;
  std::optional<LCThread> thread_;
  bool reverse_ = false;
  LCPagedList<LCPost> posts_;
  uint64_t generation_ = 0;  // answers of an earlier order are dropped
};

// Editing a post's body. The body may hold at most kMaxLength characters
// (UTF-16 code units, as the text view counts them).
class LCPostEditor {
 public:
  static constexpr int32_t kMaxLength = 4096;
  // Called once after the service took the edit, with the new body.
  using DidEdit = std::function<void(const std::string& body)>;

  LCPostEditor(std::optional<int64_t> postId, DidEdit didEdit);

  // The text view's text after the user typed. While an input-method
  // composition is unfinished the text is left alone; otherwise a text over
  // kMaxLength shows the alert "alert_tips" / "alert_words_outlimit" with
  // the button "button_confirm" and is cut back to its first kMaxLength
  // characters (one fewer when the cut would split a surrogate pair).
  // Answers the text the view should show.
  std::string textDidChange(const std::string& text, bool composing);

  // Sends the edit. An empty body (after trimming) shows
  // "post_nocontent_warning" and sends nothing (answers false). The loading
  // indicator is up while it is sent; an error is shown, a success calls
  // DidEdit and closes the editor.
  bool save(const std::string& body);
  bool isClosed() const { return state_->closed; }

  // The first `maxLength` UTF-16 code units of `text`, one fewer when the
  // last of them would be the first half of a surrogate pair.
  static std::string cutToLength(const std::string& text, int32_t maxLength, bool* wasCut = nullptr);

 private:
  struct State {
    std::optional<int64_t> postId;
    DidEdit didEdit;
    bool closed = false;
  };
  std::shared_ptr<State> state_;
};

}  // namespace lum
