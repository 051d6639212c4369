// The "X-API-TOKEN" header of check-in requests and of the time-zone
// requests, and the encrypted location string those carry.
//
//   check-in token   "i:<app id>:<Base64 of the vector>:<encrypted token>"
//   time-zone token  "i:<app id>:<Base64 of the vector>"
//
// The app id is the running app's bundle identifier with every ".inhouse"
// removed. The token and the location are encrypted with SecurityToken
// (authenticated XChaCha20-Poly1305, a fresh 24-byte vector from the secure
// random source) under the key text of the setting "/checkin/tokenKey",
// which defaults to the MD5 text of the app id. The service reads the key
// text the same way, so both sides change it together. Cipher text and
// vector are standard Base64: neither ever holds ":" or a line break, so the
// header always splits into its parts.
//
// The check-in token is the cached study day's token (LMUserInfoStore::
// cachedSessionDate); with no token there is no header.
//
// Thread safety: pure functions over the shared settings and the user
// store; callable from any thread. Persists nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lum {

inline constexpr const char* kPunchTokenHeaderName = "X-API-TOKEN";
inline constexpr const char* kPunchTokenKeySetting = "/checkin/tokenKey";

// One header taken apart (the service's side, and tests).
struct LMPunchTokenParts {
  std::string appId;
  std::string iv;                     // raw vector bytes
  std::optional<std::string> cipher;  // the encrypted text (check-in form only)
};

class LMPunchToken {
 public:
  LMPunchToken() = delete;

  // The app id the headers name.
  static std::string appId();
  // The key text for `appId`: the setting, else the MD5 text of the id.
  static std::string keyString(std::string_view appId);

  // The check-in header with the cached token, or nothing.
  static std::optional<std::string> checkinTokenHeader();
  // The check-in header for `token` with the vector `iv` (raw bytes, a
  // fresh one when empty); nothing for an empty token or a bad vector.
  static std::optional<std::string> checkinTokenHeader(std::string_view token, std::string_view iv);

  // The time-zone header with `iv` (raw bytes; a fresh one when empty).
  static std::string encryptedTimeZoneHeaderWithIv(std::string_view iv);
  // `location` encrypted with `iv` for the time-zone requests.
  static std::optional<std::string> encryptTimeZone(std::string_view location, std::string_view iv);

  // Takes a header apart: "i:" then the app id, a Base64 vector of the
  // right length and, for the check-in form, a non-empty cipher text.
  // Nothing for anything else. Linear in the text.
  static std::optional<LMPunchTokenParts> parseHeader(std::string_view header);
  // The token or location inside a header's cipher text, decrypted with
  // the key text for its app id; nothing when it does not open.
  static std::optional<std::string> decrypt(const LMPunchTokenParts& parts);
};

}  // namespace lum
