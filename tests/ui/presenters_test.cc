/*
 * Exercises the presentation pieces a host can install: the console presenter that prints one line
 * per UI event, the recording system opener's installed-scheme check, the placeholder web view run
 * through a delegate's link policy, the first-taker dispatch of IncomingURLCenter, and the
 * recorded word window, captcha, rating prompt, purchase overlay and appearance. The fixture adds
 * a system.installedSchemes list to the base settings. Tests install either the console or the
 * recording presentation, drive it, and compare the printed or recorded lines.
 */
#include <gtest/gtest.h>

#include <memory>

#include "lum/ui/console_presenters.h"
#include "lum/ui/global.h"
#include "lum/ui/incoming_url.h"
#include "lum/ui/recording_presenters.h"
#include "lum/ui/screen.h"
#include "support/settings_fixture.h"

namespace lum {
namespace {

class PresentersTest : public ::testing::Test {
 protected:
  PresentersTest() : settings_(withSystem(dir_.path().string())) {}

  // Adds two installed schemes so the openers' scheme checks have a settings list to consult.
  static Json withSystem(const std::string& dir) {
    Json root = test::baseSettings(dir);
    root["system"]["installedSchemes"] = {"com.lumio.gazetta", "Lumio"};
    return root;
  }

  test::TempDir dir_;
  test::ScopedSettings settings_;
};

TEST_F(PresentersTest, ConsolePrintsOneLinePerEvent) {
  // Shared with the writers: the message's hide timer still prints after the
  // test body has returned.
  auto printed = std::make_shared<std::vector<std::string>>();
  // Every presentation event becomes one string passed to this sink.
  installConsolePresentation([printed](std::string_view line) { printed->emplace_back(line); });
  auto stack = std::make_shared<NavigationController>(std::make_shared<Screen>("Home"));
  Window::keyWindow().setRootViewController(stack);
  stack->pushViewController(std::make_shared<Screen>("LCTeamViewController", Json{{"teamId", 3}}), true);
  Global::sharedGlobal()->showHUB("好了", true);
  Global::sharedGlobal()->showAlertViewWithMessage("message");
  auto opener = Presentation::shared().opener();
  // Only the installed scheme opens. An uninstalled one is refused and printed as "cannot open".
  EXPECT_TRUE(opener->openURL("com.lumio.gazetta://"));
  EXPECT_FALSE(opener->openURL("com.lumio.libra://"));
  // The printed browser line hides the value of the token query parameter. A javascript: URL is
  // refused.
  EXPECT_TRUE(opener->presentInAppBrowser("https://elsewhere.example/a?token=secret", stack));
  EXPECT_FALSE(opener->presentInAppBrowser("javascript:alert(1)", stack));
  // A console control prints its own state changes under its name through the same sink.
  ConsoleControl speaker("speaker", [printed](std::string_view line) { printed->emplace_back(line); });
  speaker.setEnabled(false);
  EXPECT_EQ(*printed, (std::vector<std::string>{
                         "root UINavigationController[Home] in UIWindow",
                         "push LCTeamViewController {\"teamId\":3} on UINavigationController (animated)",
                         "message \"好了\" (0.8 s, 37x-Checkmark)",
                         "alert \"\" \"message\" [OK]",
                         "open com.lumio.gazetta://",
                         "cannot open com.lumio.libra://",
                         "browser https://elsewhere.example/a?token=[redacted] over UINavigationController",
                         "cannot open javascript:alert(1)",
                         "control speaker disabled",
                     }));
}

// http and https are always openable. Other schemes come from the settings list and are compared
// without regard to case, as COM.Lumio.Gazetta and lumio show. Text with no scheme is refused.
TEST_F(PresentersTest, InstalledSchemesComeFromTheSettingsUnlessReplaced) {
  RecordingSystemOpener opener;
  EXPECT_TRUE(opener.canOpenURL("https://anywhere.example/"));
  EXPECT_TRUE(opener.canOpenURL("http://anywhere.example/"));
  EXPECT_TRUE(opener.canOpenURL("COM.Lumio.Gazetta://open"));
  EXPECT_TRUE(opener.canOpenURL("lumio://"));
  EXPECT_FALSE(opener.canOpenURL("lumiolibra://"));
  EXPECT_FALSE(opener.canOpenURL("no scheme"));
  // An explicit set replaces the settings list, so lumio stops opening. std::nullopt goes back to
  // the settings list.
  opener.setInstalledSchemes(std::set<std::string>{"LumioLibra"});
  EXPECT_TRUE(opener.canOpenURL("lumiolibra://"));
  EXPECT_FALSE(opener.canOpenURL("lumio://"));
  opener.setInstalledSchemes(std::nullopt);
  EXPECT_TRUE(opener.canOpenURL("lumio://"));
  EXPECT_EQ(appStoreProductURL("123"), "https://itunes.apple.com/app/id123");
}

class RefusingDelegate : public WebViewDelegate {
 public:
  bool webViewShouldStartLoad(WebView&, const WebNavigationRequest& request) override {
    asked.push_back(request.url);
    return request.url.rfind("lumio.native.app://", 0) != 0;
  }
  void webViewDidFinishLoad(WebView& view) override { finished.push_back(view.currentURL()); }
  // Only the error codes of failed loads are kept.
  void webViewDidFailLoad(WebView&, const Error& error) override { failed.push_back(error.code); }
  std::vector<std::string> asked, finished;
  std::vector<int64_t> failed;
};

TEST_F(PresentersTest, PlaceholderWebViewPlaysNavigationsThroughTheLinkPolicy) {
  auto ui = installRecordingPresentation();
  auto owner = std::make_shared<Screen>("LumWebviewPage");
  auto view = Presentation::shared().webPages()->makeWebView(owner);
  auto delegate = std::make_shared<RefusingDelegate>();
  view->setDelegate(delegate);
  view->loadURL("https://www.lumio.test/checkin/");
  auto placeholder = ui.webPages->lastWebView();
  ASSERT_EQ(placeholder, view);
  // simulateNavigation returns the delegate's answer. The refused quit URL ends up only in
  // refusedNavigations.
  EXPECT_FALSE(placeholder->simulateNavigation("lumio.native.app://webview/quit"));
  // The next allowed navigation is still reported as allowed, then fails. The delegate gets -1009
  // through webViewDidFailLoad.
  placeholder->failNextLoad(Error::make("com.lumio.error.url", -1009, "offline"));
  EXPECT_TRUE(placeholder->simulateNavigation("https://www.lumio.test/next"));
  view->loadHTMLString("<p>x</p>", "https://www.lumio.test/");
  placeholder->setScriptResult("document.title", "Title");
  Json title;
  // The callback has run by the next line, with the result preset for that script.
  view->evaluateJavaScript("document.title", [&](const Json& result, const OptionalError&) { title = result; });
  EXPECT_EQ(title, "Title");
  EXPECT_TRUE(view->canGoBack());
  // Going back from the HTML string lands on the URL that was current before it, the one whose
  // load failed.
  view->goBack();
  EXPECT_EQ(view->currentURL(), "https://www.lumio.test/next");

  EXPECT_EQ(delegate->asked, (std::vector<std::string>{"https://www.lumio.test/checkin/",
                                                       "lumio.native.app://webview/quit",
                                                       "https://www.lumio.test/next", "https://www.lumio.test/next"}));
  EXPECT_EQ(delegate->failed, std::vector<int64_t>{-1009});
  EXPECT_EQ(placeholder->refusedNavigations(), std::vector<std::string>{"lumio.native.app://webview/quit"});
  EXPECT_EQ(placeholder->loads().size(), 4u);
  EXPECT_EQ(ui.lines().front(), "web LumWebviewPage load https://www.lumio.test/checkin/");
}

TEST_F(PresentersTest, IncomingURLsGoToTheFirstHandlerThatTakesThem) {
  auto ui = installRecordingPresentation();
  IncomingURLCenter& center = IncomingURLCenter::shared();
  std::vector<std::string> asked;
  // Handlers are asked in the order they were added until one returns true, and the one that took
  // the URL is recorded.
  center.addHandler("alipay", [&](const IncomingURL& url) {
    asked.push_back("alipay");
    return url.url.rfind("lumioalipay://", 0) == 0;
  });
  const uint64_t wechat = center.addHandler("wechat", [&](const IncomingURL& url) {
    asked.push_back("wechat");
    return url.url.rfind("wx123://", 0) == 0 && url.sourceApplication == "com.tencent.xin";
  });
  EXPECT_TRUE(center.handleOpenURL("wx123://pay/?ret=0", "com.tencent.xin"));
  // The wechat handler also checks the source application, so this URL is asked about by both
  // handlers and taken by neither.
  EXPECT_FALSE(center.handleOpenURL("wx123://pay/?ret=0", "com.evil.app"));
  center.removeHandler(wechat);
  EXPECT_FALSE(center.handleOpenURL("wx123://pay/?ret=0", "com.tencent.xin"));
  // After removeHandler only alipay is asked. That gives five questions over the three URLs.
  EXPECT_EQ(asked, (std::vector<std::string>{"alipay", "wechat", "alipay", "wechat", "alipay"}));
  const auto entries = ui.incomingURLs->entries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].takenBy, "wechat");
  EXPECT_EQ(entries[1].url.sourceApplication, "com.evil.app");
  // A URL that no handler took is still recorded, with an empty takenBy.
  EXPECT_EQ(entries[1].takenBy, "");
  EXPECT_EQ(ui.lines()[0], "incoming wx123://pay/?ret=0 from com.tencent.xin, taken by wechat");
}

