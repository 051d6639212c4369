// The route matcher and the query decoding it hands to handlers.
#include "lum/router/hh_router.h"

#include <gtest/gtest.h>

#include <thread>

#include "lum/router/url_convert.h"

namespace lum {
namespace {

// A router whose handlers write their pattern and dictionary into `seen`.
struct Recorder {
  HHRouter router;
  std::string seen;
  // The handler captures the pattern by value and writes it, then each parameter as " key=value"
  // in the dictionary's iteration order, which the expectations show sorted by key.
  void add(const std::string& pattern) {
    router.map(pattern, [this, pattern](const HHRouterParameters& p) {
      seen = pattern;
      for (const auto& [k, v] : p) seen += " " + k + "=" + v;
      // Returning true lets callBlock's value tell a match from no match.
      return true;
    });
  }
};

TEST(HHRouterTest, MatchesByTheRulesOfTheTable) {
  Recorder r;
  // The patterns overlap on purpose: literals and parameters at the same depth, and prefixes of
  // longer patterns.
  for (const char* p : {"/collection/articles/latest", "/collection/articles/:articleId", "/footprints/",
                        "/collection", "/team/thread/:teamId/:threadId/", "/thread/:threadId/",
                        "/web/checkin/diary", "/a/b/c", "/a/:x/d", "/checkin/user/:userId/",
                        "/checkin/user/calendar/:userId/:date"}) {
    r.add(p);
  }
  struct Case {
    const char* route;
    const char* expected;  // "" when nothing matches
  };
  const Case cases[] = {
      // A literal segment beats a parameter; the parameter is tried when the literal leads nowhere.
      {"/collection/articles/latest", "/collection/articles/latest"},
      {"/collection/articles/12", "/collection/articles/:articleId articleId=12"},
      {"/a/b/c", "/a/b/c"},
      {"/a/b/d", "/a/:x/d x=b"},
      {"/checkin/user/calendar/", "/checkin/user/:userId/ userId=calendar"},
      {"/checkin/user/calendar/9/2024-05", "/checkin/user/calendar/:userId/:date date=2024-05 userId=9"},
      // One trailing "/" does not count, on either side.
      {"/footprints", "/footprints/"},
      {"/footprints/", "/footprints/"},
      {"/collection/", "/collection"},
      {"/thread/5", "/thread/:threadId/ threadId=5"},
      {"/footprints//", ""},
      // Segments match exactly.
      {"/Footprints", ""},
      {"/footprints/x", ""},
      {"/collection/articles", ""},
      {"/collection/articles//", ""},
      {"/thread/", ""},
      {"/thread/%2F/", "/thread/:threadId/ threadId=/"},
      {"/web%2Fcheckin/diary", ""},
      {"", ""},
      {"/", ""},
      // Query parameters merge; a path parameter wins over a query key of its name.
      {"/team/thread/12/345/?threadId=1&x=%26y", "/team/thread/:teamId/:threadId/ teamId=12 threadId=345 x=&y"},
      {"/web/checkin/diary?checkin_id=77", "/web/checkin/diary checkin_id=77"},
      {"/web/checkin/diary?checkin_id=77#frag", "/web/checkin/diary checkin_id=77"},
      {"/web/checkin/diary#x?checkin_id=77", "/web/checkin/diary"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.route);
    r.seen.clear();
    // A non-empty expected string means the route must match.
    const bool expected = *c.expected != '\0';
    EXPECT_EQ(r.router.canRoute(c.route), expected);
    // callBlock yields nullopt when no pattern matches, otherwise the handler's own result.
    const std::optional<bool> result = r.router.callBlock(c.route);
    EXPECT_EQ(result.has_value(), expected);
    EXPECT_EQ(r.seen, c.expected);
    // match must agree with canRoute and callBlock for every route.
    const auto match = r.router.match(c.route);
    EXPECT_EQ(match.has_value(), expected);
  }
}

TEST(HHRouterTest, HandlerResultAndReplacement) {
  HHRouter router;
  int first = 0;
  // This handler counts its calls, so the test can show that it is no longer reached once it has
  // been replaced.
  router.map("/x/", [&](const HHRouterParameters&) { ++first; return true; });
  // One handler under two patterns raises the count by two; "/y" has no id parameter, so that
  // handler returns false there.
  router.mapRoutes({"/y", "/z/:id"}, [](const HHRouterParameters& p) { return p.count("id") == 1; });
  EXPECT_EQ(router.count(), 3u);
  EXPECT_EQ(router.callBlock("/x"), std::optional<bool>(true));
  // A handler's false comes back as a value, unlike the nullopt of an unmatched route.
  EXPECT_EQ(router.callBlock("/y"), std::optional<bool>(false));
  EXPECT_EQ(router.callBlock("/z/1"), std::optional<bool>(true));
  // The same pattern (with or without its trailing "/") replaces the handler.
  router.map("/x", [](const HHRouterParameters&) { return false; });
  EXPECT_EQ(router.count(), 3u);
  EXPECT_EQ(router.callBlock("/x/"), std::optional<bool>(false));
  // Still 1: the call before this used the replacement handler.
  EXPECT_EQ(first, 1);
  router.removeAllRoutes();
  EXPECT_FALSE(router.canRoute("/y"));
  EXPECT_EQ(router.count(), 0u);
}

TEST(HHRouterTest, HandlerMayUseTheRouterAndRunsUnlocked) {
  HHRouter router;
  // The handler maps and routes on the same router while it is being called, which only returns if
  // the router is not locked around handler calls.
  router.map("/outer", [&](const HHRouterParameters&) {
    router.map("/inner", [](const HHRouterParameters&) { return true; });
    return router.callBlock("/inner").value_or(false);
  });
  EXPECT_EQ(router.callBlock("/outer"), std::optional<bool>(true));
}

TEST(HHRouterTest, HostileRoutesCostLittle) {
  HHRouter router;
  router.map("/:a/:b/:c", [](const HHRouterParameters&) { return true; });
  router.map("/x/x/x/x", [](const HHRouterParameters&) { return true; });
  // 200000 segments, far deeper than any pattern, so the route must be rejected.
  const std::string deep = [] {
    std::string s;
    for (int i = 0; i < 200000; ++i) s += "/x";
    return s;
  }();
  EXPECT_FALSE(router.canRoute(deep));
  std::string query = "/x/x/x/x?";
  // 100000 pairs over the seven keys k0 to k6; later values replace earlier ones, so seven keys
  // remain and each %26 decodes to "&".
  for (int i = 0; i < 100000; ++i) query += "k" + std::to_string(i % 7) + "=%26&";
  const auto match = router.match(query);
  ASSERT_TRUE(match);
  EXPECT_EQ(match->parameters.size(), 7u);
  EXPECT_EQ(match->parameters.at("k3"), "&");
}

TEST(HHRouterTest, ConcurrentReadersAndWriters) {
  HHRouter router;
  router.map("/stable/:id", [](const HHRouterParameters&) { return true; });
  // The writer adds 500 patterns while this thread routes; every lookup of the stable pattern must
  // still succeed.
  std::thread writer([&] {
    for (int i = 0; i < 500; ++i) router.map("/w/" + std::to_string(i), [](const HHRouterParameters&) { return true; });
  });
  int routed = 0;
  for (int i = 0; i < 500; ++i) routed += router.callBlock("/stable/" + std::to_string(i)).value_or(false) ? 1 : 0;
  writer.join();
  EXPECT_EQ(routed, 500);
  // The stable pattern plus the 500 written ones.
  EXPECT_EQ(router.count(), 501u);
}

using Dict = std::map<std::string, std::string, std::less<>>;

TEST(DecodedParamtersTest, SplitsBeforeDecoding) {
  struct Case {
    const char* query;
    std::optional<Dict> expected;
  };
  // An empty query gives nullopt, yet "&&" gives an empty dictionary; a pair with no "=" or with
  // two is dropped; the last duplicate wins; "+" stays as is, and so do bad escapes.
  const Case cases[] = {
      {"", std::nullopt},
      {"a=1&b&c=2=3", Dict{{"a", "1"}}},
      {"a=1&a=2", Dict{{"a", "2"}}},
      {"q=a%26b%3Dc", Dict{{"q", "a&b=c"}}},
      {"k%3D1=v", Dict{{"k=1", "v"}}},
      {"name=%E4%B8%AD+x", Dict{{"name", "中+x"}}},
      {"e=&=f", Dict{{"e", ""}, {"", "f"}}},
      {"bad=%zz%4", Dict{{"bad", "%zz%4"}}},
      {"&&", Dict{}},
      {"nothing", Dict{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    // Splitting on "&" and "=" happens before percent-decoding, so encoded delimiters stay inside
    // a key or value.
    EXPECT_EQ(decodedParamters(c.query), c.expected);
  }
}

TEST(AppendQueryToPathTest, PathThenQuery) {
  struct Case {
    const char* url;
    const char* expected;
  };
  // Scheme, host and fragment are dropped; an empty path becomes "/", and an empty query drops its
  // "?".
  const Case cases[] = {
      {"https://www.lumio.test/web/checkin/diary?checkin_id=77#top", "/web/checkin/diary?checkin_id=77"},
      {"https://www.lumio.test/thread/5/", "/thread/5/"},
      {"https://www.lumio.test", "/"},
      {"https://www.lumio.test/a%20b/?", "/a%20b/"},
      {"lumio.native.app://www.lumio.test/studyroom", "/studyroom"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const auto parts = parseURL(c.url);
    ASSERT_TRUE(parts);
    EXPECT_EQ(appendQueryToPath(*parts), c.expected);
  }
}

}  // namespace
}  // namespace lum
