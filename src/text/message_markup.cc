#include "lum/text/message_markup.h"

#include "text/link_policy.h"
#include "text/text_regex.h"

namespace lum {

std::optional<StyledText> attributedStringByProcessingMarkup(std::string_view utf8) {
  if (utf8.empty()) return std::nullopt;
  static const text_internal::SharedRegex kLink(R"re(\[(.*?)\]\((\S+)(\s+("|')(.*?)("|'))?\))re",
                                                UREGEX_DOTALL | UREGEX_MULTILINE | UREGEX_UWORD, "message links");
  static const text_internal::SharedRegex kPieces(R"re([^]]+)re", 0, "message link pieces");

  StyledText text(toUnicode(utf8));
  auto matches = kLink.findAll(text.string());
  if (!matches || matches->empty()) return text;

  StyledText out;
  int32_t copied = 0;
  for (const TextMatch& m : *matches) {
    icu::UnicodeString whole(text.string(), m.range.location, m.range.length);
    auto pieces = kPieces.findAll(whole);
    if (!pieces) continue;
    std::optional<icu::UnicodeString> linkText;
    std::optional<icu::UnicodeString> url;
    for (const TextMatch& p : *pieces) {
      icu::UnicodeString piece(whole, p.range.location, p.range.length);
      if (piece.startsWith(u"[")) {
        linkText = icu::UnicodeString(piece, 1);
      } else if (piece.startsWith(u"(")) {
        url = piece.length() >= 2 ? icu::UnicodeString(piece, 1, piece.length() - 2) : icu::UnicodeString();
      }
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
