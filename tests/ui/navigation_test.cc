/*
 * Exercises the screen model: which navigation stack the key window offers, the push, pop, present
 * and dismiss rules, the lines and events the recording presentation logs, and ScreenRegistry's
 * placeholders and host registrations. The fixture installs settings and the recording
 * presentation. The screen helper builds a Screen from a class name and JSON arguments. Tests
 * drive Window::keyWindow, NavigationController and TabBarController directly, then compare
 * ui_.lines() or the navigation events with the expected order.
 */
#include <gtest/gtest.h>

#include "lum/ui/recording_presenters.h"
#include "lum/ui/screen.h"
#include "lum/ui/screen_names.h"
#include "lum/ui/screen_registry.h"
#include "support/settings_fixture.h"

namespace lum {
namespace {

// Settings come before the recording presentation, so screens made in the tests are recorded under
// this test's settings.
class NavigationTest : public ::testing::Test {
 protected:
  NavigationTest() : settings_(test::baseSettings(dir_.path().string())), ui_(installRecordingPresentation()) {}

  std::vector<std::string> lines() const { return ui_.lines(); }

  // The arguments default to an empty JSON object, the shape the registry test also expects for
  // screen arguments.
  static std::shared_ptr<Screen> screen(const char* name, Json arguments = Json::object()) {
    return std::make_shared<Screen>(name, std::move(arguments));
  }

