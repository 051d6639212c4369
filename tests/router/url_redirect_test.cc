// Links that are not routed directly: tracking links resolved through their
// redirects, foreign links to the system browser, others to the in-app web
// page.
#include "lum/router/url_redirect.h"

#include <gtest/gtest.h>

#include "lum/platform/user_defaults.h"
#include "lum/router/lm_controller_dispatcher.h"
#include "lum/router/lm_url_helper.h"
#include "lum/router/lum_router.h"
#include "lum/ui/global.h"
#include "lum/ui/recording_presenters.h"
#include "support/api_fixture.h"

namespace lum {
namespace {

using test::ScriptedResponse;

// The leading "/" counts as the first component, so /track/s/x has four and a trailing slash adds
// none; an extra segment or a prefix changes the count, and "Track" fails because the comparison
// is case-sensitive.
TEST(LumURLRedirectTest, TrackURLsHaveFourComponentsWithTrackSecond) {
  const std::pair<const char*, bool> cases[] = {
      {"https://www.lumio.test/track/s/c9030e9f9", true},
      {"https://www.lumio.test/track/s/c9030e9f9/", true},
      {"https://www.lumio.test/track/s", false},
      {"https://www.lumio.test/track/s/c/d", false},
      {"https://www.lumio.test/x/track/s", false},
      {"https://www.lumio.test/Track/s/c", false},
      {"https://www.lumio.test/", false},
  };
  for (const auto& [url, expected] : cases) {
    SCOPED_TRACE(url);
    EXPECT_EQ(LumURLRedirect::isTrackURL(*parseURL(url)), expected);
  }
}

// Runs links through LumURLRedirect against a scripted service, with a navigation stack rooted at
// a home screen to receive pushed pages.
class LumURLRedirectFlowTest : public test::ApiTest {
 protected:
  LumURLRedirectFlowTest() : ui_(installRecordingPresentation()) {
    stack_ = std::make_shared<NavigationController>(std::make_shared<Screen>("HomeViewController"));
    Window::keyWindow().setRootViewController(stack_);
    // Drops what setting the root recorded, so tests read only lines their own link caused.
    ui_.navigation->clear();
  }
  // Scripts a 302 whose Location is `location`; several calls chain into a multi-hop redirect.
  void redirect(const std::string& path, const std::string& location) {
    HttpHeaders headers;
    headers.add("Location", location);
    service_.on("GET", path, ScriptedResponse{302, headers, "", "text/plain"});
  }
  // Opens `url` as a tapped link and waits until something is shown.
  std::vector<std::string> open(const std::string& url, bool validate) {
    ui_.log->clear();
    LumURLRedirect::handleRedirectInController(url, stack_, validate);
    // Resolution goes through the scripted service and finishes later, so the helper waits for the
    // first push or system open instead of reading at once.
    waitFor([&] {
      for (const auto& line : ui_.lines()) {
        // rfind at position 0 is a prefix test: only lines starting with "push" or "open" end the
        // wait.
        if (line.rfind("push", 0) == 0 || line.rfind("open", 0) == 0) return true;
      }
      return false;
    });
    MainQueue::shared()->drain();
    std::vector<std::string> out;
    for (const auto& line : ui_.lines()) {
      // Selection lines are dropped so comparisons cover loading and navigation only.
      if (line.rfind("select", 0) != 0) out.push_back(line);
    }
    return out;
  }

