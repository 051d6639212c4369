#include "lum/text/lm_markdown_html.h"

#include "lum/text/styled_text.h"
#include "text/text_regex.h"

namespace lum {
namespace {

using text_internal::SharedRegex;

struct LinkSyntax {
  const SharedRegex& whole;
  const SharedRegex& urlPart;
  int32_t urlDropFront, urlDropBack;
  const SharedRegex& titlePart;
  int32_t titleDropFront, titleDropBack;
};

const LinkSyntax& syntax(int type) {
  static const SharedRegex kHtml(R"re(<a href=".+?">.+?</a>)re", 0, "HTML links");
  static const SharedRegex kHtmlURL(R"re(<a href=".+?">)re", 0, "HTML link URLs");
  static const SharedRegex kHtmlTitle(R"re(\>.+?\</a>)re", 0, "HTML link titles");
  static const SharedRegex kMarkdown(R"re(\[.+?\]\(.+?\))re", 0, "markdown links");
  static const SharedRegex kMarkdownURL(R"re(\]\(.+?\))re", 0, "markdown link URLs");
  static const SharedRegex kMarkdownTitle(R"re(\[.+?\]\()re", 0, "markdown link titles");
  static const LinkSyntax kHtmlSyntax{kHtml, kHtmlURL, 9, 2, kHtmlTitle, 1, 4};
  static const LinkSyntax kMarkdownSyntax{kMarkdown, kMarkdownURL, 2, 1, kMarkdownTitle, 1, 2};
  return type == LMMarkdown_HTML::html ? kHtmlSyntax : kMarkdownSyntax;
}

// The first match of `part` inside `whole`, without `front` and `back` characters.
icu::UnicodeString piece(const SharedRegex& part, const icu::UnicodeString& whole, int32_t front, int32_t back) {
  auto found = part.findFirst(whole);
  if (!found) return {};
  TextRange r = found->range;
  if (r.length < front + back) return {};
  return icu::UnicodeString(whole, r.location + front, r.length - front - back);
}

}  // namespace

Json LMMarkdownLinkConversion::json() const {
  Json list = Json::array();
  for (const auto& link : links) list.push_back(Json{{"title", link.title}, {"url", link.url}});
  return Json{{"links", list}, {"resultString", resultString}};
}

std::optional<LMMarkdownLinkConversion> LMMarkdown_HTML::convertToString(std::string_view utf8, int type) {
  const LinkSyntax& s = syntax(type);
  icu::UnicodeString text = toUnicode(utf8);
  auto matches = s.whole.findAll(text);
  if (!matches || matches->empty()) return std::nullopt;

  // Each link is replaced by its title where it was found, building the
  // result left to right. Searching the text replaced so far for the link's
  // first occurrence instead costs a scan per link, and where earlier titles
  // and the text between them spell a later link, it replaces that spelling
  // and leaves the link itself in place.
  LMMarkdownLinkConversion out;
  icu::UnicodeString working;
  int32_t copied = 0;
  for (const TextMatch& m : *matches) {
    icu::UnicodeString whole(text, m.range.location, m.range.length);
    icu::UnicodeString url = piece(s.urlPart, whole, s.urlDropFront, s.urlDropBack);
    icu::UnicodeString title = piece(s.titlePart, whole, s.titleDropFront, s.titleDropBack);
    working.append(text, copied, m.range.location - copied).append(title);
    copied = m.range.end();
    out.links.push_back(LMMarkdownLink{toUTF8(title), toUTF8(url)});
  }
  working.append(text, copied, text.length() - copied);
  out.resultString = toUTF8(working);
  return out;
}

std::optional<LMMarkdownLinkConversion> LMMarkdown_HTML::convertToStringForHtml(std::string_view text) {
  return convertToString(text, html);
}

std::optional<LMMarkdownLinkConversion> LMMarkdown_HTML::convertToStringForMarkdown(std::string_view text) {
  return convertToString(text, markdown);
}

bool LMMarkdown_HTML::detectLinkForHtml(std::string_view text) { return syntax(html).whole.matches(toUnicode(text)); }

bool LMMarkdown_HTML::detectLinkForMarkdown(std::string_view text) {
  return syntax(markdown).whole.matches(toUnicode(text));
}

}  // namespace lum
