/*
 * Implements the forum, thread and post commands over the shared API client. Each command parses
 * its options, signs in when asked, then waits through `await` on one request, or on one request
 * per page for a thread. Successful answers are built into JSON by the helpers here. Any error or
 * time-out prints a lone {"error"} object through `printError` and exits 1, discarding anything
 * already gathered.
 */
#include "forum_commands.h"

#include <memory>
#include <optional>

#include "lum/api/lum_api_client.h"
#include "lum/community/lc_thread_screens.h"
#include "lum/platform/json.h"
#include "lum/platform/main_queue.h"
#include "lum/text/styled_text.h"
#include "command_support.h"

namespace lumctl {
namespace {

// Each wait gets up to 60 seconds: sign-in, and each thread page separately.
constexpr auto kTimeout = std::chrono::seconds(60);
// A thread longer than this many pages is cut short (and says so).
constexpr int64_t kMaxPages = 100;

const OptionSpec kSpec{.flags = {"--reverse"}};

// A time-out has no error value, so the string "no answer" is printed in its place.
int printError(const lum::OptionalError& error) {
  printJson(lum::Json{{"error", error ? errorJson(*error) : lum::Json("no answer")}}, 2);
  return 1;
}

// Only attributes that are set appear, so plain text gives an empty object. "bold" and "oblique"
// appear only when true, and "underline" only for the single style.
lum::Json attributesJson(const lum::TextAttributes& a) {
  lum::Json out = lum::Json::object();
  if (a.font) {
    out["font"] = {{"family", a.font->family}, {"size", a.font->size}};
    if (a.font->bold) out["font"]["bold"] = true;
    if (a.font->oblique) out["font"]["oblique"] = true;
  }
  if (a.color) out["color"] = *a.color;
  if (a.underline == lum::UnderlineStyle::single) out["underline"] = "single";
  if (a.paragraphStyle) {
    out["paragraph"] = {{"lineSpacing", a.paragraphStyle->lineSpacing},
                        {"paragraphSpacing", a.paragraphStyle->paragraphSpacing},
                        {"firstLineHeadIndent", a.paragraphStyle->firstLineHeadIndent},
                        {"headIndent", a.paragraphStyle->headIndent}};
  }
  if (a.link) out["link"] = *a.link;
  if (a.image) out["image"] = *a.image;
  return out;
}

lum::Json postJson(const lum::LCPost& post) {
  lum::Json runs = lum::Json::array();
  // A post without a styled body gets an empty "runs" array and "" as "text". "body" still shows
  // the stored body, or "" when there is none.
  if (post.attributedBody) {
    for (const auto& run : post.attributedBody->runs()) {
      runs.push_back(lum::Json{
          {"location", run.range.location}, {"length", run.range.length}, {"attributes", attributesJson(run.attributes)}});
    }
  }
  return lum::Json{{"id", post.post_id ? lum::Json(*post.post_id) : lum::Json()},
                   {"author", post.author && post.author->username ? lum::Json(*post.author->username) : lum::Json()},
                   {"body", post.body.value_or("")},
                   {"text", post.attributedBody ? post.attributedBody->plainText() : std::string()},
                   {"runs", runs}};
}

}  // namespace

int forum(const std::vector<std::string>& args) {
  const Options o = parseOptions(args, kSpec);
  if (!o.ok() || !o.rest.empty()) return usage("usage: lumctl forum [--user NAME --password PW]");
  if (!signIn(o, kTimeout)) return 1;
  using Outcome = std::pair<std::vector<lum::LCForum>, lum::OptionalError>;
  auto outcome = await<Outcome>(kTimeout, [](auto done) {
    lum::LumAPIClient::sharedClient()->forumsWithBlock(
        [done](lum::ModelResult<lum::LCForum> r, const lum::OptionalError& e) {
          std::vector<lum::LCForum> forums;
          if (auto list = r.takeArray()) forums = std::move(*list);
          else if (auto one = r.takeModel()) forums.push_back(std::move(*one));
          done(Outcome{std::move(forums), e});
        });
  });
  // An error takes precedence even when forums also arrived.
  if (!outcome || outcome->second) return printError(outcome ? outcome->second : std::nullopt);
  lum::Json list = lum::Json::array();
  for (const lum::LCForum& f : outcome->first) {
    list.push_back(lum::Json{{"id", f.forum_id ? lum::Json(*f.forum_id) : lum::Json()},
                             {"title", f.title.value_or("")},
                             {"slug", f.slug.value_or("")},
                             {"name", f.forumName().value_or("")},
                             {"postEnable", f.isPostEnable()}});
  }
  printJson(list, 2);
  return 0;
}

int thread(const std::vector<std::string>& args) {
  const Options o = parseOptions(args, kSpec);
  if (!o.ok() || o.rest.size() != 1) return usage("usage: lumctl thread ID [--reverse] [--user NAME --password PW]");
  // The id is checked before sign-in, so a bad id exits 2 without contacting the service.
  const std::optional<int64_t> id = parseNumber(o.rest[0]);
  if (!id) return usage("thread needs a numeric thread id");
  if (!signIn(o, kTimeout)) return 1;
  using Page = std::pair<std::optional<lum::LMObjectsModel<lum::LCPost>>, lum::OptionalError>;
  std::vector<lum::LCPost> posts;
  std::optional<int64_t> total;
  bool complete = false;
  // Pages are numbered from 1. If the last page is not reached within kMaxPages pages, `complete`
  // stays false and the output carries "truncated": true.
  for (int64_t page = 1; page <= kMaxPages; ++page) {
    auto outcome = await<Page>(kTimeout, [&](auto done) {
      lum::LumAPIClient::sharedClient()->postsForThreadId(
          id, page, o.has("--reverse"),
          [done](std::optional<lum::LMObjectsModel<lum::LCPost>> p, const lum::OptionalError& e) { done(Page{p, e}); });
    });
    if (!outcome || outcome->second) return printError(outcome ? outcome->second : std::nullopt);
    // A page with no model ends the loop without setting `complete`, so the output is also marked
    // truncated.
    if (!outcome->first) break;
    // `total` comes from the last page fetched.
    total = outcome->first->total;
    // Each page's posts go to `removeDuplicated` together with the posts gathered so far. Only
    // what it returns is appended, in page order.
    std::vector<lum::LCPost> fresh = lum::LCPost::removeDuplicated(outcome->first->objects, posts);
    posts.insert(posts.end(), fresh.begin(), fresh.end());
    if (!outcome->first->hasNextPageForCurrentPage(page)) {
      complete = true;
      break;
    }
  }
  // Runs once over the whole list before any post is turned into JSON, since `postJson` reads each
  // post's styled body.
  lum::renderPostBodies(posts);
  lum::Json list = lum::Json::array();
  for (const lum::LCPost& p : posts) list.push_back(postJson(p));
  lum::Json out{{"thread", *id}, {"total", total ? lum::Json(*total) : lum::Json()}, {"posts", list}};
  if (!complete) out["truncated"] = true;
  printJson(out, 2);
  return 0;
}

int post(const std::vector<std::string>& args) {
  const Options o = parseOptions(args, kSpec);
  if (!o.ok() || o.rest.size() != 3) return usage("usage: lumctl post FORUM TITLE BODY [--user NAME --password PW]");
  const std::optional<int64_t> forumId = parseNumber(o.rest[0]);
  if (!forumId) return usage("post needs a numeric forum id");
  if (!signIn(o, kTimeout)) return 1;
  auto outcome = await<lum::OptionalError>(kTimeout, [&](auto done) {
    lum::LumAPIClient::sharedClient()->postThreadWithForum_id(
        forumId, o.rest[1], o.rest[2], [done](bool failed, const lum::OptionalError& e) {
          // A failure reported without an error still becomes one. So an outcome holding only an
          // empty error means success.
          done(failed ? e.value_or(lum::Error::make("lumctl", 1, "the post failed")) : lum::OptionalError());
        });
  });
  if (!outcome || *outcome) return printError(outcome ? *outcome : std::nullopt);
  printJson(lum::Json{{"posted", true}}, 2);
  return 0;
}

}  // namespace lumctl
