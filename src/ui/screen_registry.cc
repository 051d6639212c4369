/*
 * Keeps a process-wide, mutex-guarded map from screen class names to maker functions that build
 * screens from JSON arguments. reset() fills it with placeholder makers for the library screen
 * names and drops anything registered since. registerScreen adds or overrides entries, and make
 * copies a maker under the lock and calls it outside the lock.
 */
#include "lum/ui/screen_registry.h"

#include "lum/platform/settings.h"
#include "lum/ui/screen_names.h"

namespace lum {

namespace screens {

const std::vector<const char*>& libraryScreenClassNames() {
  // A fixed list that is allocated once and never freed.
  static const auto* names = new std::vector<const char*>{
      kBadgeAward, kBadgeWall, kWebPage, kReactNativePage, kApplet,
      kCoinPurchase, kFamilyApps,
  };
  return *names;
}

}  // namespace screens

ScreenRegistry& ScreenRegistry::shared() {
  static auto* registry = [] {
    auto* r = new ScreenRegistry;
    // A singleton reset puts the registry back to placeholders only.
    registerSingletonReset([r] { r->reset(); });
    return r;
  }();
  return *registry;
}

ScreenRegistry::ScreenRegistry() { reset(); }

void ScreenRegistry::reset() {
  // The map is built without the lock and swapped in under it; the old entries end up in this
  // local, which is destroyed after the lock is released.
  std::map<std::string, Entry> entries;
  for (const char* name : screens::libraryScreenClassNames()) {
    const std::string className = name;
    // The class name is captured by value, so each placeholder screen carries its own name; true
    // marks the entry as a placeholder.
    entries[className] = Entry{[className](const Json& arguments) -> std::shared_ptr<Screen> {
                                 return std::make_shared<PlaceholderScreen>(className, arguments);
                               },
                               true};
  }
  MutexLock lock(mu_);
  entries_.swap(entries);
}

void ScreenRegistry::registerScreen(const std::string& className, Maker maker) {
  // An empty maker unregisters the name. Registering a library name replaces its placeholder, and
  // the entry then reports false from isPlaceholder().
  if (!maker) return unregisterScreen(className);
  MutexLock lock(mu_);
  entries_[className] = Entry{std::move(maker), false};
}

void ScreenRegistry::unregisterScreen(const std::string& className) {
  Entry removed;  // released outside the lock
  MutexLock lock(mu_);
  auto it = entries_.find(className);
  // Unknown names are a no-op.
  if (it == entries_.end()) return;
  removed = std::move(it->second);
  entries_.erase(it);
}

bool ScreenRegistry::contains(const std::string& className) const {
  MutexLock lock(mu_);
  return entries_.count(className) != 0;
}

bool ScreenRegistry::isPlaceholder(const std::string& className) const {
  MutexLock lock(mu_);
  auto it = entries_.find(className);
  return it != entries_.end() && it->second.placeholder;
}

std::shared_ptr<Screen> ScreenRegistry::make(const std::string& className, const Json& arguments) const {
  Maker maker;
  {
    MutexLock lock(mu_);
    auto it = entries_.find(className);
    // Unknown names yield null.
    if (it == entries_.end()) return nullptr;
    maker = it->second.maker;
  }
  // The maker runs with no lock held, so it may call back into the registry. Non-object arguments
  // are passed as an empty object.
  return maker(arguments.is_object() ? arguments : Json::object());
}

std::vector<std::string> ScreenRegistry::classNames() const {
  MutexLock lock(mu_);
  std::vector<std::string> names;
  // std::map order, so the names come out sorted.
  for (const auto& [name, entry] : entries_) names.push_back(name);
  return names;
}

}  // namespace lum
