#include "forum_commands.h"

#include <charconv>
#include <iostream>
#include <memory>
#include <optional>

#include "lum/account/lm_account_utility.h"
#include "lum/api/lum_api_client.h"
#include "lum/community/lc_thread_screens.h"
#include "lum/platform/json.h"
#include "lum/platform/main_queue.h"
#include "lum/text/styled_text.h"

namespace lumctl {
namespace {

constexpr auto kTimeout = std::chrono::seconds(60);
// A thread longer than this many pages is cut short (and says so).
constexpr int64_t kMaxPages = 100;

struct Options {
  std::optional<std::string> user;
  std::optional<std::string> password;
  bool reverse = false;
  std::vector<std::string> rest;
};

std::optional<Options> parse(const std::vector<std::string>& args) {
  Options o;
  for (size_t i = 0; i < args.size(); ++i) {
    if ((args[i] == "--user" || args[i] == "--password") && i + 1 < args.size()) {
      (args[i] == "--user" ? o.user : o.password) = args[i + 1];
      ++i;
    } else if (args[i] == "--reverse") {
      o.reverse = true;
    } else if (args[i].rfind("--", 0) == 0) {
      return std::nullopt;
    } else {
      o.rest.push_back(args[i]);
    }
  }
  if (o.user.has_value() != o.password.has_value()) return std::nullopt;
  return o;
}

int usage(const std::string& problem) {
  std::cerr << "lumctl: " << problem << "\n";
  return 2;
}

std::optional<int64_t> parseId(const std::string& text) {
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
  return value;
}

template <typename T>
std::optional<T> await(const std::function<void(std::function<void(T)>)>& request) {
  auto box = std::make_shared<std::optional<T>>();
  request([box](T value) { *box = std::move(value); });
  lum::MainQueue::shared()->runUntil([box] { return box->has_value(); }, kTimeout);
  return *box;
}

lum::Json errorJson(const lum::Error& e) {
  return lum::Json{{"domain", e.domain}, {"code", e.code}, {"description", e.localizedDescription()}};
}

int printError(const lum::OptionalError& error) {
  std::cout << lum::Json{{"error", error ? errorJson(*error) : lum::Json("no answer")}}.dump(2) << "\n";
  return 1;
}

bool signIn(const Options& o) {
  if (!o.user) return true;
  auto outcome = await<lum::OptionalError>([&](auto done) {
    lum::LMAccountUtility::loginWithUsername(
        *o.user, *o.password, std::nullopt, false,
        [done](const std::optional<lum::LMUser>& u, const lum::OptionalError& e) {
          done(u ? lum::OptionalError() : e.value_or(lum::Error::make("lumctl", 1, "no user")));
        });
  });
  if (!outcome || *outcome) {
    std::cerr << "lumctl: sign-in failed" << (outcome && *outcome ? ": " + lum::describe(**outcome) : "") << "\n";
    return false;
  }
  return true;
}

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
  auto o = parse(args);
  if (!o || !o->rest.empty()) return usage("usage: lumctl forum [--user NAME --password PW]");
  if (!signIn(*o)) return 1;
  using Outcome = std::pair<std::vector<lum::LCForum>, lum::OptionalError>;
  auto outcome = await<Outcome>([](auto done) {
    lum::LumAPIClient::sharedClient()->forumsWithBlock(
        [done](lum::ModelResult<lum::LCForum> r, const lum::OptionalError& e) {
          std::vector<lum::LCForum> forums;
          if (auto list = r.takeArray()) forums = std::move(*list);
          else if (auto one = r.takeModel()) forums.push_back(std::move(*one));
          done(Outcome{std::move(forums), e});
        });
  });
  if (!outcome || outcome->second) return printError(outcome ? outcome->second : std::nullopt);
  lum::Json list = lum::Json::array();
  for (const lum::LCForum& f : outcome->first) {
    list.push_back(lum::Json{{"id", f.forum_id ? lum::Json(*f.forum_id) : lum::Json()},
                             {"title", f.title.value_or("")},
                             {"slug", f.slug.value_or("")},
                             {"name", f.forumName().value_or("")},
                             {"postEnable", f.isPostEnable()}});
  }
  std::cout << list.dump(2) << "\n";
  return 0;
}

int thread(const std::vector<std::string>& args) {
  auto o = parse(args);
  if (!o || o->rest.size() != 1) return usage("usage: lumctl thread ID [--reverse] [--user NAME --password PW]");
  const std::optional<int64_t> id = parseId(o->rest[0]);
  if (!id) return usage("thread needs a numeric thread id");
  if (!signIn(*o)) return 1;
  using Page = std::pair<std::optional<lum::LMObjectsModel<lum::LCPost>>, lum::OptionalError>;
  std::vector<lum::LCPost> posts;
  std::optional<int64_t> total;
  bool complete = false;
  for (int64_t page = 1; page <= kMaxPages; ++page) {
    auto outcome = await<Page>([&](auto done) {
      lum::LumAPIClient::sharedClient()->postsForThreadId(
          id, page, o->reverse,
          [done](std::optional<lum::LMObjectsModel<lum::LCPost>> p, const lum::OptionalError& e) { done(Page{p, e}); });
    });
    if (!outcome || outcome->second) return printError(outcome ? outcome->second : std::nullopt);
    if (!outcome->first) break;
    total = outcome->first->total;
    std::vector<lum::LCPost> fresh = lum::LCPost::removeDuplicated(outcome->first->objects, posts);
    posts.insert(posts.end(), fresh.begin(), fresh.end());
    if (!outcome->first->hasNextPageForCurrentPage(page)) {
      complete = true;
      break;
    }
  }
  lum::renderPostBodies(posts);
  lum::Json list = lum::Json::array();
  for (const lum::LCPost& p : posts) list.push_back(postJson(p));
  lum::Json out{{"thread", *id}, {"total", total ? lum::Json(*total) : lum::Json()}, {"posts", list}};
  if (!complete) out["truncated"] = true;
  std::cout << out.dump(2) << "\n";
  return 0;
}

int post(const std::vector<std::string>& args) {
  auto o = parse(args);
  if (!o || o->rest.size() != 3) return usage("usage: lumctl post FORUM TITLE BODY [--user NAME --password PW]");
  const std::optional<int64_t> forumId = parseId(o->rest[0]);
  if (!forumId) return usage("post needs a numeric forum id");
  if (!signIn(*o)) return 1;
  auto outcome = await<lum::OptionalError>([&](auto done) {
    lum::LumAPIClient::sharedClient()->postThreadWithForum_id(
        forumId, o->rest[1], o->rest[2], [done](bool failed, const lum::OptionalError& e) {
          done(failed ? e.value_or(lum::Error::make("lumctl", 1, "the post failed")) : lum::OptionalError());
        });
  });
  if (!outcome || *outcome) return printError(outcome ? *outcome : std::nullopt);
  std::cout << lum::Json{{"posted", true}}.dump(2) << "\n";
  return 0;
}

}  // namespace lumctl
