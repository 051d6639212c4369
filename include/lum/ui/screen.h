// Screens as objects, in place of the phone platform's view controllers: a
// screen has a class name and its arguments (what it was made with); a
// navigation stack (NavigationController) and a tab container
// (TabBarController) hold other screens; any screen can present one modally.
// The application's window (Window::keyWindow()) holds the root screen.
//
// The library decides what is shown by changing these objects; every change
// is reported, after it is made, to the navigation presenter of the shared
// Presentation (presentation.h), which draws it (a host), records it (tests)
// or prints it (the tools). A host that draws real screens maps class names
// to its own views there.
//
// Threads: main thread only, like the platform's screens. Completion blocks
// run on the main thread before the call returns. Nothing is persisted.
// Screens hold their children strongly and their container weakly.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lum/platform/json.h"

namespace lum {

class NavigationController;
class TabBarController;

class Screen : public std::enable_shared_from_this<Screen> {
 public:
  explicit Screen(std::string className, Json arguments = Json::object());
  virtual ~Screen();
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  const std::string& className() const { return className_; }
  // What the screen was made with (an object; keys documented per screen in
  // screen_names.h).
  const Json& arguments() const { return arguments_; }
  // The argument under `key`, or a null value.
  const Json& argument(std::string_view key) const;
  void setArgument(const std::string& key, Json value);

  const std::string& title() const { return title_; }
  void setTitle(std::string title) { title_ = std::move(title); }
  bool hidesBottomBarWhenPushed() const { return hidesBottomBar_; }
  void setHidesBottomBarWhenPushed(bool hides) { hidesBottomBar_ = hides; }

  // True for the stand-ins registered for screens a later module supplies.
  virtual bool isPlaceholder() const { return false; }

  // The stack this screen is on (a stack itself answers the stack it is on,
  // not itself), the tab container holding it or its stack, and the modal
  // relations. Empty when there is none.
  std::shared_ptr<NavigationController> navigationController() const;
  std::shared_ptr<TabBarController> tabBarController() const;
  std::shared_ptr<Screen> presentedViewController() const { return presented_; }
  std::shared_ptr<Screen> presentingViewController() const { return presenting_.lock(); }

  // Presents `screen` modally over this one. When this screen already
  // presents another, the new one goes over the top of that chain. A null
  // screen, or one already shown somewhere, is ignored (logged) and the
  // completion is not called.
  void presentViewController(std::shared_ptr<Screen> screen, bool animated, std::function<void()> completion = {});
  // Dismisses what this screen presents (with everything above it); called on
  // a presented screen with nothing over it, dismisses that screen itself.
  // The completion runs once, also when nothing was to be dismissed.
  void dismissViewControllerAnimated(bool animated, std::function<void()> completion = {});

  // The screen the user sees inside this one: a stack's top, a tab
  // container's selected tab (followed down), then up the presented chain.
  virtual std::shared_ptr<Screen> visibleViewController();

 protected:
  friend class NavigationController;
  friend class TabBarController;
  friend class Window;

  bool isShownSomewhere() const;
  void setParent(const std::shared_ptr<Screen>& parent) { parent_ = parent; }
  void clearParent() { parent_.reset(); }

 private:
  std::string className_;
  Json arguments_;
  std::string title_;
  bool hidesBottomBar_ = false;
  std::weak_ptr<Screen> parent_;      // the stack or tab container holding this screen
  std::shared_ptr<Screen> presented_;
  std::weak_ptr<Screen> presenting_;
  bool isWindowRoot_ = false;
};

// A screen made from a registry entry whose real screen a later module
// supplies; it only keeps its arguments so tests can read what was asked.
class PlaceholderScreen final : public Screen {
 public:
  using Screen::Screen;
  bool isPlaceholder() const override { return true; }
};

class NavigationController : public Screen {
 public:
  static constexpr const char* kClassName = "UINavigationController";

  explicit NavigationController(std::shared_ptr<Screen> root = nullptr, std::string className = kClassName);

  const std::vector<std::shared_ptr<Screen>>& viewControllers() const { return stack_; }
  std::shared_ptr<Screen> topViewController() const;

  // Pushes `screen` on top. A null screen, a navigation stack or a screen
  // already shown somewhere is ignored (logged).
  void pushViewController(std::shared_ptr<Screen> screen, bool animated);
  // Pops the top screen unless it is the root; answers it, or empty.
  std::shared_ptr<Screen> popViewControllerAnimated(bool animated);
  // Pops down to the root; answers the screens popped, top last.
  std::vector<std::shared_ptr<Screen>> popToRootViewControllerAnimated(bool animated);
  // Replaces the whole stack (screens that are null, stacks or shown
  // elsewhere are left out, logged).
  void setViewControllers(std::vector<std::shared_ptr<Screen>> screens, bool animated);

  bool isNavigationBarHidden() const { return navigationBarHidden_; }
  void setNavigationBarHidden(bool hidden, bool animated);
  // The swipe-back gesture.
  bool isInteractivePopGestureEnabled() const { return interactivePop_; }
  void setInteractivePopGestureEnabled(bool enabled) { interactivePop_ = enabled; }

  std::shared_ptr<Screen> visibleViewController() override;

 private:
  std::vector<std::shared_ptr<Screen>> stack_;
  bool navigationBarHidden_ = false;
  bool interactivePop_ = true;
};

class TabBarController : public Screen {
 public:
  static constexpr const char* kClassName = "UITabBarController";

  explicit TabBarController(std::vector<std::shared_ptr<Screen>> tabs = {}, std::string className = kClassName);

  const std::vector<std::shared_ptr<Screen>>& viewControllers() const { return tabs_; }
  // Replaces the tabs (null screens and screens shown elsewhere are left
  // out) and selects the first.
  void setViewControllers(std::vector<std::shared_ptr<Screen>> tabs);
  size_t selectedIndex() const { return selected_; }
  // An index past the last tab is ignored.
  void setSelectedIndex(size_t index);
  std::shared_ptr<Screen> selectedViewController() const;

  std::shared_ptr<Screen> visibleViewController() override;

 private:
  friend class Window;
  void adoptTabs();

  std::vector<std::shared_ptr<Screen>> tabs_;
  size_t selected_ = 0;
};

// The application delegate's window: it holds the root screen.
class Window {
 public:
  static constexpr const char* kClassName = "UIWindow";

  // The application's window. resetSingletons() clears its root.
  static Window& keyWindow();

  Window() = default;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  std::shared_ptr<Screen> rootViewController() const { return root_; }
  // Makes `root` the root screen (a null root empties the window).
  void setRootViewController(std::shared_ptr<Screen> root);

  // The stack screens open on: the root when it is a navigation stack; else,
  // when the root is a tab container whose selected tab is a navigation
  // stack, that stack; else empty.
  std::shared_ptr<NavigationController> currentAvailableNavigationController() const;
  // The screen the user sees (see Screen::visibleViewController).
  std::shared_ptr<Screen> visibleViewController() const;

 private:
  std::shared_ptr<Screen> root_;
};

}  // namespace lum
