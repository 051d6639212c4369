/*
 * Registers the forum, thread and message screens and loads what the forum screens show.
 * LCForumThreadsScreen keeps a paged thread list and a generation counter. Subclasses name the
 * forum through forum(). loadThreadsOf sends one page request at a time, tagged with the
 * generation, so restartThreads makes answers already in flight be ignored. LCForumHomeScreen
 * picks among forums passed in its arguments. LCForumScreen resolves a slug from cached forums or
 * else from a fetched forum list. Callbacks hold weak pointers, and done still runs when the
 * screen is gone.
 */
#include "lum/community/lc_forum_screens.h"

#include <memory>

#include "community/lc_community_support.h"
#include "lum/community/lc_message_screens.h"
#include "lum/store/lm_user_info_store.h"
#include "lum/ui/screen_names.h"
#include "lum/ui/screen_registry.h"

namespace lum {

using community_detail::apiClient;
using community_detail::global;
using community_detail::recordsOf;
using community_detail::weakOf;

// Each factory builds a fresh screen from the arguments Json it is handed, and the message home
// and post screens are registered here too.
void registerForumScreens() {
  ScreenRegistry& registry = ScreenRegistry::shared();
  registry.registerScreen(screens::kForumHome, [](const Json& a) { return std::make_shared<LCForumHomeScreen>(a); });
  registry.registerScreen(screens::kForum, [](const Json& a) { return std::make_shared<LCForumScreen>(a); });
  registry.registerScreen(screens::kForumMentioned,
                          [](const Json& a) { return std::make_shared<LCForumMentionedScreen>(a); });
  registry.registerScreen(screens::kThread, [](const Json& a) { return std::make_shared<LCThreadScreen>(a); });
  registry.registerScreen(screens::kMessageHome,
                          [](const Json& a) { return std::make_shared<LCMessageHomeScreen>(a); });
  registry.registerScreen(screens::kMessagePost,
                          [](const Json& a) { return std::make_shared<LCMessagePostScreen>(a); });
}

void LCForumThreadsScreen::loadNextPage(Done done) {
  const std::optional<LCForum> current = forum();
  loadThreadsOf(current ? current->forum_id : std::nullopt, std::move(done));
}

void LCForumThreadsScreen::loadThreadsOf(std::optional<int64_t> forumId, Done done) {
  // Only one page request runs at a time and none runs after the last page; a skipped call still
  // reports to done, with no error.
  if (threads_.isLoading() || !threads_.hasNextPage()) {
    if (done) done(std::nullopt);
    return;
  }
  threads_.setLoading(true);
  const int64_t page = threads_.nextPage();
  // restartThreads bumps generation_, so an answer to a request sent before it fails the check
  // below and is neither appended nor clears the loading flag.
  const uint64_t generation = generation_;
  std::weak_ptr<LCForumThreadsScreen> weak = weakOf(this);
  apiClient()->threadsForForumId(
      forumId, page,
      [weak, generation, page, done](std::optional<LMObjectsModel<LCThread>> result, const OptionalError& error) {
        // An answer for a forum no longer selected is dropped.
        if (auto self = weak.lock(); self && self->generation_ == generation) {
          self->threads_.setLoading(false);
          if (error) global()->showError(*error);
          else if (result) self->threads_.append(std::move(result->objects), result->hasNextPageForCurrentPage(page));
          else self->threads_.append({}, false);
        }
        // done gets the request's error whether the page was used, dropped as stale, or the screen
        // was destroyed.
        if (done) done(error);
      });
}

void LCForumThreadsScreen::restartThreads() {
  ++generation_;
  threads_.reset();
}

LCForumHomeScreen::LCForumHomeScreen(Json arguments) : LCForumThreadsScreen(screens::kForumHome, std::move(arguments)) {
  if (const Json* list = jsonMember(this->arguments(), "forums"); list && list->is_array()) {
    if (auto forums = LCForum::modelWithJSON(*list).takeArray()) forums_ = std::move(*forums);
  }
  // index is used only if it is an integer inside the decoded list: with two forums, 2 or -1 leave
  // selected_ as it was.
  if (const Json* index = jsonMember(this->arguments(), "index"); index && index->is_number_integer()) {
    const int64_t i = index->get<int64_t>();
    if (i >= 0 && static_cast<uint64_t>(i) < forums_.size()) selected_ = static_cast<size_t>(i);
  }
}

void LCForumHomeScreen::selectForumAtIndex(size_t index) {
  // Reselecting the current forum is ignored so its loaded threads are kept.
  if (index >= forums_.size() || index == selected_) return;
  selected_ = index;
  restartThreads();
}

std::optional<LCForum> LCForumHomeScreen::forum() const {
  if (selected_ >= forums_.size()) return std::nullopt;
  return forums_[selected_];
}

LCForumScreen::LCForumScreen(Json arguments) : LCForumThreadsScreen(screens::kForum, std::move(arguments)) {
  if (const Json* slug = jsonMember(this->arguments(), "slug"); slug && slug->is_string()) {
    slug_ = slug->get<std::string>();
  }
  // Every cached forum is checked, so if two share the slug the last one wins; the title is set
  // only on a match.
  if (auto cached = LMUserInfoStore::forumsFromCache()) {
    for (const LCForum& f : *cached) {
      if (f.slug == slug_) forum_ = f;
    }
  }
  if (forum_) setTitle(forum_->forumName().value_or(""));
}

std::optional<LCForum> LCForumScreen::forum() const { return forum_; }

void LCForumScreen::loadNextPage(Done done) {
  // Once the forum is known, pages go straight to the thread request; the forum list is fetched
  // only while forum_ is empty.
  if (forum_) return loadThreadsOf(forum_->forum_id, std::move(done));
  std::weak_ptr<LCForumScreen> weak = weakOf(this);
  apiClient()->forumsWithBlock([weak, done](ModelResult<LCForum> result, const OptionalError& error) {
    auto self = weak.lock();
    if (!self) return done ? done(error) : void();
    if (error) {
      global()->showError(*error);
      if (done) done(error);
      return;
    }
    for (LCForum& f : recordsOf(result)) {
      if (f.slug == self->slug_) self->forum_ = std::move(f);
    }
    // When the list has no forum with this slug, loading ends with a missing-argument error passed
    // to done but not shown.
    if (!self->forum_) {
      if (done) done(LumAPIClient::missingArgumentError());
      return;
    }
    self->setTitle(self->forum_->forumName().value_or(""));
    self->loadThreadsOf(self->forum_->forum_id, done);
  });
}

LCForumMentionedScreen::LCForumMentionedScreen(Json arguments) : Screen(screens::kForumMentioned, std::move(arguments)) {}

// Fetches all replied posts in one request with no paging; bodies are rendered before the list
// replaces posts_, and an error keeps the old list.
void LCForumMentionedScreen::load(Done done) {
  std::weak_ptr<LCForumMentionedScreen> weak = weakOf(this);
  apiClient()->myRepliedThreadsWithBlock([weak, done](ModelResult<LCPost> result, const OptionalError& error) {
    if (auto self = weak.lock()) {
      if (error) {
        global()->showError(*error);
      } else {
        std::vector<LCPost> posts = recordsOf(result);
        renderPostBodies(posts);
        self->posts_ = std::move(posts);
      }
    }
    if (done) done(error);
  });
}

}  // namespace lum
