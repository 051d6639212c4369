/*
 * Models a screen hierarchy in the style of view controllers. Screens carry a class name and JSON
 * arguments, link upward to containers through weak parent links, and link to modal screens
 * through presented and presenting links. NavigationController keeps an ordered stack,
 * TabBarController keeps tabs with a selected index, and Window holds the single root. Adding a
 * screen anywhere is refused when isShownSomewhere reports it already placed, so a screen sits in
 * one place at a time. Changes are sent as NavigationEvents to the Presentation navigation
 * presenter when one is installed, and shared_from_this means screens must already be owned by a
 * shared_ptr.
 */
#include "lum/ui/screen.h"

#include <algorithm>

#include "lum/platform/log.h"
#include "lum/platform/settings.h"
#include "lum/ui/presentation.h"

namespace lum {
namespace {

// The shared null value returned by argument() for missing keys; it is heap-allocated and never
// deleted, so the returned reference stays valid even during static destruction.
const Json& nullJson() {
  static const Json* value = new Json();
  return *value;
}

// Builds the event and hands it to the navigation presenter; with no presenter installed, the
// event is dropped. For a navigation stack, stackRoot names the bottom screen of that stack.
void report(NavigationEventKind kind, const std::shared_ptr<Screen>& container, std::string containerName,
            const std::shared_ptr<Screen>& screen, bool animated) {
  NavigationEvent event;
  event.kind = kind;
  event.container = std::move(containerName);
  event.containerObject = container;
  if (screen) {
    event.screen = screen->className();
    event.arguments = screen->arguments();
    event.screenObject = screen;
    if (auto stack = std::dynamic_pointer_cast<NavigationController>(screen); stack && !stack->viewControllers().empty())
      event.stackRoot = stack->viewControllers().front()->className();
  }
  event.animated = animated;
  if (auto presenter = Presentation::shared().navigation()) presenter->navigationDidChange(event);
}

void report(NavigationEventKind kind, const std::shared_ptr<Screen>& container, const std::shared_ptr<Screen>& screen,
            bool animated) {
  // The container name defaults to the container's class name, or to an empty string when there is
  // no container.
  report(kind, container, container ? container->className() : std::string(), screen, animated);
}

}  // namespace

Screen::Screen(std::string className, Json arguments)
    : className_(std::move(className)), arguments_(std::move(arguments)) {
  // Null, arrays and scalars become an empty object, so key lookups in argument() and
  // setArgument() always act on an object.
  if (!arguments_.is_object()) arguments_ = Json::object();
}

Screen::~Screen() = default;

const Json& Screen::argument(std::string_view key) const {
  const auto it = arguments_.find(key);
  // A missing key yields the shared null value rather than an error.
  return it == arguments_.end() ? nullJson() : *it;
}

void Screen::setArgument(const std::string& key, Json value) { arguments_[key] = std::move(value); }

std::shared_ptr<NavigationController> Screen::navigationController() const {
  // Walks only the parent links upward and returns the nearest enclosing stack; presenting links
  // are not followed.
  for (auto parent = parent_.lock(); parent; parent = parent->parent_.lock()) {
    if (auto stack = std::dynamic_pointer_cast<NavigationController>(parent)) return stack;
  }
  // A screen presented modally inside no stack has none.
  return nullptr;
}

std::shared_ptr<TabBarController> Screen::tabBarController() const {
  for (auto parent = parent_.lock(); parent; parent = parent->parent_.lock()) {
    // Same upward walk as navigationController(), stopping at the nearest tab container.
    if (auto tabs = std::dynamic_pointer_cast<TabBarController>(parent)) return tabs;
  }
  return nullptr;
}

// A screen counts as placed while it has a live parent, a live presenter, or is the window root;
// present, push and the set methods all check this before adopting a screen.
bool Screen::isShownSomewhere() const { return !parent_.expired() || !presenting_.expired() || isWindowRoot_; }

void Screen::presentViewController(std::shared_ptr<Screen> screen, bool animated, std::function<void()> completion) {
  // Null, self and already-placed screens are refused, so presenting can't form a cycle or place
  // one screen twice.
  if (!screen || screen.get() == this || screen->isShownSomewhere()) {
    Log::line("presentViewController: ignored a screen that is null or already shown");
    return;
  }
  // The new screen goes over the topmost screen of the modal chain; if A already presents B,
  // A->present(C) puts C over B instead of replacing it.
  std::shared_ptr<Screen> over = shared_from_this();
  while (over->presented_) over = over->presented_;
  over->presented_ = screen;
  screen->presenting_ = over;
  report(NavigationEventKind::Present, over, screen, animated);
  // The completion runs synchronously, right after the event is reported.
  if (completion) completion();
}

void Screen::dismissViewControllerAnimated(bool animated, std::function<void()> completion) {
  std::shared_ptr<Screen> from = shared_from_this();
  // Dismiss acts on what this screen presents, or on this screen itself when it presents nothing.
  if (!presented_) {
    // A presented screen with nothing over it dismisses itself.
    if (auto presenting = presenting_.lock()) from = presenting;
  }
  // With A presenting B and B presenting C, calling dismiss on A collects [B, C] and reports C
  // (below it B) and then B (below it A). With nothing to dismiss, only the completion runs.
  if (std::shared_ptr<Screen> dismissed = from->presented_) {
    // Everything above goes with it, top first.
    std::vector<std::shared_ptr<Screen>> chain;
    for (auto s = dismissed; s; s = s->presented_) chain.push_back(s);
    from->presented_.reset();
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      // The presenter is read before the link is reset, so each event names the screen it came
      // off.
      auto below = (*it)->presenting_.lock();
      (*it)->presenting_.reset();
      (*it)->presented_.reset();
      report(NavigationEventKind::Dismiss, below, *it, animated);
    }
  }
  if (completion) completion();
}

