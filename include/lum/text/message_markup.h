// Links in private messages: "[text](URL)" (optionally with a quoted title
// after the URL) becomes the text carrying a link to the URL.
//
// Thread safety: a pure function; its expressions are compiled once and
// shared read-only.
#pragma once

#include <optional>
#include <string_view>

#include "lum/text/styled_text.h"

namespace lum {

// Nothing for an empty text. Otherwise the text without styling, each link
// replaced by its text with the link attribute of its URL. A titled link
// ("[text](URL "title")") links to the URL alone. A URL that is not a
// well-formed URL reference, or whose scheme runs script or reaches local or
// inline data ("javascript:", "vbscript:", "file:", "data:"), leaves its
// text without a link.
std::optional<StyledText> attributedStringByProcessingMarkup(std::string_view text);

}  // namespace lum
