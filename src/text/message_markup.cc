#include "lum/text/message_markup.h"

#include "text/link_policy.h"
#include "text/text_regex.h"

namespace lum {

std::optional<StyledText> attributedStringByProcessingMarkup(std::string_view utf8) {
  if (utf8.empty()) return std::nullopt;
  static const text_internal::SharedRegex kLink(R"re(\[(.*?)\]\((\S+)(\s+("|')(.*?)("|'))?\))re",
                                                UREGEX_DOTALL | UREGEX_MULTILINE | UREGEX_UWORD, "message links");

  StyledText text(toUnicode(utf8));
  const icu::UnicodeString& whole = text.string();
  StyledText out;
  bool linked = false;
  int32_t copied = 0;
  const bool complete = kLink.forEachMatch(whole, [&](const TextMatch& m) {
    // The match splits into the runs between its "]"s (what "[^]]+" finds),
    // read in one pass without a matcher per link.
    std::optional<TextRange> linkText;
    std::optional<TextRange> url;
    for (int32_t i = m.range.location; i < m.range.end();) {
      int32_t end = i;
      while (end < m.range.end() && whole[end] != u']') ++end;
      if (end == i) {
        ++i;
        continue;
      }
      if (whole[i] == u'[') {
        linkText = TextRange{i + 1, end - i - 1};
      } else if (whole[i] == u'(') {
        url = end - i >= 2 ? TextRange{i + 1, end - i - 2} : TextRange{i, 0};
      }
      i = end;
    }
    // With a title the piece runs on past the URL ("(URL "title")"); the
    // link goes to the URL group alone.
    if (m.has(3) && m.has(2)) url = m.group(2);
    if (!linkText || !url) return;

    if (!linked) {
      out.reserve(whole.length());
      linked = true;
    }
    out.append(text, TextRange{copied, m.range.location - copied});
    StyledText replacement(icu::UnicodeString(whole, linkText->location, linkText->length));
    std::string target = toUTF8(whole.tempSubString(url->location, url->length));
    if (text_internal::mayCarryLink(target)) {
      TextAttributes link;
      link.link = std::move(target);
      replacement.addAttributes(link, TextRange{0, replacement.length()});
    }
    out.append(std::move(replacement));
    copied = m.range.end();
  });
  // A search that ran out of its budget leaves the text as it was.
  if (!complete || !linked) return text;
  out.append(text, TextRange{copied, text.length() - copied});
  return out;
}

}  // namespace lum
