// HTML character references: the HTML 4 named-entity table (252 entities)
// and numeric references.
//
// Escaping works on Unicode code points: a character outside the Basic
// Multilingual Plane becomes one numeric reference, never two for its
// surrogate halves.
//
// Thread safety: pure functions; the entity table is built once and read-only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <unicode/unistr.h>

namespace lum {

// Every character of the named-entity table becomes its entity ("<" to
// "&lt;", "é" to "&eacute;"); other characters stay as they are.
std::string gtm_stringByEscapingForHTML(std::string_view text);
// As above, and every other non-ASCII character becomes a decimal numeric
// reference ("😀" to "&#128512;").
std::string gtm_stringByEscapingForAsciiHTML(std::string_view text);
// Named entities of the table and numeric references ("&#233;", "&#xE9;")
// become their characters. Anything else, including a reference to no valid
// character (a surrogate, zero, beyond U+10FFFF), stays as written.
std::string gtm_stringByUnescapingFromHTML(std::string_view text);

// The same on UTF-16 text, for the other text helpers.
icu::UnicodeString unescapeHTML(const icu::UnicodeString& text);
icu::UnicodeString escapeHTML(const icu::UnicodeString& text, bool asciiOnly);

// The code point an entity name ("amp", without "&" and ";") stands for.
std::optional<UChar32> htmlEntityCodePoint(std::string_view name);

}  // namespace lum
