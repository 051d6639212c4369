/*
 * Runs the forum step with the shared API client. It picks the first forum that accepts posts and
 * posts a thread with a markdown body. It then finds the thread by title in that forum's first
 * page and loads its posts through a thread screen made by the screen registry. Each request sets
 * the shared `answered` flag, which is reset before the next request, and the main queue is pumped
 * until it is set or kTimeout passes.
 */
#include "forum_steps.h"

#include <memory>
#include <optional>

#include "lum/api/lum_api_client.h"
#include "lum/community/lc_thread_screens.h"
#include "lum/platform/main_queue.h"
#include "lum/ui/screen_names.h"
#include "lum/ui/screen_registry.h"

namespace demo {
namespace {

constexpr auto kTimeout = std::chrono::seconds(30);

// The body holds exactly one link, given by reference, and the rendered post must show exactly one
// link; changing the markdown changes what the step expects.
constexpr const char* kBody =
    "# Week one\n\n**Review** the *new* words every morning, as [the guide][1] says.\n\n - ten words a day\n\n"
    "[1]: https://www.lumio.test/guide/";

}  // namespace

void postForumThread(const Say& say, const Fail& fail) {
  const std::string step = "forum";
  auto client = lum::LumAPIClient::sharedClient();
  bool answered = false;
  std::optional<lum::LCForum> forum;
  // Of the forums in the answer, the first one that accepts posts is chosen; a result with no
  // array leaves `forum` empty.
  client->forumsWithBlock([&](lum::ModelResult<lum::LCForum> result, const lum::OptionalError& error) {
    if (error) fail(step, "the forums did not load: " + describe(*error));
    if (const auto* list = result.array()) {
      for (const lum::LCForum& f : *list) {
        if (!forum && f.isPostEnable()) forum = f;
      }
    }
    answered = true;
  });
  // A time-out is not checked here; it shows up as an empty `forum` on the next line.
  lum::MainQueue::shared()->runUntil([&] { return answered; }, kTimeout);
  if (!forum) fail(step, "no forum takes threads");

  const std::string title = "My study plan";
  answered = false;
  // The callback's first argument is true on failure.
  client->postThreadWithForum_id(forum->forum_id, title, kBody, [&](bool failed, const lum::OptionalError& error) {
    if (failed) fail(step, "the thread was not posted: " + (error ? describe(*error) : std::string("no error")));
    answered = true;
  });
  lum::MainQueue::shared()->runUntil([&] { return answered; }, kTimeout);
  if (!answered) fail(step, "no answer to the post");

  std::optional<lum::LCThread> thread;
  answered = false;
  // Only page 1 is searched; if several threads have this title, the first one listed is used.
  client->threadsForForumId(forum->forum_id, 1,
                            [&](std::optional<lum::LMObjectsModel<lum::LCThread>> page, const lum::OptionalError& error) {
                              if (error) fail(step, "the threads did not load: " + describe(*error));
                              if (page) {
                                for (const lum::LCThread& t : page->objects) {
                                  if (!thread && t.title == title) thread = t;
                                }
                              }
                              answered = true;
                            });
  lum::MainQueue::shared()->runUntil([&] { return answered; }, kTimeout);
  if (!thread) fail(step, "the new thread is not in its forum");

  auto screen = std::dynamic_pointer_cast<lum::LCThreadScreen>(
      lum::ScreenRegistry::shared().make(lum::screens::kThread, {{"thread", thread->json()}}));
  if (!screen) fail(step, "no thread screen");
  answered = false;
  // The posts are loaded through the screen, so each body comes back as the styled text the screen
  // renders.
  screen->loadNextPage([&](const lum::OptionalError& error) {
    if (error) fail(step, "the posts did not load: " + describe(*error));
    answered = true;
  });
  lum::MainQueue::shared()->runUntil([&] { return answered; }, kTimeout);
  if (screen->posts().empty() || !screen->posts().front().attributedBody) fail(step, "the thread has no post");
  const lum::StyledText& body = *screen->posts().front().attributedBody;
  size_t links = 0;
  // Counts the runs that carry a link, so a link split over two runs would count twice and fail
  // the check.
  for (const auto& run : body.runs()) links += run.attributes.link.has_value();
  if (links != 1) fail(step, "the rendered post has " + std::to_string(links) + " links, not 1");
  std::string preview;
  // The first 40 bytes of the plain text, with each newline shown as " / "; "Week one\nReview"
  // prints as "Week one / Review".
  for (char c : body.plainText().substr(0, 40)) preview += c == '\n' ? std::string(" / ") : std::string(1, c);
  say(step, "posted \"" + title + "\" to " + forum->forumName().value_or("?") + " and read it back: \"" + preview +
                "...\" in " + std::to_string(body.runs().size()) + " styled runs with 1 link");
}

}  // namespace demo
