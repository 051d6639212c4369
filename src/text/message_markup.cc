#include "lum/text/message_markup.h"

#include "text/link_policy.h"
#include "text/text_regex.h"

namespace lum {

std::optional<StyledText> attributedStringByProcessingMarkup(std::string_view utf8) {
  if (utf8.empty()) return std::nullopt;
  static const text_internal::SharedRegex kLink(R"re(\[(.*?)\]\((\S+)(\s+("|')(.*?)("|'))?\))re",
                                                UREGEX_DOTALL | UREGEX_MULTILINE | UREGEX_UWORD, "message links");

  StyledText text(toUnicode(utf8));
  auto matches = kLink.findAll(text.string());
  if (!matches || matches->empty()) return text;

  StyledText out;
  int32_t copied = 0;
  for (const TextMatch& m : *matches) {
    // The match splits into the runs between its "]"s (what "[^]]+" finds),
    // read in one pass without a matcher per link.
    const icu::UnicodeString& whole = text.string();
    std::optional<icu::UnicodeString> linkText;
    std::optional<icu::UnicodeString> url;
    for (int32_t i = m.range.location; i < m.range.end();) {
      int32_t end = i;
      while (end < m.range.end() && whole[end] != u']') ++end;
      if (end == i) {
        ++i;
        continue;
      }
      icu::UnicodeString piece(whole, i, end - i);
      if (piece.startsWith(u"[")) {
        linkText = icu::UnicodeString(piece, 1);
      } else if (piece.startsWith(u"(")) {
        url = piece.length() >= 2 ? icu::UnicodeString(piece, 1, piece.length() - 2) : icu::UnicodeString();
      }
      i = end;
    }
    // With a title the piece runs on past the URL ("(URL "title")"); the
    // link goes to the URL group alone.
    if (m.has(3) && m.has(2)) url = icu::UnicodeString(text.string(), m.group(2).location, m.group(2).length);
    if (!linkText || !url) continue;

    out.append(text.substring(TextRange{copied, m.range.location - copied}));
    StyledText replacement(*linkText);
    std::string target = toUTF8(*url);
    if (text_internal::mayCarryLink(target)) {
      TextAttributes link;
      link.link = target;
      replacement.addAttributes(link, TextRange{0, replacement.length()});
    }
    out.append(replacement);
    copied = m.range.end();
  }
  out.append(text.substring(TextRange{copied, text.length() - copied}));
  return out;
}

}  // namespace lum
