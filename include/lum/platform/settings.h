// The configuration of the library: one JSON settings file holds every value
// the library leaves to the integrator (hosts, bundle identifier, versions,
// device facts, per-app keys, the data directory). See
// docs/settings.example.json for every key.
//
// The shared settings are loaded on first use from the file named by the
// LUM_SETTINGS environment variable (or empty when it is unset), unless the
// host installed settings first with Settings::install(). Singletons read the
// shared settings when they are created; tests install their own settings
// and call resetSingletons() between cases.
//
// Thread safety: a Settings value is immutable after load; shared() and
// install() may be called from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "lum/platform/error.h"
#include "lum/platform/json.h"

namespace lum {

// Errors of loading a settings file.
inline constexpr const char* kSettingsErrorDomain = "com.lumio.error.settings";
enum SettingsErrorCode : int64_t {
  kSettingsUnreadable = 1,  // the file cannot be read
  kSettingsNotJson = 2,     // the text is not JSON
  kSettingsWrongShape = 3,  // the top level is not an object, or a key has the wrong kind
};

class Settings {
 public:
  Settings() = default;
  explicit Settings(Json root, std::string sourcePath = {});

  // Reads and checks a settings file. The error names the file and the problem.
  static std::optional<Settings> load(const std::string& path, Error* error = nullptr);

  static std::shared_ptr<const Settings> shared();
  static void install(std::shared_ptr<const Settings> settings);

  // Look-ups by JSON pointer ("/service/apiHost"). A missing key or a value
  // of another kind gives the fallback.
  const Json* find(std::string_view pointer) const;
  std::string string(std::string_view pointer, std::string fallback = {}) const;
  int64_t integer(std::string_view pointer, int64_t fallback = 0) const;
  double number(std::string_view pointer, double fallback = 0) const;
  bool boolean(std::string_view pointer, bool fallback = false) const;

  // The folder for everything the library persists; created on demand with
  // mode 0700. Defaults to $HOME/.local/share/lumfoundation.
  std::string dataDirectory() const;

  const Json& root() const { return root_; }
  const std::string& sourcePath() const { return sourcePath_; }

 private:
  Json root_ = Json::object();
  std::string sourcePath_;
};

// Process-wide singletons register a reset hook here; tests call
// resetSingletons() to start the next case from fresh objects.
void registerSingletonReset(std::function<void()> reset);
void resetSingletons();

}  // namespace lum
