/*
 * Keeps one Application object, created on first use, and registers a reset hook that clears its
 * indicator flag and both counters.
 */
#include "lum/platform/application.h"

#include "lum/platform/settings.h"

namespace lum {

Application& Application::shared() {
  static auto* app = [] {
    auto* created = new Application;
    registerSingletonReset([created] { created->reset(); });
    return created;
  }();
  return *app;
}

void Application::reset() {
  indicatorVisible_ = false;
  imageDownloads_ = 0;
  sessionRequests_ = 0;
}

}  // namespace lum
