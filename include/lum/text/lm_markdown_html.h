// Inline links in HTML ("<a href="URL">title</a>") and markdown
// ("[title](URL)"): found, listed and replaced by their titles.
//
// Thread safety: class operations without state; the expressions are
// compiled once and shared read-only.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lum/platform/json.h"

namespace lum {

struct LMMarkdownLink {
  std::string title;
  std::string url;
};

struct LMMarkdownLinkConversion {
  std::vector<LMMarkdownLink> links;  // in text order
  std::string resultString;           // the text with each link replaced by its title

  // {"links": [{"title": ..., "url": ...}, ...], "resultString": ...}
  Json json() const;
};

class LMMarkdown_HTML {
 public:
  enum Type : int { html = 0, markdown = 1 };

  // Nothing when the text holds no link of that kind.
  static std::optional<LMMarkdownLinkConversion> convertToString(std::string_view text, int type);
  static std::optional<LMMarkdownLinkConversion> convertToStringForHtml(std::string_view text);
  static std::optional<LMMarkdownLinkConversion> convertToStringForMarkdown(std::string_view text);

  // Whether the text holds at least one link of that kind.
  static bool detectLinkForHtml(std::string_view text);
  static bool detectLinkForMarkdown(std::string_view text);
};

}  // namespace lum
