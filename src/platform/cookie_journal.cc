/*
 * Reads and writes a cookie journal: an 8-byte header followed by framed entries, each a list of
 * set and delete operations. encode turns operations into JSON text. frame wraps bytes that are
 * already sealed in a little-endian 32-bit length and a 16-byte BLAKE2b checksum. read checks the
 * header, then walks the frames in order: it checks length and checksum, unseals through the
 * caller's callback, and decodes. At the first bad entry it stops, keeping the entries before it
 * and recording a reason.
 */
#include "cookie_journal.h"

#include <sodium.h>

#include <algorithm>
#include <chrono>

#include "cookie_rules.h"

namespace lum::cookie_journal {
namespace {

using namespace cookie_rules;

constexpr std::string_view kMagic = "LUMC";
constexpr char kVersion = 1;
constexpr size_t kHeaderSize = 8;
constexpr size_t kChecksumSize = 16;
// An entry longer than this is not one the store wrote (a response's cookies
// are capped well below it).
constexpr uint32_t kMaxEntryBytes = 64u * 1024 * 1024;

// Unkeyed 16-byte generic hash of the sealed bytes; it catches bytes that changed after framing.
std::string checksum(std::string_view bytes) {
  unsigned char out[kChecksumSize];
  crypto_generichash(out, sizeof out, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), nullptr,
                     0);
  return std::string(reinterpret_cast<const char*>(out), sizeof out);
}

// Little-endian: 0x01020304 is written as 04 03 02 01, and getU32 reads the first four bytes back
// the same way.
void putU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

uint32_t getU32(std::string_view bytes) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[static_cast<size_t>(i)]);
  return v;
}

}  // namespace

// The magic, one version byte and three zero bytes make kHeaderSize.
std::string header() {
  std::string h(kMagic);
  h.push_back(kVersion);
  h.append(3, '\0');
  return h;
}

Json cookieToJson(const HTTPCookie& cookie) {
  return Json{{"name", cookie.name},
              {"value", cookie.value},
              {"domain", cookie.domain},
              {"path", cookie.path},
              {"expires", millisecondsSince1970(*cookie.expiresDate)},
              {"secure", cookie.secure},
              {"httpOnly", cookie.httpOnly},
              {"sameSite", cookie.sameSite},
              {"version", cookie.version}};
}

std::optional<HTTPCookie> cookieFromJson(const Json& entry) {
  auto name = jsonString(entry, "name");
  auto value = jsonString(entry, "value");
  auto domain = jsonString(entry, "domain");
  auto path = jsonString(entry, "path");
  auto expires = jsonInt(entry, "expires");
  // name, value, domain, path and expires are required. Missing flags default to false, sameSite
  // to empty and version to 0.
  if (!name || !value || !domain || !path || !expires) return std::nullopt;
  HTTPCookie cookie;
  cookie.name = *name;
  cookie.value = *value;
  // Lowercasing the domain and turning an empty path into "/" matches decode's handling of delete
  // keys.
  cookie.domain = toLowerASCII(*domain);
  cookie.path = path->empty() ? "/" : *path;
  // The stored milliseconds are clamped between 1970 and the latest time wallTimeFromSeconds
  // gives, so a negative or huge value stays in range.
  cookie.expiresDate = WallTime(std::chrono::duration_cast<WallTime::duration>(std::chrono::milliseconds(
      std::clamp<int64_t>(*expires, 0, millisecondsSince1970(wallTimeFromSeconds(INT64_MAX))))));
  cookie.secure = jsonBool(entry, "secure").value_or(false);
  cookie.httpOnly = jsonBool(entry, "httpOnly").value_or(false);
  cookie.sameSite = jsonString(entry, "sameSite").value_or("");
  const int64_t version = jsonInt(entry, "version").value_or(0);
  // A version outside the int range becomes 0.
  cookie.version = version >= 0 && version <= INT32_MAX ? static_cast<int>(version) : 0;
  // A cookie that fails isStorableCookie is rejected, and in decode that fails the whole entry.
  if (!isStorableCookie(cookie)) return std::nullopt;
  return cookie;
}

