// Makes screens by class name, in place of the platform's look-up of a class
// by its name at run time. The host registers its own screens
// ("LumStudyRoom.ProfileViewController"); the library's screens
// (screen_names.h) start as placeholder entries that each owning module
// replaces with its real maker. make() answers empty for a name nobody
// registered, and the operation that asked answers false.
//
// Threads: every member may be called from any thread; a maker is called
// without the registry's lock held, on the caller's thread (screens are
// made on the main thread). Persists nothing. resetSingletons() forgets
// every registration and puts the placeholders back.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "lum/platform/json.h"
#include "lum/platform/mutex.h"
#include "lum/ui/screen.h"

namespace lum {

class ScreenRegistry {
 public:
  // Makes the screen from its arguments (an object); may answer empty.
  using Maker = std::function<std::shared_ptr<Screen>(const Json& arguments)>;

  static ScreenRegistry& shared();

  ScreenRegistry();  // with the placeholders
  ScreenRegistry(const ScreenRegistry&) = delete;
  ScreenRegistry& operator=(const ScreenRegistry&) = delete;

  // Registers or replaces the maker of `className`; a null maker removes it.
  void registerScreen(const std::string& className, Maker maker);
  void unregisterScreen(const std::string& className);
  bool contains(const std::string& className) const;
  // True while `className` is still served by its placeholder.
  bool isPlaceholder(const std::string& className) const;
  // A new screen of `className` made with `arguments` (a non-object is
  // taken as an empty object), or empty when the class is absent.
  std::shared_ptr<Screen> make(const std::string& className, const Json& arguments = Json::object()) const;
  std::vector<std::string> classNames() const;

  // Forgets every registration and registers the placeholders again.
  void reset();

 private:
  struct Entry {
    Maker maker;
    bool placeholder = false;
  };
  mutable Mutex mu_;
  std::map<std::string, Entry> entries_ LUM_GUARDED_BY(mu_);
};

}  // namespace lum
