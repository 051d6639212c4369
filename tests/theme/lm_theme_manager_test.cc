// The theme manager: loading the signed-in user's choice, switching,
// remembering the choice per user, the appearance, the notification, the
// React Native constant and switches from several threads.
#include "lum/theme/lm_theme_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "lum/feedback/lm_help_page.h"
#include "lum/platform/main_queue.h"
#include "lum/platform/notification_center.h"
#include "lum/service/lum_startup.h"
#include "lum/store/lm_user_info_store.h"
#include "lum/theme/lm_theme_dark.h"
#include "lum/theme/lm_theme_values_current.h"
#include "lum/ui/recording_presenters.h"
#include "support/settings_fixture.h"

namespace lum {
namespace {

using S = LMUserInfoStore;

// A host's own theme: the dark one under another class name.
class HostThemeDark final : public LMThemeDark {
 public:
  // Differs from LMThemeDark only by name, so a test can tell whether the manager made this class
  // or the built-in one.
  std::string themeName() const override { return "HostThemeDark"; }
};

class ThemeManagerTest : public ::testing::Test {
 protected:
  // The recording presentation is installed first so appearance changes are captured. The observer
  // counts every theme-change post and requires each to carry an empty userInfo.
  ThemeManagerTest() : ui_(installRecordingPresentation()) {
    posts_ = ScopedObserver(NotificationCenter::defaultCenter(), LMThemeDidChangeNotification,
                            [this](const Notification& n) {
                              EXPECT_TRUE(n.userInfo.empty());
                              ++posted_;
                            });
  }

  static std::shared_ptr<LMThemeManager> manager() { return LMThemeManager::sharedManager(); }

  // The choice stored for `userId`, or "" when none.
  static std::string storedChoice(int64_t userId) {
    // Looks the user up by the decimal string of the id. A missing user, a missing key or a
    // non-string value all give "", so a stored integer 7 reads as "".
    const PropertyValue* info = nullptr;
    S::Dictionary users = S::allUsersInformation();
    auto it = users.find(std::to_string(userId));
    if (it != users.end()) info = it->second.find(kLMUserPreferThemeKey);
    return info && info->string() ? *info->string() : "";
  }

  // Makes userId the current user and writes the raw value, which may be a non-string, so
  // loadTheme sees exactly what is stored.
  static void storeChoice(int64_t userId, PropertyValue value) {
    ASSERT_TRUE(S::setCurrentUserId(userId));
    ASSERT_TRUE(S::updateCurrentUserInfo([&](S::Dictionary& info) {
      info.insert_or_assign(kLMUserPreferThemeKey, value);
      return true;
    }));
  }

  // A restart: fresh singletons over the same data directory.
  void restart() {
    // Singletons are dropped first, then settings for the same directory are installed and the
    // foundation starts. A fresh recorder is then installed so later checks observe the new
    // instances.
    resetSingletons();
    Settings::install(std::make_shared<const Settings>(test::baseSettings(dir_.path().string())));
    startLumFoundation();
    ui_ = installRecordingPresentation();
  }

