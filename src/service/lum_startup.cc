#include "lum/service/lum_startup.h"

#include <mutex>

#include "lum/account/rn_cookie_manager_ios.h"
#include "lum/api/lm_global_client.h"
#include "lum/community/lc_team_screens.h"
#include "lum/api/lum_api_client_native_module.h"
#include "lum/notification/lm_notification_service.h"
#include "lum/plan/lm_plan_screens.h"
#include "lum/community/lc_forum_screens.h"
#include "lum/feedback/lm_feedback_screens.h"
#include "lum/feedback/lm_help_page.h"
#include "lum/theme/lm_theme_manager.h"
#include "lum/platform/mutex.h"
#include "lum/platform/settings.h"
#include "lum/punch/lm_punch_service.h"
#include "lum/router/lum_router.h"
#include "lum/theme/lm_theme_manager.h"
#include "lum/ui/global.h"
#include "lum/vocabulary/lm_word_translation_window.h"

namespace lum {
namespace {

// Referenced from here, so each module's object file is linked into the host
// even from the static archive. A new module adds one line.
void registerAll() {
  registerLumAPIClientNativeModule();
  registerRNCookieManagerIOSNativeModule();
  registerLMGlobalClientNativeModule();
  registerGlobalNativeModule();
  registerLMThemeManagerNativeModule();
  registerFactoryDefaults();
  registerGlobalFactoryDefault();
  registerURLHelperFactoryDefault();
  registerDispatcherFactoryDefault();
  LumRouter::mapFoundationControllersOnce();
  registerPunchScreens();
  registerTeamScreens();
  registerPlanScreens();
  registerNotificationService();
  registerForumScreens();
  registerFeedbackScreens();
  // Help pages take their colours from whichever theme is current.
  setHelpPageColorSource([] {
    LMHelpPageColors colors;
    if (auto theme = LMThemeManager::sharedManager()->currentTheme()) {
      colors.text = theme->helpDetailTextColorString();
      colors.title = theme->helpDetailTitleColorString();
    }
    return colors;
  });
  // The word window listens for words to show from launch on.
  LMWordTranslationWindow::sharedInstance();
}

struct StartState {
  Mutex mu;
  bool started LUM_GUARDED_BY(mu) = false;
};

StartState& startState() {
  static auto* state = new StartState;
  return *state;
}

}  // namespace

void startLumFoundation() {
  static std::once_flag hook;
  std::call_once(hook, [] {
    registerSingletonReset([] {
      StartState& state = startState();
      MutexLock lock(state.mu);
      state.started = false;
    });
  });
  StartState& state = startState();
  MutexLock lock(state.mu);  // held while registering: a concurrent caller waits for it
  if (state.started) return;
  registerAll();
  state.started = true;
}

}  // namespace lum
