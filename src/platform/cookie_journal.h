// The cookie store's change journal: changes to persistent cookies appended
// beside the sealed file, so a change costs its own size rather than a
// rewrite of every cookie. Internal to the library.
//
// Layout: "LUMC", a version byte and three zero bytes, then entries of
// [u32 length][16-byte BLAKE2b of the sealed bytes][sealed bytes]. The sealed
// bytes are SealedFile::seal() of one entry's plaintext, under the key of
// the folder that holds the store, so cookies never lie on disk in the
// clear. The plaintext is a JSON object {"ops": [...]}, each op either
// {"set": <cookie>} (the fields of the sealed file's cookie list) or
// {"delete": [name, domain, path]}. Integers are little-endian.
//
// Reading stops at the first entry that is cut short, fails its checksum or
// its seal, or does not decode (a write the process did not finish), and
// says why; the entries before it stand.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lum/platform/http_cookie_storage.h"
#include "lum/platform/json.h"

namespace lum::cookie_journal {

struct Op {
  enum class Kind { kSet, kDelete };
  Kind kind = Kind::kSet;
  HTTPCookie cookie;  // for a delete, only name, domain and path count
};

struct Replay {
  std::vector<std::vector<Op>> entries;  // in the order written
  std::string reason;                    // empty when every byte was read
};

std::string header();

// The plaintext of one entry, and back. decode() refuses anything but a list
// of well-formed ops (a stored cookie must pass isStorableCookie).
std::string encode(const std::vector<Op>& ops);
std::optional<std::vector<Op>> decode(std::string_view plaintext);

// One sealed entry framed for appending.
std::string frame(std::string_view sealed);

// Reads a whole journal; `open` turns an entry's sealed bytes into its
// plaintext (nothing, with a reason, when it cannot).
Replay read(std::string_view bytes,
            const std::function<std::optional<std::string>(std::string_view sealed, std::string* reason)>& open);

// A persistent cookie as the sealed file and the journal store it, and back.
Json cookieToJson(const HTTPCookie& cookie);
std::optional<HTTPCookie> cookieFromJson(const Json& entry);

}  // namespace lum::cookie_journal