  test::TempDir dir_;
  // Declared after dir_, so the directory exists when the settings are built.
  test::ScopedSettings settings_{test::baseSettings(dir_.path().string())};
  RecordingPresentation ui_;
  std::atomic<int> posted_{0};
  // Declared last, so it is destroyed first and stops observing before posted_ is destroyed.
  ScopedObserver posts_;
};

TEST_F(ThemeManagerTest, TheChoiceIsRememberedPerUserAndOnlyWhenSignedIn) {
  ASSERT_TRUE(S::setCurrentUserId(1));
  // A user with no stored choice gets the default, light theme.
  EXPECT_EQ(manager()->currentTheme()->themeName(), "LMThemeLight");  // never chosen
  EXPECT_TRUE(manager()->setThemeName("LMThemeDark"));
  EXPECT_EQ(storedChoice(1), "LMThemeDark");

  ASSERT_TRUE(S::setCurrentUserId(2));
  manager()->loadTheme();
  EXPECT_FALSE(manager()->isDarkTheme());
  // Loading for user 2, who never chose, stores the default that was applied.
  EXPECT_EQ(storedChoice(2), "LMThemeLight");

  ASSERT_TRUE(S::setCurrentUserId(1));
  manager()->loadTheme();
  EXPECT_TRUE(manager()->isDarkTheme());

  // Signed out, a choice is applied but stored for nobody.
  ASSERT_TRUE(S::logoutThisUser());
  // Signed out, the switch applies at once, but neither user's stored value changes.
  EXPECT_TRUE(manager()->setThemeName("LMThemeLight"));
  EXPECT_FALSE(manager()->isDarkTheme());
  EXPECT_EQ(storedChoice(1), "LMThemeDark");
  EXPECT_EQ(storedChoice(2), "LMThemeLight");

  // The choice outlives the process.
  ASSERT_TRUE(S::setCurrentUserId(1));
  // The stored dark choice for user 1 must be read back over the same data directory by new
  // singletons.
  restart();
  EXPECT_TRUE(LMThemeManager::sharedManager()->isDarkTheme());
  // Colors that derive from the theme must also reflect the reloaded dark theme.
  EXPECT_EQ(LMThemeColor::lumioBackgroundColor(), Color::grey(34 / 255.0));
}

TEST_F(ThemeManagerTest, HelpPagesFollowTheCurrentTheme) {
  restart();
  ASSERT_TRUE(manager()->setThemeName("LMThemeDark"));
  auto dark = manager()->currentTheme();
  EXPECT_EQ(helpPageColors().text, dark->helpDetailTextColorString());
  EXPECT_EQ(helpPageColors().title, dark->helpDetailTitleColorString());
  ASSERT_TRUE(manager()->setThemeName("LMThemeLight"));
  EXPECT_EQ(helpPageColors().text, manager()->currentTheme()->helpDetailTextColorString());
  // helpPageColors follows the current theme on each call, so after switching back its text color
  // differs from the one kept from the dark theme.
  EXPECT_NE(helpPageColors().text, dark->helpDetailTextColorString());
}

TEST_F(ThemeManagerTest, OnlyRegisteredThemeClassesAreEverMade) {
  // Stored values that name no registered class load the default theme.
  for (const PropertyValue& stored : {PropertyValue("LMThemeNope"), PropertyValue(""), PropertyValue("LMTheme"),
                                      PropertyValue("lmthemedark"), PropertyValue("../LMThemeDark"),
                                      PropertyValue(int64_t{7})}) {
    SCOPED_TRACE(toJsonText(stored.toJson()));
    // The raw value is stored unaltered, so loadTheme must reject it as stored.
    storeChoice(1, stored);
    manager()->loadTheme();
    EXPECT_EQ(manager()->currentTheme()->themeName(), "LMThemeLight");
  }
  // Asking for them switches nothing.
  manager()->setThemeName("LMThemeDark");
  // Posts are counted from here to prove the refused names below post nothing.
  const int before = posted_;
  // HostThemeDark is refused here because it is registered only further down.
  for (const char* name : {"LMThemeNope", "", "LMTheme", "lmthemelight", "HostThemeDark"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(manager()->setThemeName(name));
    EXPECT_TRUE(manager()->isDarkTheme());
  }
  EXPECT_EQ(posted_, before);
  EXPECT_EQ(storedChoice(1), "LMThemeDark");

  // A class the host registers can be chosen and is restored by its name;
  // the built-in classes cannot be replaced, and the default must exist.
  EXPECT_FALSE(manager()->registerThemeClass("LMThemeLight", [] { return std::make_shared<const HostThemeDark>(); }));
  EXPECT_TRUE(manager()->registerThemeClass("HostThemeDark", [] { return std::make_shared<const HostThemeDark>(); }));
  EXPECT_TRUE(manager()->setThemeName("HostThemeDark"));
  EXPECT_EQ(storedChoice(1), "HostThemeDark");
  EXPECT_TRUE(manager()->isDarkTheme());  // its name ends with "ThemeDark"
  manager()->loadTheme();
  EXPECT_EQ(manager()->currentTheme()->themeName(), "HostThemeDark");
  // A default that names no registered class is refused, and the previous default stays.
  EXPECT_FALSE(manager()->setDefaultThemeName("LMThemeNope"));
  EXPECT_EQ(manager()->defaultThemeName(), "LMThemeLight");
  EXPECT_TRUE(manager()->setDefaultThemeName("LMThemeDark"));
  // With dark as the default, an unknown stored name now loads the dark theme.
  storeChoice(1, "LMThemeNope");
  manager()->loadTheme();
  EXPECT_EQ(manager()->currentTheme()->themeName(), "LMThemeDark");
}

TEST_F(ThemeManagerTest, SwitchingToTheCurrentThemeDoesNothing) {
  ASSERT_TRUE(S::setCurrentUserId(1));
  // This first read loads the theme for user 1, which stores the choice and posts once. Draining
  // applies that load before the counts are taken.
  ASSERT_FALSE(manager()->isDarkTheme());  // the first load stores and posts
  MainQueue::shared()->drain();
  const int before = posted_;
  const size_t lines = ui_.lines().size();
  // The stored key is erased to show that the no-op switch below does not write it back.
  ASSERT_TRUE(S::updateCurrentUserInfo([](S::Dictionary& info) {
    info.erase(kLMUserPreferThemeKey);
    return true;
  }));

  // Returns false because light is already current; nothing is posted, applied or stored.
  EXPECT_FALSE(manager()->setThemeName("LMThemeLight"));
  MainQueue::shared()->drain();
  EXPECT_EQ(posted_, before);
  EXPECT_EQ(ui_.lines().size(), lines);
  EXPECT_EQ(storedChoice(1), "");  // nothing written
}

TEST_F(ThemeManagerTest, ASwitchAppliesOnTheMainThreadAndPostsOnTheCallingThread) {
  Json phone = test::baseSettings(dir_.path().string());
  phone["app"]["bundleIdentifier"] = "com.lumio.gazetta";
  Settings::install(std::make_shared<const Settings>(phone));
  // The first read loads the theme; its appearance is applied only when the main queue is drained.
  manager()->currentTheme();
  MainQueue::shared()->drain();
  EXPECT_EQ(ui_.appearance->statusBarStyle(), kLMStatusBarStyleLightContent);
  EXPECT_EQ(ui_.appearance->keyboardAppearance(), kLMKeyboardAppearanceLight);
  EXPECT_EQ(ui_.appearance->titleAttributes(),
            (Json{{"fontName", "system"}, {"fontSize", 16}, {"color", "#FFFFFFFF"}}));

  // From another thread: posted there at once, applied when the main queue runs.
  std::thread::id postedOn;
  ScopedObserver where(NotificationCenter::defaultCenter(), LMThemeDidChangeNotification,
                       [&](const Notification&) { postedOn = std::this_thread::get_id(); });
  std::thread::id worker;
  // The switch runs on a worker thread that is joined before the checks, so postedOn and worker
  // are written before they are read.
  std::thread([&] {
    worker = std::this_thread::get_id();
    EXPECT_TRUE(manager()->setThemeName("LMThemeDark"));
  }).join();
  EXPECT_EQ(postedOn, worker);
  // Joined but not yet drained, so the appearance still shows the light theme.
  EXPECT_EQ(ui_.appearance->keyboardAppearance(), kLMKeyboardAppearanceLight);  // not yet applied
  MainQueue::shared()->drain();
  EXPECT_EQ(ui_.appearance->keyboardAppearance(), kLMKeyboardAppearanceDark);
  EXPECT_EQ(ui_.appearance->titleAttributes()["color"], "#707070FF");

  // On the main thread it is applied before the notification goes out.
  std::optional<int64_t> keyboardSeenByObserver;
  ScopedObserver seen(NotificationCenter::defaultCenter(), LMThemeDidChangeNotification,
                      [&](const Notification&) { keyboardSeenByObserver = ui_.appearance->keyboardAppearance(); });
  // Called on the main thread, the switch is applied before posting, so the observer already sees
  // the light keyboard.
  EXPECT_TRUE(manager()->setThemeName("LMThemeLight"));
  EXPECT_EQ(keyboardSeenByObserver, kLMKeyboardAppearanceLight);

  // Tablets get the larger title.
  Json pad = phone;
  pad["device"]["model"] = "iPad";
  Settings::install(std::make_shared<const Settings>(pad));
  // With the device model set to iPad, the default title size is 20 instead of the 16 checked
  // above.
  EXPECT_EQ(manager()->defaultNaviTitleAttributes()["fontSize"], 20);
}

TEST_F(ThemeManagerTest, ReactNativePagesLearnWhetherTheDarkThemeIsActive) {
  storeChoice(1, "LMThemeDark");
  // The first read of the constant loads the stored theme.
  EXPECT_EQ(NativeModuleRegistry::shared().constants("LMThemeManager"), (Json{{"darkTheme", true}}));
  EXPECT_EQ(posted_, 1);
  manager()->setThemeName("LMThemeLight");
  EXPECT_EQ(NativeModuleRegistry::shared().constants("LMThemeManager"), (Json{{"darkTheme", false}}));
}

TEST_F(ThemeManagerTest, TheFirstNeedLoadsOnceAcrossThreads) {
  storeChoice(1, "LMThemeDark");
  // Eight threads race to make the first currentTheme call. All must receive the same theme
  // object, and only one post may happen, which shows the load ran once.
  constexpr int kThreads = 8;
  std::vector<std::shared_ptr<const LMTheme>> seen(kThreads);
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      while (!go) std::this_thread::yield();
      seen[i] = manager()->currentTheme();
    });
  }
  go = true;
  for (auto& t : threads) t.join();
  for (const auto& theme : seen) EXPECT_EQ(theme, seen[0]);
  EXPECT_EQ(seen[0]->themeName(), "LMThemeDark");
  EXPECT_EQ(posted_, 1);
}

