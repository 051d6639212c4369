// A theme switch with 1,000 observers, as a screen-heavy app has them: each
// observer reads one colour of the new theme, as a screen restyling itself
// does. Measured signed out (nothing stored) and signed in (the choice is
// written to the defaults file, with its flush), against the bare cost of
// posting one notification to the same 1,000 observers.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "lum/platform/main_queue.h"
#include "lum/platform/notification_center.h"
#include "lum/platform/settings.h"
#include "lum/service/lum_startup.h"
#include "lum/store/lm_user_info_store.h"
#include "lum/theme/lm_theme_manager.h"
#include "lum/theme/lm_theme_values_current.h"

namespace {

constexpr int kObservers = 1000;

struct Fixture {
  explicit Fixture(bool signedIn) {
    char pattern[] = "/tmp/lum-theme-bench-XXXXXX";
    dir = ::mkdtemp(pattern);
    lum::resetSingletons();
    lum::Settings::install(std::make_shared<const lum::Settings>(lum::Json{
        {"dataDirectory", dir},
        {"app", {{"bundleIdentifier", "com.lumio.lexio"}, {"shortVersion", "2.1"}, {"buildVersion", "345"}}}}));
    lum::startLumFoundation();
    if (signedIn) lum::LMUserInfoStore::setCurrentUserId(1);
    lum::LMThemeManager::sharedManager()->currentTheme();
    for (int i = 0; i < kObservers; ++i) {
      observers.emplace_back(lum::NotificationCenter::defaultCenter(), lum::LMThemeDidChangeNotification,
                             [](const lum::Notification&) {
                               benchmark::DoNotOptimize(lum::LMThemeColor::lumioBackgroundColor());
                             });
    }
    lum::MainQueue::shared()->drain();
  }
  ~Fixture() {
    observers.clear();
    lum::resetSingletons();
    lum::Settings::install(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  std::string dir;
  std::vector<lum::ScopedObserver> observers;
};

void switchBackAndForth(benchmark::State& state, bool signedIn) {
  Fixture fixture(signedIn);
  const auto manager = lum::LMThemeManager::sharedManager();
  bool dark = false;
  for (auto _ : state) {
    dark = !dark;
    manager->setThemeName(dark ? "LMThemeDark" : "LMThemeLight");
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_ThemeSwitch_1000Observers_SignedOut(benchmark::State& state) { switchBackAndForth(state, false); }
void BM_ThemeSwitch_1000Observers_SignedIn(benchmark::State& state) { switchBackAndForth(state, true); }

// The floor: the same observers, notified without any switch.
void BM_PostOnly_1000Observers(benchmark::State& state) {
  Fixture fixture(false);
  for (auto _ : state) lum::NotificationCenter::defaultCenter().post(lum::LMThemeDidChangeNotification);
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_PostOnly_1000Observers);
BENCHMARK(BM_ThemeSwitch_1000Observers_SignedOut);
BENCHMARK(BM_ThemeSwitch_1000Observers_SignedIn);

}  // namespace

BENCHMARK_MAIN();
