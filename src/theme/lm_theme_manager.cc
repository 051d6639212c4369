/*
 * Holds the app's theme registry and current theme, and pushes each theme change to the appearance
 * sink and to observers. Theme makers are registered by class name under `mu_`. The current theme
 * lives in a separate `State` guarded by its own mutex. Every switch goes through `commit`, which
 * stores the theme and the user's saved choice, and then through `announce`, which repaints on the
 * main queue and posts `LMThemeDidChangeNotification`. The first read of `currentTheme` builds the
 * theme from the saved choice, falling back to the default name and then to the light theme.
 */
#include "lum/theme/lm_theme_manager.h"

#include <utility>

#include "lum/platform/app_info.h"
#include "lum/platform/lazy_shared.h"
#include "lum/platform/log.h"
#include "lum/platform/main_queue.h"
#include "lum/platform/notification_center.h"
#include "lum/store/lm_user_info_store.h"
#include "lum/theme/lm_theme_dark.h"
#include "lum/theme/lm_theme_light.h"
#include "lum/ui/presentation.h"

namespace lum {
namespace {

constexpr std::string_view kDarkThemeSuffix = "ThemeDark";

bool isBuiltIn(std::string_view className) { return className == kLMThemeLightName || className == kLMThemeDarkName; }

// This is a prefix test: `rfind` with position 0 only matches at the start, so "iPad Pro" counts
// and "MyiPad" does not.
bool isTablet() { return DeviceInfo::current().model.rfind("iPad", 0) == 0; }

// Tablets get a 20-point title font and everything else 16. The colour comes from the theme passed
// in, not the current one, so `announce` can use the theme it just read.
Json titleAttributes(const LMTheme& theme) {
  return Json{{"fontName", "system"},
              {"fontSize", isTablet() ? 20 : 16},
              {"color", theme.lumioNavigationBarTitleColor().rgbaString()}};
}

// The choice stored for the signed-in user; nothing when signed out or none.
std::optional<std::string> storedThemeName() {
  std::optional<LMUserInfoStore::Dictionary> info = LMUserInfoStore::getCurrentUserInfo();
  if (!info) return std::nullopt;
  auto it = info->find(kLMUserPreferThemeKey);
  // A missing key and a value that is not a string are both treated as having no saved choice.
  if (it == info->end() || !it->second.string()) return std::nullopt;
  return *it->second.string();
}

}  // namespace

std::shared_ptr<LMThemeManager> LMThemeManager::sharedManager() {
  // The holder is heap-allocated and never deleted, so it is not destroyed at exit while other
  // code may still ask for the manager.
  static auto* shared = new LazyShared<LMThemeManager>([] { return std::make_shared<LMThemeManager>(); });
  return shared->get();
}

LMThemeManager::LMThemeManager() : state_(std::make_shared<State>()) {
  MutexLock lock(mu_);
  // Only these two built-ins exist at construction. `registerThemeClass` refuses both names, so
  // hosts cannot replace them.
  registry_.emplace(kLMThemeLightName, [] { return std::make_shared<const LMThemeLight>(); });
  registry_.emplace(kLMThemeDarkName, [] { return std::make_shared<const LMThemeDark>(); });
  defaultThemeName_ = kLMThemeLightName;
}

// --- The current theme

std::shared_ptr<const LMTheme> LMThemeManager::currentTheme() {
  {
    // Fast path: once a theme is set, readers only take the state mutex.
    MutexLock lock(state_->mu);
    if (state_->theme) return state_->theme;
  }
  std::shared_ptr<const LMTheme> theme;
  {
    // `loadMu_` lets only one thread build the stored theme. The state mutex is released while
    // building, so readers are not blocked by the store lookup.
    MutexLock load(loadMu_);
    {
      MutexLock lock(state_->mu);
      if (state_->theme) return state_->theme;  // another thread loaded it meanwhile
    }
    theme = makeStoredTheme();
    // `announce` runs after `loadMu_` is released, so main-queue work and notification observers
    // never run under the load lock.
    commit(theme, nullptr);
  }
  announce();
  return theme;
}

void LMThemeManager::loadTheme() { setCurrentTheme(makeStoredTheme()); }

bool LMThemeManager::setThemeName(std::string_view name) {
  // Reading the current theme first may trigger the initial load. Asking for the theme already
  // shown returns false without rebuilding it.
  const std::shared_ptr<const LMTheme> current = currentTheme();
  if (current && current->themeName() == name) return false;
  ThemeMaker make = makerFor(name);
  if (!make) return false;
  std::shared_ptr<const LMTheme> theme = make();
  if (!theme) return false;
  // Passing the requested name makes `commit` back off if another thread switched to the same name
  // between the check above and now. This prevents a second store write and a second announcement.
  const std::string unless(name);
  if (!commit(theme, &unless)) return false;  // a concurrent switch got there first
  announce();
  return true;
}

void LMThemeManager::setCurrentTheme(std::shared_ptr<const LMTheme> theme) {
  // A null theme is ignored rather than stored, which keeps `currentTheme()` from handing out null
  // after a set.
  if (!theme) return;
  commit(theme, nullptr);
  announce();
}

bool LMThemeManager::isDarkTheme() {
  const std::shared_ptr<const LMTheme> theme = currentTheme();
  // Darkness is judged by name only: any theme whose name ends in "ThemeDark", such as a host's
  // "OceanThemeDark", counts as dark.
  return theme && theme->themeName().ends_with(kDarkThemeSuffix);
}

Json LMThemeManager::defaultNaviTitleAttributes() { return titleAttributes(*currentTheme()); }

Json LMThemeManager::constantsToExport() { return Json{{kLMThemeDarkThemeConstant, isDarkTheme()}}; }

std::shared_ptr<const LMTheme> LMThemeManager::makeStoredTheme() const {
  // Lookup order is the saved name, then the default name, then a fresh `LMThemeLight`. An unknown
  // saved name is logged before falling back.
  std::string defaultName = defaultThemeName();
  const std::optional<std::string> stored = storedThemeName();
  ThemeMaker make = stored ? makerFor(*stored) : ThemeMaker();
  if (stored && !make) Log::line("theme: no theme class \"", *stored, "\"; using ", defaultName);
  if (!make) make = makerFor(defaultName);
  std::shared_ptr<const LMTheme> theme = make ? make() : nullptr;
  // A host maker that gives nothing still leaves the library a theme.
  return theme ? theme : std::make_shared<const LMThemeLight>();
}

bool LMThemeManager::commit(const std::shared_ptr<const LMTheme>& theme, const std::string* unlessNamed) {
  // The name is read before locking, so the theme's own code never runs under the state mutex.
  const std::string name = theme->themeName();
  MutexLock lock(state_->mu);
  if (unlessNamed && state_->theme && state_->theme->themeName() == *unlessNamed) return false;
  state_->theme = theme;
  // Stored under the same lock, so the stored choice follows the switches in
  // the order they were made. Signed out, nothing is written.
  LMUserInfoStore::updateCurrentUserInfo([&](LMUserInfoStore::Dictionary& info) {
    info.insert_or_assign(kLMUserPreferThemeKey, PropertyValue(name));
    return true;
  });
  return true;
}

void LMThemeManager::announce() {
  // The closure holds its own reference to `State`, so it stays valid if the manager goes away
  // before the main queue runs it.
  std::shared_ptr<State> state = state_;
  MainQueue::shared()->runOrAsync([state] {
    // The theme is read when the closure runs, not when it was queued. Several quick switches
    // therefore all apply the latest theme.
    std::shared_ptr<const LMTheme> theme;
    {
      MutexLock lock(state->mu);
      theme = state->theme;
    }
    std::shared_ptr<AppearanceSink> sink = Presentation::shared().appearance();
    // With no appearance sink installed, the repaint is skipped, but the notification below is
    // still posted.
    if (!theme || !sink) return;
    sink->setNavigationBarTitleAttributes(titleAttributes(*theme));
    sink->setStatusBarStyle(theme->statusBarStyle());
    sink->setKeyboardAppearance(theme->keyboardAppearance());
  });
  // This is posted from the calling thread right after the repaint is handed to the main queue, so
  // observers may see it before the sink is updated.
  NotificationCenter::defaultCenter().post(LMThemeDidChangeNotification);
}

// --- Stored values

std::string LMThemeManager::defaultThemeName() const {
  MutexLock lock(mu_);
  return defaultThemeName_;
}

bool LMThemeManager::setDefaultThemeName(std::string_view name) {
  MutexLock lock(mu_);
  // Only registered names are accepted, so the fallback in `makeStoredTheme` never looks up a name
  // that was never added.
  if (registry_.find(name) == registry_.end()) return false;
  defaultThemeName_ = std::string(name);
  return true;
}

uint64_t LMThemeManager::themeMode() const {
  MutexLock lock(mu_);
  return themeMode_;
}

// The mode values are stored and returned as given; nothing in the manager reads them.
void LMThemeManager::setThemeMode(uint64_t mode) {
  MutexLock lock(mu_);
  themeMode_ = mode;
}

uint64_t LMThemeManager::autoThemeMode() const {
  MutexLock lock(mu_);
  return autoThemeMode_;
}

void LMThemeManager::setAutoThemeMode(uint64_t mode) {
  MutexLock lock(mu_);
  autoThemeMode_ = mode;
}

// --- The registry

bool LMThemeManager::registerThemeClass(std::string className, ThemeMaker maker) {
  // The check runs before locking because `isBuiltIn` only compares names. A repeat registration
  // of a host name replaces the earlier maker.
  if (className.empty() || !maker || isBuiltIn(className)) return false;
  MutexLock lock(mu_);
  registry_.insert_or_assign(std::move(className), std::move(maker));
  return true;
}

bool LMThemeManager::themeClassExists(std::string_view className) const { return static_cast<bool>(makerFor(className)); }

std::vector<std::string> LMThemeManager::themeClassNames() const {
  MutexLock lock(mu_);
  std::vector<std::string> names;
  for (const auto& entry : registry_) names.push_back(entry.first);
  return names;
}

LMThemeManager::ThemeMaker LMThemeManager::makerFor(std::string_view className) const {
  MutexLock lock(mu_);
  auto it = registry_.find(className);
  // A copy of the maker is returned so callers can run it after the lock is released.
  return it == registry_.end() ? ThemeMaker() : it->second;
}

// --- The bridge module

NativeModule lmThemeManagerNativeModule() {
  NativeModule module;
  module.className = kLMThemeManagerModuleClassName;
  // The manager is looked up each time constants are requested, not when the module is built.
  module.constantsToExport = [] { return LMThemeManager::sharedManager()->constantsToExport(); };
  return module;
}

void registerLMThemeManagerNativeModule() {
  NativeModuleRegistry::shared().registerModule(lmThemeManagerNativeModule());
}

}  // namespace lum
