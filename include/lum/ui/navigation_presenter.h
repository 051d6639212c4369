// What the navigation presenter hears: every change the library makes to
// the window, the navigation stacks, the tab containers and the modal
// screens (screen.h), reported after the change is made. A host draws it;
// RecordingNavigationPresenter (recording_presenters.h) keeps it for tests;
// ConsoleNavigationPresenter (console_presenters.h) prints one line each.
//
// Threads: called on the main thread. Persists nothing.
#pragma once

#include <memory>
#include <string>

#include "lum/platform/json.h"

namespace lum {

class Screen;

enum class NavigationEventKind {
  SetRoot,    // the window's root screen changed (container "UIWindow")
  Push,       // `screen` was pushed on the stack `container`
  Pop,        // `screen` was popped from the stack `container`
  SetStack,   // the stack `container` was replaced; `screen` is its new top
  Present,    // `screen` was presented modally over `container`
  Dismiss,    // `screen` was dismissed from over `container`
  SelectTab,  // the tab container `container` selected `screen`
};

const char* navigationEventKindName(NavigationEventKind kind);

struct NavigationEvent {
  NavigationEventKind kind = NavigationEventKind::Push;
  std::string container;  // class name of the window, stack, tab container or presenting screen
  std::string screen;     // class name of the screen the event is about (empty for none)
  std::string stackRoot;  // when `screen` is a navigation stack: its root's class name
  Json arguments = Json::object();  // the screen's arguments when the event happened
  bool animated = false;
  std::weak_ptr<Screen> screenObject;
  std::weak_ptr<Screen> containerObject;

  // "push LCThreadViewController {"threadId":345} on UINavigationController (animated)"
  std::string describe() const;
};

class NavigationPresenter {
 public:
  virtual ~NavigationPresenter() = default;
  virtual void navigationDidChange(const NavigationEvent& event) = 0;
};

}  // namespace lum
