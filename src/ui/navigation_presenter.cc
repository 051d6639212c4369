/*
 * Turns navigation events into one readable line. The line has a fixed word for the kind, the
 * screen with its stack root and arguments, a preposition chosen by the kind, and the container.
 */
#include "lum/ui/navigation_presenter.h"

namespace lum {

const char* navigationEventKindName(NavigationEventKind kind) {
  switch (kind) {
    case NavigationEventKind::SetRoot: return "root";
    case NavigationEventKind::Push: return "push";
    case NavigationEventKind::Pop: return "pop";
    case NavigationEventKind::SetStack: return "stack";
    case NavigationEventKind::Present: return "present";
    case NavigationEventKind::Dismiss: return "dismiss";
    case NavigationEventKind::SelectTab: return "tab";
  }
  return "?";
}

std::string NavigationEvent::describe() const {
  // An empty screen or container reads as "nothing". Arguments are printed only when a screen is
  // named.
  std::string subject = screen.empty() ? std::string("nothing") : screen;
  if (!stackRoot.empty()) subject.append("[").append(stackRoot).append("]");
  if (!screen.empty() && !arguments.empty()) subject.append(" ").append(toJsonText(arguments));
  const char* relation = " on ";
  switch (kind) {
    case NavigationEventKind::SetRoot: relation = " in "; break;
    case NavigationEventKind::Pop: relation = " from "; break;
    case NavigationEventKind::Present: relation = " over "; break;
    case NavigationEventKind::Dismiss: relation = " from "; break;
    case NavigationEventKind::SelectTab: relation = " of "; break;
    default: break;
  }
  // E.g. a Push of screen "Detail" into container "Nav" with animated set gives "push Detail on
  // Nav (animated)", since Push takes the default " on ".
  std::string line = std::string(navigationEventKindName(kind)) + " " + subject + relation +
                     (container.empty() ? std::string("nothing") : container);
  if (animated) line += " (animated)";
  return line;
}

}  // namespace lum
