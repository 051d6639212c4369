#include "lum/platform/user_defaults.h"

#include <sodium.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "lum/platform/clock.h"
#include "lum/platform/lazy_shared.h"
#include "lum/platform/log.h"
#include "lum/platform/sealed_file.h"
#include "lum/platform/settings.h"
#include "platform/tagged_codec.h"

namespace lum {
namespace {

constexpr std::string_view kMagic = "LUMD";
constexpr char kVersion = 1;
constexpr size_t kChecksumSize = 16;

std::string checksum(std::string_view bytes) {
  unsigned char out[kChecksumSize];
  crypto_generichash(out, sizeof out, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), nullptr,
                     0);
  return std::string(reinterpret_cast<const char*>(out), sizeof out);
}

std::string encodeFile(const PropertyValue& values) {
  std::string out(kMagic);
  out.push_back(kVersion);
  codec::encode(values, out);
  out += checksum(out);
  return out;
}

std::optional<PropertyValue> decodeFile(std::string_view bytes, std::string& reason) {
  if (bytes.size() < kMagic.size() + 1 + kChecksumSize || bytes.substr(0, kMagic.size()) != kMagic) {
    reason = "not a defaults file";
    return std::nullopt;
  }
  if (bytes[kMagic.size()] != kVersion) {
    reason = "unknown format version";
    return std::nullopt;
  }
  std::string_view signedPart = bytes.substr(0, bytes.size() - kChecksumSize);
  if (checksum(signedPart) != bytes.substr(signedPart.size())) {
    reason = "checksum mismatch (truncated or damaged)";
    return std::nullopt;
  }
  std::optional<PropertyValue> values = codec::decodePropertyValue(signedPart.substr(kMagic.size() + 1), &reason);
  if (values && !values->isDictionary()) {
    reason = "top level is not a dictionary";
    return std::nullopt;
  }
  return values;
}

LazyShared<UserDefaults>& standardDefaults() {
  static auto* shared = new LazyShared<UserDefaults>([] {
    return std::make_shared<UserDefaults>(Settings::shared()->dataDirectory() + "/defaults/standard.defaults");
  });
  return *shared;
}

}  // namespace

std::shared_ptr<UserDefaults> UserDefaults::standardUserDefaults() { return standardDefaults().get(); }

void UserDefaults::setStandardUserDefaults(std::shared_ptr<UserDefaults> defaults) {
  standardDefaults().set(std::move(defaults));
}

UserDefaults::UserDefaults(std::string path) : path_(std::move(path)) {
  if (sodium_init() < 0) Log::line("defaults: the crypto library could not be initialised");
  load();
}

void UserDefaults::load() {
  std::ifstream in(path_, std::ios::binary);
  if (!in) {
    if (errno != ENOENT) Log::line("defaults: cannot read ", path_, ": ", std::strerror(errno), "; starting empty");
    return;
  }
  std::ostringstream buffer;
  buffer << in.rdbuf();
  std::string reason;
  std::optional<PropertyValue> values = decodeFile(buffer.str(), reason);
  if (values) {
    MutexLock lock(mu_);
    values_ = std::move(*values);
    return;
  }
  auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(
                    Clock::shared()->wallNow().time_since_epoch()).count();
  std::string aside = path_ + ".corrupt-" + std::to_string(millis);
  std::error_code ec;
  std::filesystem::rename(path_, aside, ec);
  if (ec) {
    Log::line("defaults: ", path_, " is unreadable (", reason, ") and could not be moved aside: ", ec.message(),
              "; starting empty");
  } else {
    Log::line("defaults: ", path_, " is unreadable (", reason, "); moved to ", aside, "; starting empty");
  }
}

std::optional<PropertyValue> UserDefaults::objectForKey(std::string_view key) const {
  MutexLock lock(mu_);
  const PropertyValue* value = values_.find(key);
  if (!value) return std::nullopt;
  return *value;
}

PropertyValue UserDefaults::dictionaryRepresentation() const {
  MutexLock lock(mu_);
  return values_;
}

bool UserDefaults::setObject(PropertyValue object, std::string forKey) {
  uint64_t generation = 0;
  PropertyValue snapshot;
  {
    MutexLock lock(mu_);
    values_.set(std::move(forKey), std::move(object));
    generation = ++generation_;
    snapshot = values_;
  }
  return persist(generation, snapshot, nullptr);
}

bool UserDefaults::removeObjectForKey(std::string_view key) {
  uint64_t generation = 0;
  PropertyValue snapshot;
  {
    MutexLock lock(mu_);
    values_.erase(key);
    generation = ++generation_;
    snapshot = values_;
  }
  return persist(generation, snapshot, nullptr);
}

bool UserDefaults::synchronize(Error* error) {
  uint64_t generation = 0;
  PropertyValue snapshot;
  {
    MutexLock lock(mu_);
    generation = generation_;
    snapshot = values_;
  }
  return persist(generation, snapshot, error);
}

bool UserDefaults::persist(uint64_t generation, const PropertyValue& snapshot, Error* error) {
  MutexLock lock(writeMu_);
  // A write of this state or a later one has already succeeded.
  if (generation <= writtenGeneration_) return true;
  std::string parent = std::filesystem::path(path_).parent_path().string();
  Error failure;
  bool ok = (parent.empty() || ensurePrivateDirectory(parent, &failure)) &&
            writeFileAtomically(path_, encodeFile(snapshot), 0600, &failure);
  if (!ok) {
    Log::line("defaults: write of ", path_, " failed: ", describe(failure));
    if (error) *error = Error(kUserDefaultsErrorDomain, kUserDefaultsWriteFailed, failure.userInfo);
    return false;
  }
  writtenGeneration_ = generation;
  return true;
}

}  // namespace lum
