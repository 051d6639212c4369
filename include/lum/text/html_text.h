// HTML and plain-text conversions of strings: plain text from HTML, tag
// stripping, entity decoding and encoding, line breaks as "<br />", white
// space folding and linkifying.
//
// Strings are UTF-8 in and out. Thread safety: pure functions; the linkify
// expression is compiled once and shared read-only.
#pragma once

#include <string>
#include <string_view>

namespace lum {

// Text between tags is kept, comments ("<!-- ... -->") and tags are dropped,
// and a tag other than the inline ones (a, b, i, q, span, em, strong, cite,
// abbr, acronym, label; any case) leaves one space where it stood unless the
// output is still empty or the text ends there. Runs of white space in the
// text become one space; entities are decoded last.
std::string stringByConvertingHTMLToPlainText(std::string_view html);
// Comments and tags dropped as above (the same spaces for non-inline tags);
// white space and entities are left as written.
std::string stringByStrippingTags(std::string_view html);
std::string stringByDecodingHTMLEntities(std::string_view text);
// Characters of the HTML 4 entity table become their named entities.
std::string stringByEncodingHTMLEntities(std::string_view text);
// Every line break becomes "<br />"; CR LF counts once; LF, CR, NEL, FF,
// LINE SEPARATOR and PARAGRAPH SEPARATOR each count.
std::string stringWithNewLinesAsBRs(std::string_view text);
// Every run of white space and line breaks becomes one space.
std::string stringByRemovingNewLinesAndWhitespace(std::string_view text);
// Every http(s) URL not right after `="` becomes
// <a href="URL" class="linkified">URL</a>.
std::string stringByLinkifyingURLs(std::string_view text);

}  // namespace lum