std::shared_ptr<Screen> Screen::visibleViewController() {
  std::shared_ptr<Screen> top = shared_from_this();
  while (top->presented_) top = top->presented_;
  // The topmost modal screen is asked in turn, so a container on top descends into its own
  // content.
  if (top.get() != this) return top->visibleViewController();
  return top;
}

// --- NavigationController ----------------------------------------------------

NavigationController::NavigationController(std::shared_ptr<Screen> root, std::string className)
    : Screen(std::move(className)) {
  // A null root leaves the stack empty. The root's parent is not set here, because
  // shared_from_this cannot be used inside a constructor.
  if (root) stack_.push_back(std::move(root));
}

std::shared_ptr<Screen> NavigationController::topViewController() const {
  // Returns null on an empty stack.
  return stack_.empty() ? nullptr : stack_.back();
}

void NavigationController::pushViewController(std::shared_ptr<Screen> screen, bool animated) {
  // Refuses null, nested stacks, screens placed elsewhere and screens already in this stack.
  if (!screen || std::dynamic_pointer_cast<NavigationController>(screen) || screen->isShownSomewhere() ||
      std::find(stack_.begin(), stack_.end(), screen) != stack_.end()) {
    Log::line("pushViewController: ignored a screen that is null, a navigation stack or already shown");
    return;
  }
  screen->setParent(shared_from_this());
  stack_.push_back(screen);
  report(NavigationEventKind::Push, shared_from_this(), screen, animated);
}

std::shared_ptr<Screen> NavigationController::popViewControllerAnimated(bool animated) {
  // The root is never popped: with fewer than two screens, this returns null and reports nothing.
  if (stack_.size() < 2) return nullptr;
  std::shared_ptr<Screen> popped = stack_.back();
  stack_.pop_back();
  // Clearing the parent lets the popped screen be pushed or presented elsewhere.
  popped->clearParent();
  report(NavigationEventKind::Pop, shared_from_this(), popped, animated);
  return popped;
}

std::vector<std::shared_ptr<Screen>> NavigationController::popToRootViewControllerAnimated(bool animated) {
  std::vector<std::shared_ptr<Screen>> popped;
  while (stack_.size() > 1) {
    std::shared_ptr<Screen> top = std::move(stack_.back());
    stack_.pop_back();
    if (top) top->clearParent();
    popped.push_back(std::move(top));
  }
  // Bottom first, as they stood on the stack.
  std::reverse(popped.begin(), popped.end());
  // Only one Pop event is sent, naming the former top. With stack [R, A, B], the result is [A, B]
  // and the event names B; a stack of zero or one screens sends nothing.
  if (!popped.empty()) report(NavigationEventKind::Pop, shared_from_this(), popped.back(), animated);
  return popped;
}

void NavigationController::setViewControllers(std::vector<std::shared_ptr<Screen>> screens, bool animated) {
  std::vector<std::shared_ptr<Screen>> kept;
  for (auto& screen : screens) {
    // Screens already in this stack have this stack as parent, so they are exempt from the
    // placed-elsewhere check.
    const bool ownAlready = std::find(stack_.begin(), stack_.end(), screen) != stack_.end();
    if (!screen || std::dynamic_pointer_cast<NavigationController>(screen) ||
        (!ownAlready && screen->isShownSomewhere()) || std::find(kept.begin(), kept.end(), screen) != kept.end()) {
      Log::line("setViewControllers: left out a screen that is null, a navigation stack or shown elsewhere");
      continue;
    }
    kept.push_back(std::move(screen));
  }
  for (auto& old : stack_) {
    // Old screens not kept lose their parent. Kept ones are re-parented just below, which also
    // adopts newcomers.
    if (std::find(kept.begin(), kept.end(), old) == kept.end()) old->clearParent();
  }
  stack_ = std::move(kept);
  for (auto& screen : stack_) screen->setParent(shared_from_this());
  // The event names the new top, which is null when every screen was left out.
  report(NavigationEventKind::SetStack, shared_from_this(), topViewController(), animated);
}

