// LMThemeManager: the current theme of the library's screens, the user's
// remembered choice, and the bridge module "LMThemeManager" that tells React
// Native pages whether the dark theme is active (constant "darkTheme").
//
// Owns: the current theme (loaded on first need from the signed-in user's
// choice) and the registry of theme classes. A theme is made only from a
// class registered here: "LMThemeLight" and "LMThemeDark" always, others
// when the host registers them. A stored or requested name that is not
// registered never makes anything: loading falls back to the default theme,
// switching does nothing.
//
// Persists: the chosen theme's name under "LMUserPreferTheme" in the signed-in
// account's dictionary of the user store (LMUserInfoStore). Signed out, a
// choice is applied but not stored.
//
// Threads: every member may be called from any thread. The first need of the
// theme loads it exactly once, however many threads ask at the same time.
// A switch stores the theme (and the user's choice) under the manager's lock,
// in the order the switches are made; then, outside every lock, it applies
// the appearance on the main thread (at once when already there, else
// queued; the block applies the theme current when it runs, so queued
// applications never leave an older theme in place) and posts
// "LMThemeDidChangeNotification" (no user info) on the calling thread.
// Observers and the appearance sink are never called under a lock of the
// manager; a theme maker runs under the lock of the first load and must not
// call the manager.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lum/platform/json.h"
#include "lum/platform/mutex.h"
#include "lum/platform/native_module_registry.h"
#include "lum/theme/lm_theme.h"

namespace lum {

inline constexpr const char* LMThemeDidChangeNotification = "LMThemeDidChangeNotification";
// The key of the user's choice in the account's dictionary.
inline constexpr const char* kLMUserPreferThemeKey = "LMUserPreferTheme";
inline constexpr const char* kLMThemeManagerModuleClassName = "LMThemeManager";
// The key of the exported constant.
inline constexpr const char* kLMThemeDarkThemeConstant = "darkTheme";

class LMThemeManager {
 public:
  using ThemeMaker = std::function<std::shared_ptr<const LMTheme>()>;

  // The shared manager, created on first use; resetSingletons() drops it.
  static std::shared_ptr<LMThemeManager> sharedManager();

  LMThemeManager();
  LMThemeManager(const LMThemeManager&) = delete;
  LMThemeManager& operator=(const LMThemeManager&) = delete;

  // The active theme; loads the stored one on first need.
  std::shared_ptr<const LMTheme> currentTheme();

  // Reads the signed-in user's stored choice (else defaultThemeName()),
  // makes that registered theme (else the default one) and makes it current
  // through setCurrentTheme(). Call it after a sign-in to restore that
  // user's choice.
  void loadTheme();

  // Switches to the registered theme `name` when it differs from the current
  // one. True when it switched; false (nothing stored, applied or posted)
  // for the current theme's name or a name that is not registered.
  bool setThemeName(std::string_view name);

  // Makes `theme` current, stores it as the signed-in user's choice, applies
  // it and posts the change (see the header comment). nullptr does nothing.
  void setCurrentTheme(std::shared_ptr<const LMTheme> theme);

  // True when the current theme's name ends with "ThemeDark".
  bool isDarkTheme();

  // The navigation bar's title text attributes: the system font at 20 points
  // on tablets and 16 points elsewhere, in the theme's
  // lumioNavigationBarTitleColor: {"fontName": "system", "fontSize": 16,
  // "color": "#RRGGBBAA"}.
  Json defaultNaviTitleAttributes();

  // {"darkTheme": isDarkTheme()}.
  Json constantsToExport();

  // The class used when nothing (or nothing registered) is stored;
  // "LMThemeLight" from construction. Setting a name that is not registered
  // is refused (false), so the default always exists.
  std::string defaultThemeName() const;
  bool setDefaultThemeName(std::string_view name);

  // Stored mode values, kept for callers; no behaviour of their own.
  uint64_t themeMode() const;
  void setThemeMode(uint64_t mode);
  uint64_t autoThemeMode() const;
  void setAutoThemeMode(uint64_t mode);

  // --- The registry of theme classes
  // Registers (or replaces) the theme class `className`. The built-in
  // classes cannot be replaced (false).
  bool registerThemeClass(std::string className, ThemeMaker maker);
  bool themeClassExists(std::string_view className) const;
  std::vector<std::string> themeClassNames() const;

 private:
  // Where the appearance is applied from; shared with the blocks queued to
  // the main thread, so they outlive a dropped manager safely.
  struct State {
    mutable Mutex mu;
    std::shared_ptr<const LMTheme> theme LUM_GUARDED_BY(mu);
  };

  ThemeMaker makerFor(std::string_view className) const;
  std::shared_ptr<const LMTheme> makeStoredTheme() const;
  // Steps that run under the lock: make `theme` current and store the
  // user's choice. With `unlessNamed`, nothing happens when the current
  // theme already has that name (false).
  bool commit(const std::shared_ptr<const LMTheme>& theme, const std::string* unlessNamed);
  // Steps outside every lock: apply on the main thread, post the change.
  void announce();

  std::shared_ptr<State> state_;
  // Serialises the first load, so only one thread makes the stored theme.
  Mutex loadMu_;
  mutable Mutex mu_;  // below: the registry and the stored values
  std::map<std::string, ThemeMaker, std::less<>> registry_ LUM_GUARDED_BY(mu_);
  std::string defaultThemeName_ LUM_GUARDED_BY(mu_);
  uint64_t themeMode_ LUM_GUARDED_BY(mu_) = 0;
  uint64_t autoThemeMode_ LUM_GUARDED_BY(mu_) = 0;
};

// The bridge module "LMThemeManager": no methods, the constant "darkTheme".
NativeModule lmThemeManagerNativeModule();
// Registers it on NativeModuleRegistry::shared() (startLumFoundation() does).
void registerLMThemeManagerNativeModule();

}  // namespace lum
