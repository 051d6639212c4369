#include "lum/plan/session_date_store.h"

#include <mutex>

#include "lum/platform/mutex.h"
#include "lum/platform/settings.h"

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

// The user info store's session date entry. The store is linked in by the
// account subsystem; until then there is no default.
std::shared_ptr<SessionDateStore> userInfoSessionDateStore() { return nullptr; }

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
