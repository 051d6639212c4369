/*
 * Runs the link step: the console presenters record every UI line into a shared list, a window
 * with a navigation stack is installed, and links are opened as if tapped. openAndWait looks only
 * at the lines recorded after its own open and waits up to 60 s for one starting with the expected
 * prefix. The service's progress link must push the host's profile screen, and a foreign link must
 * produce an "open" line.
 */
#include "link_steps.h"

#include <chrono>
#include <iostream>
#include <memory>
#include <vector>

#include "lum/platform/main_queue.h"
#include "lum/platform/settings.h"
#include "lum/router/lum_router.h"
#include "lum/service/lum_startup.h"
#include "lum/router/url_redirect.h"
#include "lum/ui/console_presenters.h"
#include "lum/ui/global.h"
#include "lum/ui/screen.h"
#include "lum/ui/screen_names.h"
#include "lum/ui/screen_registry.h"

namespace demo {

namespace {

// Opens `url` as a tapped link and waits until a line with `expectedPrefix`
// was shown; returns that line.
std::string openAndWait(const std::string& step, const std::string& url, const std::string& expectedPrefix,
                        const std::shared_ptr<lum::NavigationController>& stack,
                        const std::shared_ptr<std::vector<std::string>>& lines, const Fail& fail) {
  // Only the lines shown after this point are searched, so a match left over from an earlier link
  // does not count.
  const size_t before = lines->size();
  lum::LumURLRedirect::handleRedirectInController(url, stack, true);
  std::string found;
  lum::MainQueue::shared()->runUntil(
      [&] {
        for (size_t i = before; i < lines->size(); ++i) {
          // A test for the prefix; a later matching line replaces an earlier one, so the last
          // match is returned.
          if ((*lines)[i].rfind(expectedPrefix, 0) == 0) found = (*lines)[i];
        }
        return !found.empty();
      },
      std::chrono::seconds(60));
  if (found.empty()) fail(step, url + " showed nothing starting with \"" + expectedPrefix + "\"");
  return found;
}

}  // namespace

void openLinks(int64_t userId, const Say& say, const Fail& fail) {
  lum::startLumFoundation();
  auto lines = std::make_shared<std::vector<std::string>>();
  // The list is shared with the presenter, so it stays alive for as long as the presenter is
  // installed; every line is also echoed to standard error.
  lum::installConsolePresentation([lines](std::string_view line) {
    lines->emplace_back(line);
    std::cerr << "ui: " << line << "\n";
  });
  // The host app's own profile screen, and its window with a navigation stack.
  lum::ScreenRegistry::shared().registerScreen(lum::screens::kHostProfile, [](const lum::Json& arguments) {
    return std::make_shared<lum::Screen>(lum::screens::kHostProfile, arguments);
  });
  auto stack = std::make_shared<lum::NavigationController>();
  stack->setViewControllers({std::make_shared<lum::Screen>("DemoHomeViewController")}, false);
  lum::Window::keyWindow().setRootViewController(stack);

  // Built from the service's web host in the settings, so the progress link belongs to the
  // service's own site.
  const std::string web = "https://" + lum::Settings::shared()->string("/service/webHost");
  const std::string progress = web + "/lexio/review/progress/" + std::to_string(userId);
  say("native link", progress + " -> " +
                         openAndWait("native link", progress, "push " + std::string(lum::screens::kHostProfile), stack,
                                     lines, fail));

  const std::string foreign = "https://www.example.org/reading-tips?from=lumio";
  // An "open " line is taken as the link having gone to the system browser.
  say("foreign link", foreign + " -> " + openAndWait("foreign link", foreign, "open ", stack, lines, fail));
}

}  // namespace demo