TEST_F(ThemeManagerTest, ObserversMayUseTheManagerAgain) {
  ASSERT_TRUE(S::setCurrentUserId(1));
  std::vector<bool> darkSeen;
  // The observer calls back into the manager during a post, including a nested switch. The test
  // completes only if that re-entry works, and the nested choice must win.
  ScopedObserver reentrant(NotificationCenter::defaultCenter(), LMThemeDidChangeNotification,
                           [&](const Notification&) {
                             darkSeen.push_back(manager()->isDarkTheme());
                             manager()->constantsToExport();
                             // Answering a dark switch with a light one: a nested switch.
                             if (darkSeen.back()) manager()->setThemeName("LMThemeLight");
                           });
  // The worker's first use loads light (first post) and switches to dark (second post). The
  // observer's nested light switch then posts a third time.
  std::thread([] { manager()->setThemeName("LMThemeDark"); }).join();
  EXPECT_EQ(darkSeen, (std::vector<bool>{false, true, false}));  // load, dark, the nested light
  EXPECT_FALSE(manager()->isDarkTheme());
  EXPECT_EQ(storedChoice(1), "LMThemeLight");
}

TEST_F(ThemeManagerTest, ConcurrentSwitchesLeaveStoreAndAppearanceAgreeing) {
  ASSERT_TRUE(S::setCurrentUserId(1));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Four threads alternate dark and light in different phases, 200 switches in all, so the final
    // theme depends on the interleaving.
    threads.emplace_back([t] {
      for (int i = 0; i < 50; ++i) manager()->setThemeName((i + t) % 2 ? "LMThemeDark" : "LMThemeLight");
    });
  }
  // Meanwhile the main thread keeps applying what the switches queue.
  std::atomic<bool> done{false};
  std::thread joiner([&] {
    for (auto& t : threads) t.join();
    done = true;
  });
  while (!done) MainQueue::shared()->drain();
  joiner.join();
  // A final drain applies whatever the last switches queued.
  MainQueue::shared()->drain();

  const std::shared_ptr<const LMTheme> theme = manager()->currentTheme();
  // Whichever switch finished last, the stored choice, the current theme and the applied
  // appearance must all name the same theme.
  EXPECT_EQ(storedChoice(1), theme->themeName());
  EXPECT_EQ(ui_.appearance->keyboardAppearance(), theme->keyboardAppearance());
  EXPECT_EQ(ui_.appearance->statusBarStyle(), theme->statusBarStyle());
}

}  // namespace
}  // namespace lum
