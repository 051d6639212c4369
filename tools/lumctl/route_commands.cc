/*
 * Implements the `route` and `open` commands. `route` only prints LMURLHelper's decision for one
 * URL. `open` builds a console UI: it registers plain screens for the host screen names, captures
 * each presenter line and puts a navigation stack in the key window. It then sends the URL to
 * HHRouter or to the redirect helper and pumps the main queue until something new is shown.
 * Finally it prints only the lines produced after setup.
 */
#include "route_commands.h"

#include <iostream>
#include <memory>

#include "lum/platform/json.h"
#include "lum/platform/main_queue.h"
#include "lum/platform/url.h"
#include "lum/router/hh_router.h"
#include "lum/router/lm_url_helper.h"
#include "lum/router/lum_router.h"
#include "lum/service/lum_startup.h"
#include "lum/router/url_convert.h"
#include "lum/router/url_redirect.h"
#include "lum/ui/console_presenters.h"
#include "lum/ui/global.h"
#include "lum/ui/screen.h"
#include "lum/ui/screen_names.h"
#include "lum/ui/screen_registry.h"
#include "command_support.h"

namespace lumctl {

namespace {

constexpr auto kOpenTimeout = std::chrono::seconds(30);

void startRouting() {
  lum::startLumFoundation();
}

// lumctl stands in for the host app: its screens are plain screens, so the
// lines show what the host would be asked to open.
void registerHostScreens() {
  using namespace lum::screens;
  // Each host name gets a factory that builds a plain Screen carrying the name and the arguments
  // it was opened with.
  for (const char* host : {kHostProfile, kHostStudyRoomPost, kHostStudyRoomTag, kHostStudyRoomHome,
                           kHostStudyRoomWelcome, kHostReport, kHostQuote}) {
    lum::ScreenRegistry::shared().registerScreen(
        host, [host](const lum::Json& arguments) { return std::make_shared<lum::Screen>(host, arguments); });
  }
}

}  // namespace

int route(const std::vector<std::string>& args) {
  startRouting();
  // args.at(0) throws std::out_of_range when no URL was given.
  const lum::Json decision = lum::LMURLHelper::routeDecisionForURLString(args.at(0));
  printJson(decision);
  // The exit status is 0 only when "routable" is true and no "reason" key exists; a missing
  // "routable" counts as false.
  return decision.value("routable", false) && !decision.contains("reason") ? 0 : 1;
}

int open(const std::vector<std::string>& args) {
  const std::string& url = args.at(0);
  startRouting();
  registerHostScreens();
  auto lines = std::make_shared<std::vector<std::string>>();
  lum::installConsolePresentation([lines](std::string_view line) {
    lines->emplace_back(line);
    std::cerr << "ui: " << line << "\n";
  });
  // A window whose root is a navigation stack, as in a host app.
  auto stack = std::make_shared<lum::NavigationController>(std::make_shared<lum::Screen>("LumctlHomeViewController"));
  lum::Window::keyWindow().setRootViewController(stack);
  // Draining before counting keeps the home screen's own lines out of "shown".
  lum::MainQueue::shared()->drain();
  const size_t before = lines->size();

  lum::Json out = lum::LMURLHelper::routeDecisionForURLString(url);
  bool expectShown = true;
  const auto parts = lum::parseURL(url);
  // A URL that parses and that the helper can handle goes straight to the router; any other URL
  // goes to the redirect helper against the stack.
  if (parts && lum::LMURLHelper::defaultHelper()->canHandleURL(*parts)) {
    // What handleURL() does on the main thread, keeping the handler's answer.
    const std::optional<bool> result = lum::HHRouter::shared().callBlock(lum::appendQueryToPath(*parts));
    out["result"] = result.value_or(false);
    // A false or missing handler answer means nothing is expected on screen, so the wait below is
    // skipped; the redirect branch always waits.
    expectShown = result.value_or(false);
  } else {
    lum::LumURLRedirect::handleRedirectInController(url, stack, true);
  }
  if (expectShown) {
    // The wait ends once a new line has appeared and no loading indicator is visible, or after 30
    // seconds.
    lum::MainQueue::shared()->runUntil(
        [&] { return lines->size() > before && !lum::Global::sharedGlobal()->isLoadingVisible(); }, kOpenTimeout);
  }
  lum::MainQueue::shared()->drain();
  out["shown"] = lum::Json(std::vector<std::string>(lines->begin() + static_cast<std::ptrdiff_t>(before), lines->end()));
  printJson(out);
  // The exit status is 1 when nothing new was shown, even if the router handled the URL.
  return out["shown"].empty() ? 1 : 0;
}

}  // namespace lumctl
