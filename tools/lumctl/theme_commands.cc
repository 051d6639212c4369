/*
 * Implements lumctl's theme and fonts commands on top of the shared theme and fonts managers.
 * `theme` can switch the manager between light and dark first, then always reads the manager's
 * state back and prints it as one JSON object. `fonts` either lists the library's configured font
 * names or, for each name given, reports whether the font can be created and what fontconfig
 * matches it to.
 */
#include "theme_commands.h"

#include <iostream>

#include "lum/platform/json.h"
#include "lum/platform/main_queue.h"
#include "lum/store/lm_user_info_store.h"
#include "lum/theme/lm_fonts_manager.h"
#include "lum/theme/lm_theme_dark.h"
#include "lum/theme/lm_theme_light.h"
#include "lum/theme/lm_theme_manager.h"
#include "lum/ui/console_presenters.h"
#include "command_support.h"

namespace lumctl {
namespace {

// Both commands' synopses are printed for any of theme's argument errors; the status returned is
// whatever `usage` gives.
int themeUsage(const std::string& problem) {
  return usage(problem, "usage: lumctl theme [light|dark]\n       lumctl fonts [NAME...]\n");
}

}  // namespace

int theme(const std::vector<std::string>& args) {
  // Checked before the manager is touched, so a bad call changes nothing.
  if (args.size() > 1) return themeUsage("theme takes at most one of light, dark");
  const auto manager = lum::LMThemeManager::sharedManager();
  if (!args.empty()) {
    if (args[0] != "light" && args[0] != "dark") return themeUsage("unknown theme " + args[0]);
    // Installed before the switch so that the appearance notice the switch produces is printed
    // ahead of the JSON object.
    lum::installConsolePresentation();
    manager->currentTheme();  // the stored choice first, so the switch is measured against it
    manager->setThemeName(args[0] == "dark" ? lum::kLMThemeDarkName : lum::kLMThemeLightName);
    // Runs the work the switch queued on the main queue, so the state read below already reflects
    // the new theme.
    lum::MainQueue::shared()->drain();
  }
  // Signed out this is empty and "user" becomes JSON null.
  const std::optional<int64_t> user = lum::LMUserInfoStore::getCurrentUserId();
  // currentTheme() is asked again here, so after a switch it names the newly set theme.
  const lum::Json out{{"theme", manager->currentTheme()->themeName()},
                      {"darkTheme", manager->isDarkTheme()},
                      {"user", user ? lum::Json(*user) : lum::Json()},
                      {"constants", manager->constantsToExport()},
                      {"navigationTitle", manager->defaultNaviTitleAttributes()}};
  printJson(out);
  return 0;
}

int fonts(const std::vector<std::string>& args) {
  using F = lum::LMFontsManager;
  // With no names the command only lists and always exits 0.
  if (args.empty()) {
    const lum::Json names{{"defaultChineseFontName", F::defaultChineseFontName()},
                          {"defaultChineseBoldFontName", F::defaultChineseBoldFontName()},
                          {"defaultEnglishFontName", F::defaultEnglishFontName()},
                          {"defaultEnglishLightFontName", F::defaultEnglishLightFontName()},
                          {"defaultEnglishBoldFontName", F::defaultEnglishBoldFontName()},
                          {"lumioDefaultEnglishFontName", F::lumioDefaultEnglishFontName()},
                          {"lumioDefaultEnglishLightFontName", F::lumioDefaultEnglishLightFontName()},
                          {"lumioDefaultEnglishBoldFontName", F::lumioDefaultEnglishBoldFontName()},
                          {"lumioPronunciationFontName", F::lumioPronunciationFontName()},
                          {"lumioExampleSentenceFontName", F::lumioExampleSentenceFontName()},
                          {"lumioPunchDaysTitleFontName", F::lumioPunchDaysTitleFontName()},
                          {"lumioPunchDateTileFontName", F::lumioPunchDateTileFontName()},
                          {"lumioPunchCalendarDayFontName", F::lumioPunchCalendarDayFontName()}};
    printJson(names);
    return 0;
  }
  // One entry per argument, in the order given; a name repeated on the command line is reported
  // twice.
  lum::Json out = lum::Json::array();
  bool allAvailable = true;
  for (const std::string& name : args) {
    const bool available = F::canCreateFont(name);
    allAvailable = allAvailable && available;
    // "match" stays null unless bestMatch finds something; it is filled independently of
    // "available", so an unavailable name can still show a match.
    lum::Json entry{{"name", name}, {"available", available}, {"match", nullptr}};
    if (const auto match = F::bestMatch(name)) {
      entry["match"] = {{"postScriptName", match->postScriptName}, {"families", match->families}, {"file", match->file}};
    }
    out.push_back(std::move(entry));
  }
  printJson(out);
  // A single unavailable name makes the exit status 1.
  return allAvailable ? 0 : 1;
}

}  // namespace lumctl