std::string encode(const std::vector<Op>& ops) {
  Json list = Json::array();
  for (const Op& op : ops) {
    if (op.kind == Op::Kind::kSet) {
      list.push_back(Json{{"set", cookieToJson(op.cookie)}});
    } else {
      // A delete carries only its key, written as [name, domain, path].
      list.push_back(Json{{"delete", Json::array({op.cookie.name, op.cookie.domain, op.cookie.path})}});
    }
  }
  return toJsonText(Json{{"ops", std::move(list)}});
}

// One malformed item fails the whole entry, so a partial list is never returned.
std::optional<std::vector<Op>> decode(std::string_view plaintext) {
  std::optional<Json> document = parseJson(plaintext);
  const Json* list = document ? jsonMember(*document, "ops") : nullptr;
  if (!list || !list->is_array()) return std::nullopt;
  std::vector<Op> ops;
  ops.reserve(list->size());
  for (const Json& item : *list) {
    if (const Json* set = jsonMember(item, "set")) {
      std::optional<HTTPCookie> cookie = cookieFromJson(*set);
      if (!cookie) return std::nullopt;
      ops.push_back(Op{Op::Kind::kSet, std::move(*cookie)});
    } else if (const Json* gone = jsonMember(item, "delete");
               gone && gone->is_array() && gone->size() == 3 &&
               std::all_of(gone->begin(), gone->end(), [](const Json& part) { return part.is_string(); })) {
      Op op{Op::Kind::kDelete, {}};
      op.cookie.name = (*gone)[0].get<std::string>();
      op.cookie.domain = toLowerASCII((*gone)[1].get<std::string>());
      op.cookie.path = (*gone)[2].get<std::string>();
      if (op.cookie.path.empty()) op.cookie.path.push_back('/');
      ops.push_back(std::move(op));
    } else {
      return std::nullopt;
    }
  }
  return ops;
}

std::string frame(std::string_view sealed) {
  std::string out;
  out.reserve(4 + kChecksumSize + sealed.size());
  // The length counts only the sealed bytes, not the 20 bytes of length and checksum.
  putU32(out, static_cast<uint32_t>(sealed.size()));
  out += checksum(sealed);
  out.append(sealed);
  return out;
}

Replay read(std::string_view bytes,
            const std::function<std::optional<std::string>(std::string_view sealed, std::string* reason)>& open) {
  Replay replay;
  // An empty input is an empty journal with no reason set.
  if (bytes.empty()) return replay;
  if (bytes.size() < kHeaderSize || bytes.substr(0, kMagic.size()) != kMagic || bytes[kMagic.size()] != kVersion) {
    replay.reason = "not a cookie journal";
    return replay;
  }
  size_t at = kHeaderSize;
  while (at < bytes.size()) {
    // Each frame needs 20 bytes before its payload; fewer remaining means the tail is cut off.
    if (bytes.size() - at < 4 + kChecksumSize) {
      replay.reason = "an entry is cut short";
      break;
    }
    const uint32_t length = getU32(bytes.substr(at));
    // at + 20 is known to fit here, so the subtraction cannot wrap.
    if (length == 0 || length > kMaxEntryBytes || bytes.size() - at - 4 - kChecksumSize < length) {
      replay.reason = "an entry is cut short or has a bad length";
      break;
    }
    const std::string_view sealed = bytes.substr(at + 4 + kChecksumSize, length);
    if (checksum(sealed) != bytes.substr(at + 4, kChecksumSize)) {
      replay.reason = "an entry fails its checksum";
      break;
    }
    std::string why;
    // The callback fills why, and the reason quotes it.
    std::optional<std::string> plaintext = open(sealed, &why);
    if (!plaintext) {
      replay.reason = "an entry cannot be unsealed (" + why + ")";
      break;
    }
    std::optional<std::vector<Op>> ops = decode(*plaintext);
    if (!ops) {
      replay.reason = "an entry does not decode";
      break;
    }
    replay.entries.push_back(std::move(*ops));
    // Example: a 100-byte payload moves at forward by 120.
    at += 4 + kChecksumSize + length;
  }
  return replay;
}

}  // namespace lum::cookie_journal
