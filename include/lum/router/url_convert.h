// The text a link is routed by, and the query decoding the router hands to
// route handlers.
//
// Thread safety: pure functions on values.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "lum/platform/url.h"

namespace lum {

// The routable text of a URL: its path (as written, still percent-encoded),
// then "?" and the query when the URL has a non-empty one. No fragment.
std::string appendQueryToPath(const URLParts& url);

// Decodes a query text into key → value. The text is split at "&" and each
// piece at "=" before anything is decoded, so an encoded "&" or "=" inside a
// key or value stays in it; then each key and value is percent-decoded ("+"
// stays "+"). Pieces of exactly two parts are kept, a later key replacing an
// earlier one; pieces of more or fewer parts are skipped ("a=1&b&c=2=3" gives
// a → 1). An empty text gives nothing.
std::optional<std::map<std::string, std::string, std::less<>>> decodedParamters(std::string_view query);

}  // namespace lum
