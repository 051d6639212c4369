/*
 * Keeps service, account and secret items in one sealed file that is loaded on first use and
 * rewritten whole on every change. The plaintext is the magic "LUMC", a version byte and a
 * tagged-codec array of dictionaries, and buffers that held it are zeroed before release. Every
 * public method takes mu_ and calls loadLocked first. Changes are built on a copy of items_ and
 * committed only after the sealed write succeeds, so a failed write leaves memory matching the
 * file.
 */
#include "lum/platform/keychain.h"

#include <sodium.h>

#include <algorithm>

#include "lum/platform/lazy_shared.h"
#include "lum/platform/log.h"
#include "lum/platform/property_value.h"
#include "lum/platform/sealed_file.h"
#include "lum/platform/settings.h"
#include "platform/tagged_codec.h"

namespace lum {
namespace {

constexpr std::string_view kMagic = "LUMC";
constexpr char kVersion = 1;

// Wipes a buffer that held secrets before it is freed.
struct WipedString {
  std::string bytes;
  ~WipedString() {
    if (!bytes.empty()) sodium_memzero(bytes.data(), bytes.size());
  }
};

// Created on first use with its file in the settings data directory; the holder is never deleted,
// so it outlives static destruction.
LazyShared<Keychain>& sharedKeychain() {
  static auto* shared = new LazyShared<Keychain>([] {
    std::string dir = Settings::shared()->dataDirectory();
    return std::make_shared<Keychain>(dir + "/keychain.sealed", dir);
  });
  return *shared;
}

void setError(Error* error, int64_t code, const std::string& description) {
  if (error) *error = Error::make(kKeychainErrorDomain, code, description);
}

}  // namespace

std::shared_ptr<Keychain> Keychain::shared() { return sharedKeychain().get(); }

void Keychain::setShared(std::shared_ptr<Keychain> keychain) { sharedKeychain().set(std::move(keychain)); }

Keychain::Keychain(std::string path, std::string dataDirectory)
    : path_(std::move(path)), dataDirectory_(std::move(dataDirectory)) {}

// Runs at most once per instance, even when the read fails, so a missing or refused file gives an
// empty keychain for the life of the instance; the caller holds mu_.
void Keychain::loadLocked() {
  if (loaded_) return;
  loaded_ = true;
  std::optional<std::string> sealed = SealedFile::read(path_, dataDirectory_);
  if (!sealed) return;  // missing or refused; SealedFile logged why
  WipedString plain{std::move(*sealed)};
  std::string reason = "not a key store";
  std::optional<PropertyValue> root;
  // The text must be longer than the magic so that a version byte follows it; the codec decodes
  // everything after that byte.
  if (plain.bytes.size() > kMagic.size() && plain.bytes.compare(0, kMagic.size(), kMagic) == 0 &&
      plain.bytes[kMagic.size()] == kVersion) {
    root = codec::decodePropertyValue(std::string_view(plain.bytes).substr(kMagic.size() + 1), &reason);
  }
  if (!root || !root->isArray()) {
    Log::line("keychain: ", path_, " holds no readable items (", reason, ")");
    return;
  }
  // Entries that lack a string service, a string account or a bytes secret are dropped silently;
  // duplicate pairs are kept, and lookups return the first one.
  for (const PropertyValue& entry : root->array()) {
    const PropertyValue* service = entry.find("service");
    const PropertyValue* account = entry.find("account");
    const PropertyValue* secret = entry.find("secret");
    if (service && service->string() && account && account->string() && secret && secret->bytes()) {
      items_.push_back(Item{*service->string(), *account->string(), *secret->bytes()});
    }
  }
}

// Takes the complete new item list; on success it replaces items_, and on failure items_ is
// untouched and error gets kKeychainWriteFailed.
bool Keychain::saveLocked(std::vector<Item> items, Error* error) {
  PropertyValue::Array entries;
  entries.reserve(items.size());
  for (const Item& item : items) {
    PropertyValue::Dictionary entry;
    entry.emplace("service", item.service);
    entry.emplace("account", item.account);
    entry.emplace("secret", PropertyValue::data(item.secret));
    entries.emplace_back(std::move(entry));
  }
  WipedString plain{std::string(kMagic)};
  plain.bytes.push_back(kVersion);
  codec::encode(PropertyValue(std::move(entries)), plain.bytes);
  Error failure;
  if (!SealedFile::write(path_, plain.bytes, dataDirectory_, &failure)) {
    Log::line("keychain: write of ", path_, " failed: ", describe(failure));
    setError(error, kKeychainWriteFailed, failure.localizedDescription());
    return false;
  }
  items_ = std::move(items);
  return true;
}

std::optional<std::string> Keychain::passwordForService(std::string_view service, std::string_view account) {
  MutexLock lock(mu_);
  loadLocked();
  for (const Item& item : items_) {
    if (item.service == service && item.account == account) return item.secret;
  }
  return std::nullopt;
}

bool Keychain::setPassword(std::string_view password, std::string_view forService, std::string_view account,
                           Error* error) {
  // An empty service or account is refused before the store is loaded.
  if (forService.empty() || account.empty()) {
    setError(error, kKeychainBadArguments, "an item needs a service and an account");
    return false;
  }
  MutexLock lock(mu_);
  loadLocked();
  std::vector<Item> items = items_;
  auto it = std::find_if(items.begin(), items.end(),
                         [&](const Item& item) { return item.service == forService && item.account == account; });
  // An existing service and account pair gets its secret replaced in place and keeps its position;
  // otherwise the item is appended.
  if (it != items.end()) {
    it->secret = std::string(password);
  } else {
    items.push_back(Item{std::string(forService), std::string(account), std::string(password)});
  }
  return saveLocked(std::move(items), error);
}

bool Keychain::deletePasswordForService(std::string_view service, std::string_view account, Error* error) {
  MutexLock lock(mu_);
  loadLocked();
  std::vector<Item> items = items_;
  auto it = std::find_if(items.begin(), items.end(),
                         [&](const Item& item) { return item.service == service && item.account == account; });
  // Deleting an absent item reports kKeychainItemNotFound and writes nothing.
  if (it == items.end()) {
    setError(error, kKeychainItemNotFound, "no such item");
    return false;
  }
  items.erase(it);
  return saveLocked(std::move(items), error);
}

std::vector<KeychainAccount> Keychain::accountsForService(std::string_view service) {
  MutexLock lock(mu_);
  loadLocked();
  std::vector<KeychainAccount> out;
  for (const Item& item : items_) {
    if (item.service == service) out.push_back(KeychainAccount{item.service, item.account});
  }
  return out;
}

}  // namespace lum