// Only stores the flag; the animation argument is unused.
void NavigationController::setNavigationBarHidden(bool hidden, bool /*animated*/) { navigationBarHidden_ = hidden; }

std::shared_ptr<Screen> NavigationController::visibleViewController() {
  // A modal screen over the stack wins. Otherwise the top screen decides, and an empty stack shows
  // itself.
  if (presentedViewController()) return Screen::visibleViewController();
  auto top = topViewController();
  return top ? top->visibleViewController() : shared_from_this();
}

// --- TabBarController ---------------------------------------------------------

TabBarController::TabBarController(std::vector<std::shared_ptr<Screen>> tabs, std::string className)
    : Screen(std::move(className)) {
  // Parents are set on first use of shared_from_this, which needs an owner:
  // keep the tabs now and adopt them in setViewControllers().
  for (auto& tab : tabs) {
    // Null, placed and duplicate tabs are dropped without logging, unlike in setViewControllers().
    if (tab && !tab->isShownSomewhere() && std::find(tabs_.begin(), tabs_.end(), tab) == tabs_.end())
      tabs_.push_back(std::move(tab));
  }
}

void TabBarController::setViewControllers(std::vector<std::shared_ptr<Screen>> tabs) {
  // Every old tab is released first, so a tab that appears in both lists passes the placed check
  // unless it is shown somewhere else.
  for (auto& old : tabs_) old->clearParent();
  tabs_.clear();
  for (auto& tab : tabs) {
    if (!tab || tab->isShownSomewhere() || std::find(tabs_.begin(), tabs_.end(), tab) != tabs_.end()) {
      Log::line("setViewControllers: left out a tab that is null or shown elsewhere");
      continue;
    }
    tab->setParent(shared_from_this());
    tabs_.push_back(std::move(tab));
  }
  // Selection returns to the first tab. The event names that tab, or null when no tab was
  // accepted.
  selected_ = 0;
  report(NavigationEventKind::SelectTab, shared_from_this(), selectedViewController(), false);
}

void TabBarController::setSelectedIndex(size_t index) {
  // Out-of-range indices are ignored and report nothing.
  if (index >= tabs_.size()) return;
  // Tabs taken by the constructor get their parent here, once this container is owned.
  adoptTabs();
  selected_ = index;
  report(NavigationEventKind::SelectTab, shared_from_this(), selectedViewController(), false);
}

std::shared_ptr<Screen> TabBarController::selectedViewController() const {
  // Null when there are no tabs.
  return selected_ < tabs_.size() ? tabs_[selected_] : nullptr;
}

void TabBarController::adoptTabs() {
  // Tabs given to the constructor get their container once an owner exists.
  for (auto& tab : tabs_) {
    // Only tabs without a live parent are adopted, so repeated calls are harmless.
    if (tab->parent_.expired()) tab->setParent(shared_from_this());
  }
}

std::shared_ptr<Screen> TabBarController::visibleViewController() {
  if (presentedViewController()) return Screen::visibleViewController();
  adoptTabs();
  auto selected = selectedViewController();
  return selected ? selected->visibleViewController() : shared_from_this();
}

// --- Window ---------------------------------------------------------------------

Window& Window::keyWindow() {
  // Created once and never deleted. The singleton reset hook only drops the root.
  static Window* window = [] {
    auto* w = new Window;
    registerSingletonReset([w] { w->root_.reset(); });
    return w;
  }();
  return *window;
}

void Window::setRootViewController(std::shared_ptr<Screen> root) {
  // Re-setting the current root is allowed and reports SetRoot again; null clears the root.
  if (root && root != root_ && root->isShownSomewhere()) {
    Log::line("setRootViewController: ignored a screen already shown");
    return;
  }
  if (root_) root_->isWindowRoot_ = false;
  root_ = std::move(root);
  if (root_) {
    root_->isWindowRoot_ = true;
    // A tab root becomes owned here, so its constructor tabs can now be adopted.
    if (auto tabs = std::dynamic_pointer_cast<TabBarController>(root_)) tabs->adoptTabs();
  }
  // There is no container object; the window's own class name stands as the container name.
  report(NavigationEventKind::SetRoot, nullptr, kClassName, root_, false);
}

std::shared_ptr<NavigationController> Window::currentAvailableNavigationController() const {
  // Returns the root stack, or the selected tab when that tab is a stack; modal screens are not
  // considered.
  if (auto stack = std::dynamic_pointer_cast<NavigationController>(root_)) return stack;
  if (auto tabs = std::dynamic_pointer_cast<TabBarController>(root_)) {
    return std::dynamic_pointer_cast<NavigationController>(tabs->selectedViewController());
  }
  return nullptr;
}

std::shared_ptr<Screen> Window::visibleViewController() const {
  // Null when no root is set.
  return root_ ? root_->visibleViewController() : nullptr;
}

}  // namespace lum