class CaptchaListener : public CaptchaViewDelegate {
 public:
  void verifyViewDidRequestCaptcha(CaptchaView&) override { ++requests; }
  // Keeps the key and code joined as "key:code" so one string shows both values.
  void verifyView(CaptchaView&, const std::string& key, const std::string& code) override {
    submitted = key + ":" + code;
  }
  int requests = 0;
  std::string submitted;
};

TEST_F(PresentersTest, RecordedPiecesAnswerLikeAUser) {
  auto ui = installRecordingPresentation();
  int closed = 0;
  ui.wordWindow->showWordWindow("apple", nullptr, [&] { ++closed; });
  ui.wordWindow->updateWordCard({{"word", "apple"}});
  // Showing a new word window closes the old one and runs its close callback. The card update adds
  // no line.
  ui.wordWindow->showWordWindow("pear", nullptr, [&] { ++closed; });  // replaces the first
  EXPECT_EQ(closed, 1);
  ui.wordWindow->close();
  // A second close of an already closed window neither runs the callback nor logs a line.
  ui.wordWindow->close();
  EXPECT_EQ(closed, 2);
  EXPECT_FALSE(ui.wordWindow->isWordWindowVisible());

  auto listener = std::make_shared<CaptchaListener>();
  auto stack = std::make_shared<NavigationController>(std::make_shared<Screen>("Punch"));
  auto view = ui.captcha->showCaptchaView(Json::object(), stack, listener);
  // The key given with the image is the one passed back on submit, giving "k1:abcd".
  view->setCaptcha("https://www.lumio.test/captcha/1.png", "k1");
  ui.captcha->views().front()->requestCaptcha();
  ui.captcha->views().front()->submit("abcd");
  view->dismiss();
  EXPECT_EQ(listener->requests, 1);
  EXPECT_EQ(listener->submitted, "k1:abcd");
  EXPECT_FALSE(view->isShown());

  bool rate = false;
  // Answering with no prompt up returns false. Once the prompt is shown, the answer reaches the
  // callback.
  EXPECT_FALSE(ui.ratingPrompt->answer(true));
  ui.ratingPrompt->showRatingPrompt([&](bool go) { rate = go; });
  EXPECT_TRUE(ui.ratingPrompt->answer(true));
  EXPECT_TRUE(rate);

  ui.purchaseOverlay->showOverlay();
  // Showing the overlay while it is already up is not counted again.
  ui.purchaseOverlay->showOverlay();
  EXPECT_EQ(ui.purchaseOverlay->showCount(), 1u);
  ui.purchaseOverlay->dismissOverlay();
  EXPECT_FALSE(ui.purchaseOverlay->isOverlayShown());

  ui.appearance->setStatusBarStyle(1);
  EXPECT_EQ(ui.appearance->statusBarStyle(), 1);
  // Only state changes are logged. The card update, the repeated close, the captcha request and
  // submit, and the repeated overlay show add no lines.
  EXPECT_EQ(ui.lines(), (std::vector<std::string>{
                            "word window \"apple\"", "word window \"pear\"", "word window closed",
                            "captcha view over UINavigationController", "captcha https://www.lumio.test/captcha/1.png",
                            "captcha view dismissed", "rating prompt", "purchase overlay shown",
                            "purchase overlay dismissed", "appearance statusBar 1"}));
}

}  // namespace
}  // namespace lum
