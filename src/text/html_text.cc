/*
 * Derives text forms from HTML or plain text. scanHTML drops comments and tags, putting a space
 * where a non-inline tag stood, and can fold runs of white space into one space. The plain-text
 * conversion then decodes entities. The other helpers turn line endings into "<br />", collapse
 * white space, and wrap http or https URLs in anchor tags.
 */
#include "lum/text/html_text.h"

#include <unicode/uchar.h>

#include "lum/text/html_entities.h"
#include "lum/text/styled_text.h"
#include "text/text_chars.h"
#include "text/text_regex.h"

namespace lum {
namespace {

using text_internal::isWhitespaceOrNewline;

// The white space the HTML scanner folds.
bool isHTMLSpace(UChar c) {
  // Besides space, tab, CR and LF: NEL (U+0085), form feed and the Unicode line and paragraph
  // separators.
  return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == 0x85 || c == 0x0C || c == 0x2028 || c == 0x2029;
}

// Case-insensitive; inline tags are dropped without a gap, so "wo<b>rd</b>" stays one word.
bool isInlineTag(const icu::UnicodeString& name) {
  static const char16_t* const kInline[] = {u"a", u"b", u"i", u"q", u"span", u"em", u"strong",
                                            u"cite", u"abbr", u"acronym", u"label"};
  for (const char16_t* tag : kInline) {
    if (name.caseCompare(icu::UnicodeString(tag), U_FOLD_CASE_DEFAULT) == 0) return true;
  }
  return false;
}

icu::UnicodeString scanHTML(const icu::UnicodeString& text, bool foldSpaces) {
  icu::UnicodeString out;
  const int32_t n = text.length();
  int32_t i = 0;
  while (i < n) {
    if (text[i] == u'<') {
      // Skips the comment through its "-->", or to the end of the text when it is never closed.
      if (text.compare(i + 1, 3, icu::UnicodeString(u"!--")) == 0) {
        int32_t close = text.indexOf(u"-->", 3, i + 4);
        i = close < 0 ? n : close + 3;
        continue;
      }
      // The name is the letters after an optional "/": both "<p>" and "</p>" give "p".
      int32_t j = i + 1;
      if (j < n && text[j] == u'/') ++j;
      int32_t nameStart = j;
      while (j < n && u_isalpha(text[j])) ++j;
      icu::UnicodeString name(text, nameStart, j - nameStart);
      int32_t close = text.indexOf(u'>', i + 1);
      i = close < 0 ? n : close + 1;
      // Neither a leading tag nor one that ends the text adds a space; block tags in a row each
      // add one, so "<p>a</p><p>b</p>" gives "a  b".
      if (!isInlineTag(name) && !out.isEmpty() && i < n) out.append(u' ');
      continue;
    }
    // A whole run of HTML spaces becomes one space.
    if (foldSpaces && isHTMLSpace(text[i])) {
      while (i < n && isHTMLSpace(text[i])) ++i;
      out.append(u' ');
      continue;
    }
    // Copies plain text up to the next tag, or up to the next space when folding.
    int32_t next = i;
    while (next < n && text[next] != u'<' && !(foldSpaces && isHTMLSpace(text[next]))) ++next;
    out.append(text, i, next - i);
    i = next;
  }
  return out;
}

}  // namespace

std::string stringByConvertingHTMLToPlainText(std::string_view html) {
  // Tags are stripped before entities are decoded, so "&lt;b&gt;" comes out as a literal "<b>".
  return toUTF8(unescapeHTML(scanHTML(toUnicode(html), true)));
}

// Entities and white space are left as written.
std::string stringByStrippingTags(std::string_view html) { return toUTF8(scanHTML(toUnicode(html), false)); }

std::string stringByDecodingHTMLEntities(std::string_view text) { return gtm_stringByUnescapingFromHTML(text); }

std::string stringByEncodingHTMLEntities(std::string_view text) { return gtm_stringByEscapingForHTML(text); }

std::string stringWithNewLinesAsBRs(std::string_view text) {
  icu::UnicodeString in = toUnicode(text);
  icu::UnicodeString out;
  for (int32_t i = 0; i < in.length(); ++i) {
    UChar c = in[i];
    // CR LF yields one break; a lone CR, LF, NEL, form feed or separator yields one each.
    if (c == u'\r' && i + 1 < in.length() && in[i + 1] == u'\n') {
      out.append(u"<br />");
      ++i;
    } else if (c == u'\n' || c == u'\r' || c == 0x85 || c == 0x0C || c == 0x2028 || c == 0x2029) {
      out.append(u"<br />");
    } else {
      out.append(c);
    }
  }
  return toUTF8(out);
}

std::string stringByRemovingNewLinesAndWhitespace(std::string_view text) {
  icu::UnicodeString in = toUnicode(text);
  icu::UnicodeString out;
  for (int32_t i = 0; i < in.length();) {
    UChar32 c = in.char32At(i);
    // Each run of white space and line breaks becomes one space; leading and trailing runs are
    // kept as single spaces, not trimmed.
    if (isWhitespaceOrNewline(c)) {
      while (i < in.length() && isWhitespaceOrNewline(in.char32At(i))) i += U16_LENGTH(in.char32At(i));
      out.append(u' ');
      continue;
    }
    out.append(c);
    i += U16_LENGTH(c);
  }
  return toUTF8(out);
}

// The lookbehind skips a URL right after '="', such as one already inside an href attribute.
std::string stringByLinkifyingURLs(std::string_view text) {
  // "%%" and "&amp;" inside the classes are kept as the links were always found.
  static const text_internal::SharedRegex kURL(
      R"re((?<!=")\b((http|https):\/\/[\w\-_]+(\.[\w\-_]+)+([\w\-\.,@?^=%%&amp;:/~\+#]*[\w\-\@?^=%%&amp;/~\+#])?))re", 0,
      "linkified URLs");
  // Each URL becomes <a href="$1" class="linkified">$1</a>. The result is
  // built in UTF-8 as the matches are found: the text between them and each
  // URL are converted once, straight into the reserved output.
  const icu::UnicodeString input = toUnicode(text);
  std::string out;
  std::string url;
  bool linked = false;
  int32_t copied = 0;
  // A search that runs out of its step budget (logged) links the URLs found
  // before it stopped and leaves the rest of the text as written.
  kURL.forEachMatch(input, [&](const TextMatch& m) {
    if (!linked) {
      out.reserve(text.size() + text.size() / 2);
      linked = true;
    }
    input.tempSubString(copied, m.range.location - copied).toUTF8String(out);
    url.clear();
    // If group 1 did not take part, the anchor is written with an empty URL.
    if (m.has(1)) input.tempSubString(m.group(1).location, m.group(1).length).toUTF8String(url);
    out.append("<a href=\"").append(url).append("\" class=\"linkified\">").append(url).append("</a>");
    copied = m.range.end();
  });
  // With no match the input is returned, re-encoded from its UTF-16 form.
  if (!linked) return toUTF8(input);
  input.tempSubString(copied, input.length() - copied).toUTF8String(out);
  return out;
}

}  // namespace lum
