/*
 * Builds and reads check-in token headers of the form "i:<app id>:<Base64 IV>:<cipher>". The
 * session token is encrypted with a key taken from settings, or with the MD5 hex of the app id
 * when the setting is empty. The time-zone header carries only the app id and IV, and the location
 * itself is encrypted separately with the same key. parseHeader accepts both shapes, and decrypt
 * needs the cipher field.
 */
#include "lum/punch/lm_punch_token.h"

#include "lum/account/security_token.h"
#include "lum/api/lum_app_family.h"
#include "lum/platform/app_info.h"
#include "lum/platform/encoding.h"
#include "lum/platform/settings.h"
#include "lum/store/lm_user_info_store.h"

namespace lum {
namespace {

// An empty IV means a new one is generated, so each header gets its own vector unless the caller
// supplies one.
std::string freshOr(std::string_view iv) { return iv.empty() ? SecurityToken::generateIv() : std::string(iv); }

}  // namespace

std::string LMPunchToken::appId() { return removingInhouse(AppBundle::main().bundleIdentifier); }

std::string LMPunchToken::keyString(std::string_view appId) {
  std::string configured = Settings::shared()->string(kPunchTokenKeySetting);
  return configured.empty() ? md5Hex(appId) : configured;
}

std::optional<std::string> LMPunchToken::checkinTokenHeader() {
  std::optional<LMSessionDate> cached = LMUserInfoStore::cachedSessionDate();
  // With no cached session date or an empty token, no header is produced.
  if (!cached || !cached->token || cached->token->empty()) return std::nullopt;
  return checkinTokenHeader(*cached->token, {});
}

std::optional<std::string> LMPunchToken::checkinTokenHeader(std::string_view token, std::string_view iv) {
  if (token.empty()) return std::nullopt;
  const std::string vector = freshOr(iv);
  const std::string id = appId();
  std::optional<std::string> cipher = SecurityToken::encrypt(token, keyString(id), vector);
  if (!cipher) return std::nullopt;
  // The IV is sent Base64-encoded next to the cipher, so the receiver can decrypt with the same
  // key.
  return "i:" + id + ":" + base64Encode(vector) + ":" + *cipher;
}

std::string LMPunchToken::encryptedTimeZoneHeaderWithIv(std::string_view iv) {
  return "i:" + appId() + ":" + base64Encode(freshOr(iv));
}

std::optional<std::string> LMPunchToken::encryptTimeZone(std::string_view location, std::string_view iv) {
  // The IV must be exactly kIvLength bytes; there is no fallback to a fresh one here.
  if (iv.size() != SecurityToken::kIvLength) return std::nullopt;
  return SecurityToken::encrypt(location, keyString(appId()), iv);
}

std::optional<LMPunchTokenParts> LMPunchToken::parseHeader(std::string_view header) {
  if (!header.starts_with("i:")) return std::nullopt;
  header.remove_prefix(2);
  // The app id may not hold ":" (bundle identifiers never do); the vector
  // and the cipher are Base64, which never does either.
  const size_t first = header.find(':');
  // An empty app id or a header with no second field is rejected.
  if (first == std::string_view::npos || first == 0) return std::nullopt;
  LMPunchTokenParts parts;
  parts.appId = std::string(header.substr(0, first));
  std::string_view rest = header.substr(first + 1);
  const size_t second = rest.find(':');
  std::string_view vectorText = rest.substr(0, second);
  // The encoded length is checked before decoding, so text of the wrong size is never decoded.
  if (vectorText.size() != SecurityToken::kIvBase64Length) return std::nullopt;
  std::optional<std::string> iv = base64Decode(vectorText);
  if (!iv || iv->size() != SecurityToken::kIvLength) return std::nullopt;
  parts.iv = std::move(*iv);
  if (second != std::string_view::npos) {
    std::string_view cipher = rest.substr(second + 1);
    // A present cipher field must be non-empty and hold no further colon; with no third field,
    // cipher stays empty as in the time-zone header.
    if (cipher.empty() || cipher.find(':') != std::string_view::npos) return std::nullopt;
    parts.cipher = std::string(cipher);
  }
  return parts;
}

std::optional<std::string> LMPunchToken::decrypt(const LMPunchTokenParts& parts) {
  if (!parts.cipher) return std::nullopt;
  // The key comes from the app id in the header, not from this app's own id.
  return SecurityToken::decrypt(*parts.cipher, keyString(parts.appId), parts.iv);
}

}  // namespace lum
