// The service locator: five replaceable process-wide collaborators (the API
// client, the global display helper, the memory object, the URL helper and
// the controller dispatcher). Each getter returns the object the host
// injected, else the library's default instance for that slot; storing an
// empty object brings the default back.
//
// Slots are typed by their readers: an object is stored with the type it was
// set as (setApiClient<LumAPIClient>(client)) and read back only as that type;
// reading as another type gives nullptr rather than a wrong object. The
// defaults are makers installed with registerDefault() by
// registerFactoryDefaults() (lum_startup.h), which startLumFoundation() calls:
// the API client's sharedClient() and LMMemory::shared(). A slot with neither
// an injected object nor a registered maker reads as nullptr, which is what
// every slot reads before the library is started.
//
// One instance per process (defaultFactory()). Callable from any thread; a
// default maker is called without any lock of the factory held. Persists
// nothing. resetSingletons() clears the injected objects and the registered
// makers (the next startLumFoundation() registers the makers again).
#pragma once

#include <functional>
#include <memory>
#include <type_traits>
#include <typeindex>
#include <typeinfo>

#include "lum/platform/mutex.h"
#include "lum/service/lm_memory.h"

namespace lum {

// A strong reference that remembers the type it was made with.
class LMFactoryObject {
 public:
  LMFactoryObject() = default;

  template <typename T>
  static LMFactoryObject of(std::shared_ptr<T> object) {
    LMFactoryObject result;
    if (object) {
      result.type_ = std::type_index(typeid(T));
      result.object_ = std::move(object);
    }
    return result;
  }

  // The object when it was stored as exactly T, else nullptr.
  template <typename T>
  std::shared_ptr<T> as() const {
    if (!object_ || type_ != std::type_index(typeid(T))) return nullptr;
    return std::static_pointer_cast<T>(object_);
  }

  explicit operator bool() const { return static_cast<bool>(object_); }
  const std::shared_ptr<void>& object() const { return object_; }
  std::type_index type() const { return type_; }

 private:
  std::shared_ptr<void> object_;
  std::type_index type_ = std::type_index(typeid(void));
};

class LMSingletonFactory {
 public:
  enum class Slot { ApiClient = 0, Global, Memory, UrlHelper, Dispatcher };
  static constexpr int kSlotCount = 5;
  using DefaultMaker = std::function<LMFactoryObject()>;

  static LMSingletonFactory& defaultFactory();
  // Installs the maker of `slot`'s default instance (replacing an earlier one).
  static void registerDefault(Slot slot, DefaultMaker maker);

  LMSingletonFactory(const LMSingletonFactory&) = delete;
  LMSingletonFactory& operator=(const LMSingletonFactory&) = delete;

  // The injected object of `slot`, else its default, else empty.
  LMFactoryObject object(Slot slot) const;
  // Stores `object`; an empty one restores the default.
  void setObject(Slot slot, LMFactoryObject object);

  template <typename T>
  std::shared_ptr<T> apiClient() const { return object(Slot::ApiClient).as<T>(); }
  template <typename T>
  void setApiClient(std::type_identity_t<std::shared_ptr<T>> apiClient) {
    setObject(Slot::ApiClient, LMFactoryObject::of<T>(std::move(apiClient)));
  }

  template <typename T>
  std::shared_ptr<T> LMGlobal() const { return object(Slot::Global).as<T>(); }
  template <typename T>
  void setLMGlobal(std::type_identity_t<std::shared_ptr<T>> global) {
    setObject(Slot::Global, LMFactoryObject::of<T>(std::move(global)));
  }

  std::shared_ptr<LMMemory> memory() const { return object(Slot::Memory).as<LMMemory>(); }
  void setMemory(std::shared_ptr<LMMemory> memory) {
    setObject(Slot::Memory, LMFactoryObject::of<LMMemory>(std::move(memory)));
  }

  template <typename T>
  std::shared_ptr<T> urlHelper() const { return object(Slot::UrlHelper).as<T>(); }
  template <typename T>
  void setUrlHelper(std::type_identity_t<std::shared_ptr<T>> urlHelper) {
    setObject(Slot::UrlHelper, LMFactoryObject::of<T>(std::move(urlHelper)));
  }

  template <typename T>
  std::shared_ptr<T> dispatcher() const { return object(Slot::Dispatcher).as<T>(); }
  template <typename T>
  void setDispatcher(std::type_identity_t<std::shared_ptr<T>> dispatcher) {
    setObject(Slot::Dispatcher, LMFactoryObject::of<T>(std::move(dispatcher)));
  }

 private:
  LMSingletonFactory() = default;
  void clearInjected();

  mutable Mutex mu_;
  LMFactoryObject injected_[kSlotCount] LUM_GUARDED_BY(mu_);
};

}  // namespace lum
