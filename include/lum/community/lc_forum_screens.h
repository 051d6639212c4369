// The forum screens the dispatcher opens.
//
//   LCForumHomeScreen      (kForumHome)      the public forums as tabs, the
//                                            selected one's threads
//   LCForumScreen          (kForum)          one forum by slug, its threads
//   LCForumMentionedScreen (kForumMentioned) the posts the user replied with
//
// Arguments as in lum/ui/screen_names.h: the forum home {"index": integer,
// "forums": [...]}, a forum {"slug": text}, the mentioned list {}. Screens
// make no request when made; the load methods ask for the next page and
// append the records not shown yet. A failed load shows its error and hands
// it to the caller's block.
//
// registerForumScreens() puts these screens, the thread screen and the
// message screens (lc_thread_screens.h, lc_message_screens.h) into the
// screen registry in place of their placeholders; startLumFoundation()
// calls it.
//
// Threads: main thread only, like every screen; API blocks arrive on the
// main queue. Persists nothing (the forum list is cached by forumsWithBlock).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "lum/community/lc_thread_screens.h"
#include "lum/model/community/lc_forum.h"
#include "lum/model/community/lc_post.h"
#include "lum/model/community/lc_thread.h"
#include "lum/platform/error.h"
#include "lum/platform/json.h"
#include "lum/ui/screen.h"

namespace lum {

void registerForumScreens();

// What the forum screens share: the threads of one forum, page by page.
class LCForumThreadsScreen : public Screen {
 public:
  using Done = std::function<void(const OptionalError& error)>;

  const std::vector<LCThread>& threads() const { return threads_.records(); }
  bool hasNextPage() const { return threads_.hasNextPage(); }
  // The forum whose threads are listed, once known.
  virtual std::optional<LCForum> forum() const = 0;
  // Loads the next page of the forum's threads; a call while a page is
  // loading, or after the last page, calls `done` with no error at once.
  virtual void loadNextPage(Done done = {});

 protected:
  using Screen::Screen;
  void loadThreadsOf(std::optional<int64_t> forumId, Done done);
  // Forgets the threads shown; answers still on their way are dropped.
  void restartThreads();

 private:
  LCPagedList<LCThread> threads_;
  uint64_t generation_ = 0;
};

class LCForumHomeScreen final : public LCForumThreadsScreen {
 public:
  explicit LCForumHomeScreen(Json arguments);

  const std::vector<LCForum>& forums() const { return forums_; }
  size_t selectedIndex() const { return selected_; }
  // Selects another forum (an index past the end is ignored); its threads
  // start again from page 1.
  void selectForumAtIndex(size_t index);
  std::optional<LCForum> forum() const override;

 private:
  std::vector<LCForum> forums_;
  size_t selected_ = 0;
};

class LCForumScreen final : public LCForumThreadsScreen {
 public:
  explicit LCForumScreen(Json arguments);

  const std::string& slug() const { return slug_; }
  // The forum with the slug among the cached forums, or those loaded here.
  std::optional<LCForum> forum() const override;
  // Loads the forum list first when the slug is not among the cached forums;
  // an unknown slug ends with -1000.
  void loadNextPage(Done done = {}) override;

 private:
  std::string slug_;
  std::optional<LCForum> forum_;
};

class LCForumMentionedScreen final : public Screen {
 public:
  using Done = std::function<void(const OptionalError& error)>;

  explicit LCForumMentionedScreen(Json arguments);

  // Loads the posts the user replied with (one list, rendered).
  void load(Done done = {});
  const std::vector<LCPost>& posts() const { return posts_; }

 private:
  std::vector<LCPost> posts_;
};

}  // namespace lum
