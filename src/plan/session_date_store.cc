/*
 * Decides which SessionDateStore the program uses. By default that is a store that reads and
 * writes the session date through LMUserInfoStore; a store passed to setShared takes its place.
 * shared() and setShared() both go through one LazyShared holder, which is given the default's
 * factory.
 */
#include "lum/plan/session_date_store.h"

#include "lum/platform/lazy_shared.h"
#include "lum/platform/mutex.h"
#include "lum/platform/settings.h"
#include "lum/store/lm_user_info_store.h"

namespace lum {
namespace {

// The current account's "kSessionDate" entry in the user info store.
class UserInfoSessionDateStore final : public SessionDateStore {
 public:
  std::optional<std::string> getSessionDate() const override { return LMUserInfoStore::getSessionDate(); }
  bool setSessionDate(const std::string& sessionDate) override { return LMUserInfoStore::setSessionDate(sessionDate); }
};

std::shared_ptr<SessionDateStore> userInfoSessionDateStore() {
  // The holder is reached through a pointer that is never freed, so the default store outlives
  // static destruction. Every call returns a copy of the same shared_ptr.
  static auto* store = new std::shared_ptr<SessionDateStore>(std::make_shared<UserInfoSessionDateStore>());
  return *store;
}

// The installed store, else the user info store's.
LazyShared<SessionDateStore>& sharedStore() {
  static auto* shared = new LazyShared<SessionDateStore>(userInfoSessionDateStore);
  return *shared;
}

}  // namespace

std::shared_ptr<SessionDateStore> SessionDateStore::shared() { return sharedStore().get(); }

void SessionDateStore::setShared(std::shared_ptr<SessionDateStore> store) { sharedStore().set(std::move(store)); }

}  // namespace lum
