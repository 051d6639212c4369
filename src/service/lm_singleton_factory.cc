/*
 * Hands out an object per fixed slot. An object injected into a factory comes first; otherwise the
 * process-wide maker registered for that slot builds one. Singleton reset empties both the makers
 * and the default factory's injections.
 */
#include "lum/service/lm_singleton_factory.h"

#include "lum/platform/settings.h"

namespace lum {

namespace {

struct Makers {
  Mutex mu;
  LMSingletonFactory::DefaultMaker makers[LMSingletonFactory::kSlotCount] LUM_GUARDED_BY(mu);
};

Makers& makers() {
  static auto* m = [] {
    auto* created = new Makers;
    // startLumFoundation() registers the defaults again after a reset.
    registerSingletonReset([created] {
      LMSingletonFactory::DefaultMaker previous[LMSingletonFactory::kSlotCount];  // released outside the lock
      MutexLock lock(created->mu);
      for (int i = 0; i < LMSingletonFactory::kSlotCount; ++i) previous[i] = std::move(created->makers[i]);
    });
    return created;
  }();
  return *m;
}

}  // namespace

LMSingletonFactory& LMSingletonFactory::defaultFactory() {
  static auto* factory = [] {
    auto* f = new LMSingletonFactory;
    registerSingletonReset([f] { f->clearInjected(); });
    return f;
  }();
  return *factory;
}

void LMSingletonFactory::registerDefault(Slot slot, DefaultMaker maker) {
  auto& m = makers();
  MutexLock lock(m.mu);
  m.makers[static_cast<int>(slot)] = std::move(maker);
}

// The maker is copied under its lock and called with no lock held. Its result is not stored, so
// each read of an uninjected slot calls the maker again. A slot with no maker yields an empty
// object.
LMFactoryObject LMSingletonFactory::object(Slot slot) const {
  const int index = static_cast<int>(slot);
  {
    MutexLock lock(mu_);
    if (injected_[index]) return injected_[index];
  }
  DefaultMaker maker;
  {
    auto& m = makers();
    MutexLock lock(m.mu);
    maker = m.makers[index];
  }
  return maker ? maker() : LMFactoryObject();
}

void LMSingletonFactory::setObject(Slot slot, LMFactoryObject object) {
  // `previous` outlives the lock, so the replaced object is destroyed after the mutex is released;
  // clearInjected does the same for all slots.
  LMFactoryObject previous;  // released outside the lock
  MutexLock lock(mu_);
  previous = std::move(injected_[static_cast<int>(slot)]);
  injected_[static_cast<int>(slot)] = std::move(object);
}

void LMSingletonFactory::clearInjected() {
  LMFactoryObject previous[kSlotCount];
  MutexLock lock(mu_);
  for (int i = 0; i < kSlotCount; ++i) previous[i] = std::move(injected_[i]);
}

}  // namespace lum
