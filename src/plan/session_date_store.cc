#include "lum/plan/session_date_store.h"

#include <mutex>

#include "lum/platform/mutex.h"
#include "lum/platform/settings.h"
#include "lum/store/lm_user_info_store.h"

namespace lum {
namespace {

struct Installed {
  Mutex mu;
  std::shared_ptr<SessionDateStore> store LUM_GUARDED_BY(mu);
};

Installed& installed() {
  static auto* holder = new Installed;
  return *holder;
}

void registerReset() {
  static std::once_flag once;
  std::call_once(once, [] { registerSingletonReset([] { SessionDateStore::setShared(nullptr); }); });
}

// The current account's "kSessionDate" entry in the user info store.
class UserInfoSessionDateStore final : public SessionDateStore {
 public:
  std::optional<std::string> getSessionDate() const override { return LMUserInfoStore::getSessionDate(); }
  bool setSessionDate(const std::string& sessionDate) override { return LMUserInfoStore::setSessionDate(sessionDate); }
};

std::shared_ptr<SessionDateStore> userInfoSessionDateStore() {
  static auto* store = new std::shared_ptr<SessionDateStore>(std::make_shared<UserInfoSessionDateStore>());
  return *store;
}

}  // namespace

std::shared_ptr<SessionDateStore> SessionDateStore::shared() {
  registerReset();
  {
    Installed& holder = installed();
    MutexLock lock(holder.mu);
    if (holder.store) return holder.store;
  }
  return userInfoSessionDateStore();
}

void SessionDateStore::setShared(std::shared_ptr<SessionDateStore> store) {
  registerReset();
  Installed& holder = installed();
  MutexLock lock(holder.mu);
  holder.store = std::move(store);
}

}  // namespace lum