  RecordingPresentation ui_;
  std::shared_ptr<NavigationController> stack_;
};

TEST_F(LumURLRedirectFlowTest, TrackingLinkEndingOnARouteOpensTheNativeScreen) {
  // The User-Agent is read from the stored defaults; the first request must carry it and send no
  // Cookie.
  UserDefaults::standardUserDefaults()->setObject(PropertyValue("lumAgent/test"), "UserAgent");
  redirect("/track/s/abc", "https://www.lumio.test/r/1");
  // The chain ends on a routable thread path, so the native thread screen opens with threadId 345
  // instead of a web page.
  redirect("/r/1", "https://www.lumio.test/team/thread/12/345/");
  const auto lines = open("https://www.lumio.test/track/s/abc", true);
  EXPECT_EQ(lines, (std::vector<std::string>{"loading", "loading done",
                                             R"(push LCThreadViewController {"threadId":345} on UINavigationController (animated))"}));
  const auto requests = service_.requests();
  ASSERT_GE(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/track/s/abc");
  EXPECT_EQ(requests[0].header("User-Agent"), "lumAgent/test");
  EXPECT_EQ(requests[0].header("Cookie"), "");
}

TEST_F(LumURLRedirectFlowTest, TrackingLinkEndingElsewhereOpensItsWebPage) {
  redirect("/track/s/def", "https://www.lumio.test/promo/spring");
  service_.on("GET", "/promo/spring", ScriptedResponse{200, {}, "<html></html>", "text/html"});
  const auto lines = open("https://www.lumio.test/track/s/def", true);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(),
            R"(push LumWebviewPage {"url":"https://www.lumio.test/promo/spring"} on UINavigationController (animated))");
}

TEST_F(LumURLRedirectFlowTest, EndlessRedirectsFallBackToTheLinkItself) {
  redirect("/track/s/loop", "https://www.lumio.test/track/s/loop");
  const auto lines = open("https://www.lumio.test/track/s/loop", true);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(),
            R"(push LumWebviewPage {"url":"https://www.lumio.test/track/s/loop"} on UINavigationController (animated))");
  // One request for the link itself plus one per followed redirect up to the limit; after that the
  // original link opens in the web page.
  EXPECT_EQ(service_.requestCount(), static_cast<size_t>(LumURLRedirect::kMaxTrackRedirects) + 1);
}

TEST_F(LumURLRedirectFlowTest, ForeignLinksGoToTheSystemOrTheWebPageAndAreNeverFetched) {
  // A foreign host with a routable path and a tracking path.
  EXPECT_EQ(open("https://evil.example/team/thread/12/345/", true),
            std::vector<std::string>{"open https://evil.example/team/thread/12/345/"});
  // Putting the service's name before "@" does not make it the host, so this tracking-shaped link
  // is not fetched either.
  EXPECT_EQ(open("https://www.lumio.test@evil.example/track/s/abc", true),
            std::vector<std::string>{"open https://www.lumio.test@evil.example/track/s/abc"});
  // Without validation the same foreign link opens in the in-app web page instead of the system.
  EXPECT_EQ(open("https://evil.example/team/thread/12/345/", false),
            std::vector<std::string>{R"(push LumWebviewPage {"url":"https://evil.example/team/thread/12/345/"} on UINavigationController (animated))"});
  EXPECT_EQ(service_.requestCount(), 0u);

  // A page of the service that no route takes opens in the web page.
  EXPECT_EQ(open("https://www.lumio.test/about/", true),
            std::vector<std::string>{R"(push LumWebviewPage {"url":"https://www.lumio.test/about/"} on UINavigationController (animated))"});
  // Other schemes never open in the web page.
  ui_.log->clear();
  // A javascript link produces no presentation line at all.
  LumURLRedirect::openURL("javascript:alert(1)", stack_, false);
  MainQueue::shared()->drain();
  EXPECT_EQ(ui_.lines(), std::vector<std::string>());
}

TEST_F(LumURLRedirectFlowTest, AnalyseGivesBackLinksItMayNotFetch) {
  std::string got;
  LumURLRedirect::analyseRedirectedURL("https://evil.example/track/a/b", [&](const std::string& u) { got = u; });
  // The callback is posted to the main queue even when nothing is fetched, so got is still empty
  // right after the call.
  EXPECT_TRUE(got.empty());  // on the main queue, never at once
  ASSERT_TRUE(waitFor([&] { return !got.empty(); }));
  EXPECT_EQ(got, "https://evil.example/track/a/b");
  EXPECT_EQ(service_.requestCount(), 0u);
}

}  // namespace
}  // namespace lum
