// Which link and picture URLs styled text may carry.
//
// Thread safety: pure functions.
#pragma once

#include <string_view>

namespace lum::text_internal {

// True when the text is a well-formed URL reference: not empty, printable
// ASCII only, none of the characters a URL may not hold unescaped
// (space, quotation mark, angle brackets, backslash, caret, grave accent,
// braces, vertical bar), "%" only before two hexadecimal digits, at most one "#".
bool parsesAsURL(std::string_view url);

// True for URLs whose scheme runs code or reaches local data when opened:
// "javascript:", "vbscript:", "data:" and "file:", in any case, after leading
// white space and control characters (and any tab or line break inside the
// scheme, which browsers drop) are ignored.
bool hasUnsafeScheme(std::string_view url);

// parsesAsURL and not hasUnsafeScheme: the URL may become a link or picture
// attribute.
inline bool mayCarryLink(std::string_view url) { return parsesAsURL(url) && !hasUnsafeScheme(url); }

}  // namespace lum::text_internal
