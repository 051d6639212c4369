/*
 * Exercises theme switching. It routes console presentation lines into say and switches to the
 * dark theme while counting theme-change notifications. It then checks the constants exported to
 * React Native pages, reloads the stored theme to confirm it is restored, and switches back to
 * light, reporting the font names. Each switch is followed by draining the main queue before any
 * result is read.
 */
#include "theme_steps.h"

#include "lum/platform/main_queue.h"
#include "lum/platform/native_module_registry.h"
#include "lum/platform/notification_center.h"
#include "lum/theme/lm_fonts_manager.h"
#include "lum/theme/lm_theme_dark.h"
#include "lum/theme/lm_theme_light.h"
#include "lum/theme/lm_theme_manager.h"
#include "lum/theme/lm_theme_values_current.h"
#include "lum/ui/console_presenters.h"

namespace demo {

void switchTheme(const Say& say, const Fail& fail) {
  // say is captured by copy, so the installed callback holds its own copy of the function object.
  lum::installConsolePresentation([say](std::string_view line) { say("theme", std::string(line)); });
  const auto manager = lum::LMThemeManager::sharedManager();
  say("theme", "current theme " + manager->currentTheme()->themeName());

  // Counts posts while the observer lives, which is until the function returns; only the dark
  // switch is checked.
  int changes = 0;
  lum::ScopedObserver observer(lum::NotificationCenter::defaultCenter(), lum::LMThemeDidChangeNotification,
                               [&changes](const lum::Notification&) { ++changes; });
  if (!manager->setThemeName(lum::kLMThemeDarkName)) fail("theme", "the dark theme was not chosen");
  lum::MainQueue::shared()->drain();  // the appearance is applied on the main thread
  // Zero posts or more than one both fail; for example, a duplicate post reports "2 times".
  if (changes != 1) fail("theme", "the change was announced " + std::to_string(changes) + " times");
  const lum::Json constants = lum::NativeModuleRegistry::shared().constants(lum::kLMThemeManagerModuleClassName);
  // The constants must equal exactly the object with darkTheme true, so an extra key also fails.
  if (constants != lum::Json{{"darkTheme", true}}) fail("theme", "React Native pages see " + lum::toJsonText(constants));
  say("theme", "dark: background #" + lum::LMThemeColor::lumioBackgroundColor().hexString() +
                   ", React Native constants " + lum::toJsonText(constants));

  // The choice belongs to the signed-in user: a later load restores it.
  manager->loadTheme();
  lum::MainQueue::shared()->drain();
  if (!manager->isDarkTheme()) fail("theme", "the stored choice was not restored");
  say("theme", "the signed-in user's choice is restored: " + manager->currentTheme()->themeName());

  // The observer still counts this change, but the count is no longer checked.
  if (!manager->setThemeName(lum::kLMThemeLightName)) fail("theme", "the light theme was not chosen");
  lum::MainQueue::shared()->drain();
  say("theme", "back to " + manager->currentTheme()->themeName() + "; English text in " +
                   lum::LMFontsManager::lumioDefaultEnglishFontName() + ", example sentences in " +
                   lum::LMFontsManager::lumioExampleSentenceFontName());
}

}  // namespace demo
