// The community markdown passes on one post: the styled text, the typical
// form, message links and the link extraction of HTML and markdown.
// Run with a short per-input time-out: a slow post is a finding.
#include <string_view>

#include "fuzz_support.h"
#include "lum/text/lc_markdown_syntax_generator.h"
#include "lum/text/lm_markdown_html.h"
#include "lum/text/message_markup.h"
#include "lum/text/styled_text.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  lum::fuzz::setUp();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the generator's sizes, so both configurations run.
  const bool tablet = data[0] & 1;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  static const lum::LCMarkdownSyntaxGenerator phone(false);
  static const lum::LCMarkdownSyntaxGenerator pad(true);
  const lum::LCMarkdownSyntaxGenerator& generator = tablet ? pad : phone;

  lum::StyledText styled = generator.startParse(text);
  styled.runs();
  styled.plainText();
  std::string typical = generator.parseToTypical(text);
  (void)typical;

  if (auto message = lum::attributedStringByProcessingMarkup(text)) message->runs();

  lum::LMMarkdown_HTML::detectLinkForHtml(text);
  lum::LMMarkdown_HTML::detectLinkForMarkdown(text);
  if (auto html = lum::LMMarkdown_HTML::convertToStringForHtml(text)) html->json();
  if (auto markdown = lum::LMMarkdown_HTML::convertToStringForMarkdown(text)) markdown->json();
  return 0;
}