  test::TempDir dir_;
  test::ScopedSettings settings_;
  RecordingPresentation ui_;
};

// The window offers no stack until it has a root. When the root is a stack, it offers that stack.
TEST_F(NavigationTest, CurrentAvailableNavigationControllerFollowsTheRootAndTheSelectedTab) {
  Window& window = Window::keyWindow();
  EXPECT_EQ(window.currentAvailableNavigationController(), nullptr);

  auto stack = std::make_shared<NavigationController>(screen("Home"));
  window.setRootViewController(stack);
  EXPECT_EQ(window.currentAvailableNavigationController(), stack);

  auto first = std::make_shared<NavigationController>(screen("First"));
  auto second = std::make_shared<NavigationController>(screen("Second"));
  auto plain = screen("Plain");
  // With tab containers, the selected tab is offered when that tab is itself a stack.
  auto tabs = std::make_shared<TabBarController>(std::vector<std::shared_ptr<Screen>>{first, plain, second});
  window.setRootViewController(tabs);
  EXPECT_EQ(window.currentAvailableNavigationController(), first);
  tabs->setSelectedIndex(2);
  EXPECT_EQ(window.currentAvailableNavigationController(), second);
  EXPECT_EQ(second->tabBarController(), tabs);
  // A plain screen in the selected tab yields nullptr.
  tabs->setSelectedIndex(1);  // a tab that is no stack
  EXPECT_EQ(window.currentAvailableNavigationController(), nullptr);
  // An index past the last tab leaves the selection at 1.
  tabs->setSelectedIndex(7);  // past the end: ignored
  EXPECT_EQ(tabs->selectedIndex(), 1u);

  // A root that is neither a stack nor a tab container of one.
  window.setRootViewController(screen("Splash"));
  EXPECT_EQ(window.currentAvailableNavigationController(), nullptr);
  // A stack presented over the root does not count.
  window.rootViewController()->presentViewController(std::make_shared<NavigationController>(screen("Modal")), true);
  EXPECT_EQ(window.currentAvailableNavigationController(), nullptr);
  EXPECT_EQ(window.visibleViewController()->className(), "Modal");
}

TEST_F(NavigationTest, PushPopPresentAndDismissAreReportedInOrder) {
  auto stack = std::make_shared<NavigationController>(screen("Home"));
  Window::keyWindow().setRootViewController(stack);
  auto thread = screen("LCThreadViewController", {{"threadId", 345}});
  stack->pushViewController(thread, true);
  EXPECT_EQ(thread->navigationController(), stack);
  EXPECT_EQ(stack->topViewController(), thread);

  auto compose = std::make_shared<NavigationController>(screen("LCMessagePostViewController"));
  // The second present from the same stack goes over the already presented compose stack, which
  // becomes its presenter. The stack's visible controller is the top modal.
  stack->presentViewController(compose, true);
  // A second modal goes over the first.
  auto alertLike = screen("Sheet");
  stack->presentViewController(alertLike, false);
  EXPECT_EQ(alertLike->presentingViewController(), compose);
  EXPECT_EQ(stack->visibleViewController(), alertLike);

  // Dismissing from the stack takes both down, top first.
  bool done = false;
  // The completion has already run when this returns, and both modals are gone.
  stack->dismissViewControllerAnimated(true, [&] { done = true; });
  EXPECT_TRUE(done);
  EXPECT_EQ(stack->presentedViewController(), nullptr);
  EXPECT_EQ(stack->popViewControllerAnimated(true), thread);
  // Popping when only the root is left returns nullptr and keeps the root. The popped screen loses
  // its navigationController link.
  EXPECT_EQ(stack->popViewControllerAnimated(true), nullptr);  // the root stays
  EXPECT_EQ(thread->navigationController(), nullptr);

  // The non-animated present has no "(animated)" suffix. Its dismiss does, because the dismiss
  // call was animated.
  EXPECT_EQ(lines(), (std::vector<std::string>{
                         "root UINavigationController[Home] in UIWindow",
                         "push LCThreadViewController {\"threadId\":345} on UINavigationController (animated)",
                         "present UINavigationController[LCMessagePostViewController] over UINavigationController (animated)",
                         "present Sheet over UINavigationController",
                         "dismiss Sheet from UINavigationController (animated)",
                         "dismiss UINavigationController[LCMessagePostViewController] from UINavigationController (animated)",
                         "pop LCThreadViewController {\"threadId\":345} from UINavigationController (animated)",
                     }));
  // Events mirror the lines one to one. The push event carries the screen's arguments and a weak
  // reference to the screen.
  const auto events = ui_.navigation->events();
  ASSERT_EQ(events.size(), 7u);
  EXPECT_EQ(events[1].kind, NavigationEventKind::Push);
  EXPECT_EQ(events[1].arguments["threadId"], 345);
  EXPECT_EQ(events[1].screenObject.lock(), thread);
}

// Each rejected call leaves the stacks untouched: a second push of a screen already on the stack,
// a push of it onto another stack, a nullptr, a nested stack, and presenting a screen that is
// already pushed. That leaves Home plus page on stack, and other with only its root.
TEST_F(NavigationTest, ScreensShownElsewhereAreNotPushedTwice) {
  auto stack = std::make_shared<NavigationController>(screen("Home"));
  auto other = std::make_shared<NavigationController>(screen("Other"));
  auto page = screen("Page");
  stack->pushViewController(page, false);
  stack->pushViewController(page, false);
  other->pushViewController(page, false);
  stack->pushViewController(nullptr, false);
  stack->pushViewController(other, false);  // a stack inside a stack
  stack->presentViewController(page, false);
  EXPECT_EQ(stack->viewControllers().size(), 2u);
  EXPECT_EQ(other->viewControllers().size(), 1u);
  EXPECT_EQ(stack->presentedViewController(), nullptr);

  // A presented screen with nothing over it dismisses itself.
  auto modal = screen("Modal");
  stack->presentViewController(modal, false);
  modal->dismissViewControllerAnimated(false);
  EXPECT_EQ(stack->presentedViewController(), nullptr);
  EXPECT_EQ(modal->presentingViewController(), nullptr);

  // Replacing the stack releases the screens left out.
  auto done = screen("Done");
  // front() is Home. The first replace gives Home, page, done. The second keeps only done, which
  // releases Home and page, so other may then push page.
  stack->setViewControllers({stack->viewControllers().front(), page, done}, false);
  EXPECT_EQ(stack->topViewController(), done);
  stack->setViewControllers({done}, false);
  EXPECT_EQ(page->navigationController(), nullptr);
  other->pushViewController(page, false);
  EXPECT_EQ(page->navigationController(), other);
  // With a single controller there is nothing to pop, so the returned list is empty.
  EXPECT_EQ(stack->popToRootViewControllerAnimated(false).size(), 0u);
}

TEST_F(NavigationTest, RegistryMakesScreensByClassName) {
  ScreenRegistry& registry = ScreenRegistry::shared();
  // Every library screen starts as a placeholder that keeps its arguments.
  for (const char* name : screens::libraryScreenClassNames()) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(registry.isPlaceholder(name));
  }
  // A placeholder keeps the class name and the arguments it was made with. A missing argument
  // reads as null.
  auto wall = registry.make(screens::kBadgeWall, {{"threadId", 9}});
  ASSERT_TRUE(wall);
  EXPECT_TRUE(wall->isPlaceholder());
  EXPECT_EQ(wall->className(), "LMBadgeWallViewController");
  EXPECT_EQ(wall->argument("threadId"), 9);
  EXPECT_TRUE(wall->argument("missing").is_null());
  // Arguments that are not an object still leave the made screen with object arguments.
  EXPECT_TRUE(registry.make(screens::kBadgeAward, "not an object")->arguments().is_object());

  // Host screens are absent until the host registers them.
  EXPECT_EQ(registry.make(screens::kHostProfile, {{"userId", 1}}), nullptr);
  registry.registerScreen(screens::kHostProfile, [](const Json& arguments) {
    return std::make_shared<Screen>(screens::kHostProfile, arguments);
  });
  auto profile = registry.make(screens::kHostProfile, {{"userId", 1}});
  ASSERT_TRUE(profile);
  EXPECT_FALSE(profile->isPlaceholder());
  EXPECT_FALSE(registry.isPlaceholder(screens::kHostProfile));

  // A module replaces its placeholder; a null maker removes the entry.
  registry.registerScreen(screens::kBadgeWall, [](const Json& arguments) {
    return std::make_shared<Screen>("RealWall", arguments);
  });
  EXPECT_EQ(registry.make(screens::kBadgeWall)->className(), "RealWall");
  registry.registerScreen(screens::kBadgeWall, nullptr);
  EXPECT_FALSE(registry.contains(screens::kBadgeWall));

  // resetSingletons brings back the library placeholders and drops the host registration.
  resetSingletons();
  EXPECT_TRUE(registry.isPlaceholder(screens::kBadgeWall));
  EXPECT_FALSE(registry.contains(screens::kHostProfile));
}

}  // namespace
}  // namespace lum
