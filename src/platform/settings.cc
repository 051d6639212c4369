/*
 * Holds read-only settings as a JSON object read through JSON pointers, with typed getters that
 * fall back when a value is missing or has the wrong type. A process-wide instance is loaded
 * lazily from the file named by LUM_SETTINGS and can be replaced with install. A registry of reset
 * hooks lets singletons elsewhere drop their cached state together.
 */
#include "lum/platform/settings.h"

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "lum/platform/log.h"

namespace lum {
namespace {

// These statics are heap-allocated and never destroyed, so they stay usable from code that runs
// during exit.
std::mutex& sharedMutex() {
  static auto* mu = new std::mutex;
  return *mu;
}

std::shared_ptr<const Settings>& sharedSettings() {
  static auto* s = new std::shared_ptr<const Settings>;
  return *s;
}

std::vector<std::function<void()>>& resetHooks() {
  static auto* hooks = new std::vector<std::function<void()>>;
  return *hooks;
}

std::mutex& resetMutex() {
  static auto* mu = new std::mutex;
  return *mu;
}

}  // namespace

// A root that is not an object is replaced by an empty one, so every lookup works on an object.
Settings::Settings(Json root, std::string sourcePath)
    : root_(root.is_object() ? std::move(root) : Json::object()), sourcePath_(std::move(sourcePath)) {}

// Reports an unreadable file, invalid JSON, a non-object top level and a non-string
// "dataDirectory" as distinct error codes; other members are not checked here.
std::optional<Settings> Settings::load(const std::string& path, Error* error) {
  auto fail = [&](int64_t code, const std::string& problem) -> std::optional<Settings> {
    if (error) *error = Error::make(kSettingsErrorDomain, code, "settings file " + path + ": " + problem);
    return std::nullopt;
  };
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(kSettingsUnreadable, "cannot be read");
  std::ostringstream text;
  text << in.rdbuf();
  std::string reason;
  auto root = parseJson(text.str(), &reason);
  if (!root) return fail(kSettingsNotJson, "not valid JSON (" + reason + ")");
  if (!root->is_object()) return fail(kSettingsWrongShape, "the top level must be a JSON object");
  if (const Json* dir = jsonMember(*root, "dataDirectory"); dir && !dir->is_string())
    return fail(kSettingsWrongShape, "\"dataDirectory\" must be a string");
  return Settings(std::move(*root), path);
}

// Loads on the first call or after a null install. A missing variable or a failed load, which is
// logged, gives empty settings that are kept, so the file is not retried.
std::shared_ptr<const Settings> Settings::shared() {
  std::lock_guard<std::mutex> lock(sharedMutex());
  auto& s = sharedSettings();
  if (!s) {
    const char* path = std::getenv("LUM_SETTINGS");
    if (path && *path) {
      Error error;
      if (auto loaded = load(path, &error)) {
        s = std::make_shared<const Settings>(std::move(*loaded));
      } else {
        Log::line(error.localizedDescription());
      }
    }
    if (!s) s = std::make_shared<const Settings>();
  }
  return s;
}

// Takes effect for later shared() calls, while callers already holding the old pointer keep it;
// installing null makes the next shared() load again.
void Settings::install(std::shared_ptr<const Settings> settings) {
  std::lock_guard<std::mutex> lock(sharedMutex());
  sharedSettings() = std::move(settings);
}

// An empty pointer means the whole root; a malformed pointer, such as one without a leading slash,
// returns null rather than throwing.
const Json* Settings::find(std::string_view pointer) const {
  if (pointer.empty()) return &root_;
  try {
    Json::json_pointer p{std::string(pointer)};
    if (!root_.contains(p)) return nullptr;
    return &root_.at(p);
  } catch (const Json::exception&) {
    return nullptr;
  }
}

std::string Settings::string(std::string_view pointer, std::string fallback) const {
  const Json* v = find(pointer);
  return v && v->is_string() ? v->get<std::string>() : fallback;
}

// Conversion is left to jsonIntValue, and whatever it declines yields the fallback.
int64_t Settings::integer(std::string_view pointer, int64_t fallback) const {
  const Json* v = find(pointer);
  if (!v) return fallback;
  return jsonIntValue(*v).value_or(fallback);
}

double Settings::number(std::string_view pointer, double fallback) const {
  const Json* v = find(pointer);
  return v && v->is_number() ? v->get<double>() : fallback;
}

bool Settings::boolean(std::string_view pointer, bool fallback) const {
  const Json* v = find(pointer);
  return v && v->is_boolean() ? v->get<bool>() : fallback;
}

// Without a configured folder, uses $HOME/.local/share/lumfoundation, with /tmp as the home when
// HOME is unset or empty.
std::string Settings::dataDirectory() const {
  std::string dir = string("/dataDirectory");
  if (!dir.empty()) return dir;
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : "/tmp") + "/.local/share/lumfoundation";
}

void registerSingletonReset(std::function<void()> reset) {
  std::lock_guard<std::mutex> lock(resetMutex());
  resetHooks().push_back(std::move(reset));
}

// Hooks are copied and run outside the lock, so a hook may register another hook without deadlock;
// the new one runs only on the next reset.
void resetSingletons() {
  std::vector<std::function<void()>> hooks;
  {
    std::lock_guard<std::mutex> lock(resetMutex());
    hooks = resetHooks();
  }
  for (auto& h : hooks) h();
}

}  // namespace lum
