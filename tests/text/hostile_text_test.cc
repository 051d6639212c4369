// Text passes on hostile posts: each pass is checked on a large input of its
// worst pattern (the result, not the time: speed is measured in
// bench/text_linear_bench.cc) and against a straightforward reference on
// many small random inputs.
#include <gtest/gtest.h>

#include <unicode/regex.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "lum/model/community/lc_post.h"
#include "lum/text/html_text.h"
#include "lum/text/lc_markdown_syntax_generator.h"
#include "lum/text/lm_markdown_html.h"
#include "lum/text/message_markup.h"
#include "text/link_policy.h"

namespace lum {
namespace {

std::string repeat(const std::string& unit, int times) {
  std::string out;
  out.reserve(unit.size() * static_cast<size_t>(times));
  for (int i = 0; i < times; ++i) out += unit;
  return out;
}

// Random texts made of `tokens`, each of 0 to `maxTokens` tokens; the seed
// is fixed, so a failure names an input that fails again.
std::vector<std::string> randomTexts(const std::vector<std::string>& tokens, int count, int maxTokens) {
  std::mt19937 random(20261213);
  std::uniform_int_distribution<size_t> pick(0, tokens.size() - 1);
  std::uniform_int_distribution<int> length(0, maxTokens);
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) {
    std::string text;
    for (int n = length(random); n > 0; --n) text += tokens[pick(random)];
    out.push_back(std::move(text));
  }
  return out;
}

std::unique_ptr<icu::RegexMatcher> icuMatcher(const char16_t* pattern, uint32_t flags, const icu::UnicodeString& text) {
  UErrorCode status = U_ZERO_ERROR;
  auto m = std::make_unique<icu::RegexMatcher>(icu::UnicodeString(pattern), text, flags, status);
  EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  return m;
}

std::string utf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

// --- Reply quotes ---------------------------------------------------------

// The quote removed by ICU's own search for it, replaced in place.
std::string repliedByICU(const std::string& body) {
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(body);
  auto m = icuMatcher(u"\\_.+?\\_\\.\\.\\.\\r\\n\\r\\n", 0, text);
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString out = m->replaceAll(icu::UnicodeString(), status);
  EXPECT_TRUE(U_SUCCESS(status));
  return utf8(out);
}

std::optional<std::string> replied(const std::string& body) {
  LCPost post;
  post.body = body;
  return post.repliedBody();
}

TEST(HostileTextTest, RepliedBodyAgreesWithTheExpressionOnRandomPosts) {
  // Line terminators the quote may not cross (LF, VT, FF, CR, NEL, U+2028,
  // U+2029) beside the pieces of a quote and characters of two and four
  // UTF-8 bytes.
  const std::vector<std::string> tokens = {
      "_", "_", "_a", "...", "_...\r\n\r\n", "_...\r\n\r\n", "_...", "\r\n\r\n", "\r\n", "\r", "\n", "a", "b",
      "\x0B", "\x0C", "\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xC3\xA9", "\xF0\x9F\x98\x80", "."};
  int quotes = 0;
  for (const std::string& body : randomTexts(tokens, 4000, 14)) {
    const std::string expected = repliedByICU(body);
    if (expected != body) ++quotes;
    EXPECT_EQ(replied(body), expected) << "body: " << body;
  }
  // The inputs are only worth comparing if many of them hold quotes.
  EXPECT_GT(quotes, 200);
}

TEST(HostileTextTest, RepliedBodyOnLongHostilePosts) {
  // 200,000 underscores after a terminator: each opens a quote that nothing
  // on its line closes.
  const std::string underscores = "...\r\n\r\n" + repeat("_", 200000);
  EXPECT_EQ(replied(underscores), underscores);
  // The same line closed at its end: one quote, from the first underscore.
  EXPECT_EQ(replied("keep " + repeat("_", 200000) + "x_...\r\n\r\nrest"), "keep rest");
  // 200,000 quotes in a row all go.
  EXPECT_EQ(replied(repeat("_a_...\r\n\r\n", 200000) + "end"), "end");
  // 200,000 lines of almost-quotes stay.
  const std::string almost = repeat("_a_...\r\n", 200000);
  EXPECT_EQ(replied(almost), almost);
}

// --- Markdown headers -----------------------------------------------------

TEST(HostileTextTest, HeaderTitlesAgreeWithRemovingEveryHashInPlace) {
  LCMarkdownSyntaxGenerator generator;
  const std::vector<std::string> tokens = {"#", "#", "##", "a", " ", "\n", "\xC3\xA9", "\xF0\x9F\x98\x80"};
  for (const std::string& input : randomTexts(tokens, 2000, 12)) {
    StyledText text = StyledText::fromUTF8(input);
    auto m = icuMatcher(u"(#+)(.+)", UREGEX_MULTILINE, text.string());
    std::vector<std::string> expected;
    UErrorCode status = U_ZERO_ERROR;
    while (m->find(status)) {
      icu::UnicodeString title = m->group(2, status);
      title.findAndReplace(u"#", u"");
      expected.push_back(utf8(title));
    }
    std::vector<std::string> titles;
    for (const auto& model : generator.syntaxModelsForText(text, LCMarkdownSyntaxType::header)) {
      titles.push_back(model.foundString.plainText());
    }
    EXPECT_EQ(titles, expected) << "input: " << input;
  }
}

TEST(HostileTextTest, HeaderWithTwoHundredThousandHashes) {
  LCMarkdownSyntaxGenerator generator;
  // One header line: "#" then a title of 200,000 "a#" pairs.
  StyledText text = generator.startParse(repeat("#a", 200000));
  EXPECT_EQ(text.plainText(), repeat("a", 200000));
  TextRange range;
  ASSERT_TRUE(text.attributesAt(0, &range).font.has_value());
  EXPECT_EQ(text.attributesAt(0).font->family, "Helvetica-Bold");
  EXPECT_EQ(range, (TextRange{0, 200000}));
}

// --- Normalisation --------------------------------------------------------

// Normalisation of text without entities or references: CR LF pairs replaced
// in place, line-feed runs folded, white space trimmed.
std::string normalisedByReference(const std::string& input) {
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(input);
  text.findAndReplace(u"\r\n", u"\n");
  auto m = icuMatcher(u"(\\n)+", 0, text);
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString folded = m->replaceAll(u"\n", status);
  std::string out = utf8(folded);
  const char* space = " \t\r\n";
  size_t first = out.find_first_not_of(space);
  if (first == std::string::npos) return "";
  return out.substr(first, out.find_last_not_of(space) + 1 - first);
}

TEST(HostileTextTest, LineBreakNormalisationAgreesWithReplacingPairsInPlace) {
  LCMarkdownSyntaxGenerator generator;
  const std::vector<std::string> tokens = {"\r", "\n", "\r\n", "a", " "};
  for (const std::string& input : randomTexts(tokens, 3000, 12)) {
    EXPECT_EQ(generator.parseToTypical(input), normalisedByReference(input)) << "input: " << input;
  }
}

TEST(HostileTextTest, TwoHundredThousandCRLFLines) {
  LCMarkdownSyntaxGenerator generator;
  EXPECT_EQ(generator.parseToTypical(repeat("x\r\n", 200000)), repeat("x\n", 199999) + "x");
  // A CR before each pair stays: "\r\r\n" is a CR and a line break.
  EXPECT_EQ(generator.parseToTypical(std::string("a") + repeat("\r\r\n", 200000) + "b"),
            std::string("a") + repeat("\r\n", 200000) + "b");
}

TEST(HostileTextTest, ManyUsesBeforeManyDefinitions) {
  LCMarkdownSyntaxGenerator generator;
  // 100,000 uses of an index nobody defines and of one defined last, before
  // 100,000 definitions of other indexes; the first definition of [1] wins.
  std::string body = repeat("[a][0] [b][1] ", 50000) + "\n";
  for (int k = 2; k < 100000; ++k) {
    const std::string index = std::to_string(k);
    body.append("[").append(index).append("]: http://x.cn/").append(index).append("\n");
  }
  body += "[1]: http://one.cn\n[1]: http://late.cn";
  std::string expected = repeat("[a][0] [b](http://one.cn) ", 50000);
  expected.pop_back();
  EXPECT_EQ(generator.parseToTypical(body), expected);
}

// --- Link extraction ------------------------------------------------------

struct Extraction {
  std::vector<std::pair<std::string, std::string>> links;  // title, url
  std::string result;
  bool replacedWhereFound = true;  // every first occurrence was the match itself
};

// Link extraction as first written: every match of the whole expression, its
// parts read by their own expressions, and the first occurrence of the match
// in the text replaced so far replaced by the title.
std::optional<Extraction> extractByReference(const std::string& input, bool html) {
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(input);
  const char16_t* whole = html ? u"<a href=\".+?\">.+?</a>" : u"\\[.+?\\]\\(.+?\\)";
  const char16_t* urlPart = html ? u"<a href=\".+?\">" : u"\\]\\(.+?\\)";
  const char16_t* titlePart = html ? u"\\>.+?\\</a>" : u"\\[.+?\\]\\(";
  const int32_t urlDrop[2] = {html ? 9 : 2, html ? 2 : 1};
  const int32_t titleDrop[2] = {1, html ? 4 : 2};
  auto piece = [](const char16_t* pattern, const icu::UnicodeString& of, const int32_t drop[2]) {
    auto m = icuMatcher(pattern, 0, of);
    UErrorCode status = U_ZERO_ERROR;
    if (!m->find(status)) return icu::UnicodeString();
    int32_t start = m->start(status);
    int32_t length = m->end(status) - start;
    if (length < drop[0] + drop[1]) return icu::UnicodeString();
    return icu::UnicodeString(of, start + drop[0], length - drop[0] - drop[1]);
  };
  auto m = icuMatcher(whole, 0, text);
  UErrorCode status = U_ZERO_ERROR;
  Extraction out;
  icu::UnicodeString working = text;
  int32_t shift = 0;
  while (m->find(status)) {
    const int32_t start = m->start(status);
    icu::UnicodeString found = m->group(status);
    icu::UnicodeString url = piece(urlPart, found, urlDrop);
    icu::UnicodeString title = piece(titlePart, found, titleDrop);
    int32_t at = working.indexOf(found);
    if (at != start + shift) out.replacedWhereFound = false;
    if (at >= 0) working.replace(at, found.length(), title);
    shift += title.length() - found.length();
    out.links.emplace_back(utf8(title), utf8(url));
  }
  if (out.links.empty()) return std::nullopt;
  out.result = utf8(working);
  return out;
}

TEST(HostileTextTest, LinkExtractionAgreesWithReplacingFirstOccurrences) {
  struct Syntax {
    bool html;
    std::vector<std::string> tokens;
  } syntaxes[] = {
      {false, {"[", "]", "(", ")", "](", "a", "b", " ", "\n", "[a](b)", "\xC3\xA9"}},
      {true, {"<a href=\"", "\">", "</a>", ">", "<", "u", "t", " ", "\n", "<a href=\"u\">t</a>", "\""}},
  };
  for (const Syntax& syntax : syntaxes) {
    int compared = 0;
    for (const std::string& input : randomTexts(syntax.tokens, 4000, 12)) {
      auto expected = extractByReference(input, syntax.html);
      auto got = syntax.html ? LMMarkdown_HTML::convertToStringForHtml(input)
                             : LMMarkdown_HTML::convertToStringForMarkdown(input);
      ASSERT_EQ(got.has_value(), expected.has_value()) << "input: " << input;
      if (!got) continue;
      std::vector<std::pair<std::string, std::string>> links;
      for (const auto& link : got->links) links.emplace_back(link.title, link.url);
      EXPECT_EQ(links, expected->links) << "input: " << input;
      // Where earlier titles spell a later link the first occurrence is not
      // the link; that case is pinned below.
      if (expected->replacedWhereFound) {
        ++compared;
        EXPECT_EQ(got->resultString, expected->result) << "input: " << input;
      }
    }
    EXPECT_GT(compared, 500) << (syntax.html ? "html" : "markdown");
  }
}

TEST(HostileTextTest, EachLinkIsReplacedWhereItWasFound) {
  // The first link's title "[x" and the text after it spell the second link,
  // "[x](u2)". Each link gives way to its own title; the spelling stays.
  auto out = LMMarkdown_HTML::convertToStringForMarkdown("[[x](u)](u2)[x](u2)");
  ASSERT_TRUE(out.has_value());
  ASSERT_EQ(out->links.size(), 2u);
  EXPECT_EQ(out->links[0].title, "[x");
  EXPECT_EQ(out->links[0].url, "u");
  EXPECT_EQ(out->links[1].title, "x");
  EXPECT_EQ(out->links[1].url, "u2");
  EXPECT_EQ(out->resultString, "[x](u2)x");

  // The same with HTML: the first title is <a href="v, the text after it ">t</a>.
  auto html = LMMarkdown_HTML::convertToStringForHtml(R"(<a href="u"><a href="v</a>">t</a><a href="v">t</a>)");
  ASSERT_TRUE(html.has_value());
  ASSERT_EQ(html->links.size(), 2u);
  EXPECT_EQ(html->links[0].title, R"(<a href="v)");
  EXPECT_EQ(html->links[0].url, "u");
  EXPECT_EQ(html->links[1].title, "t");
  EXPECT_EQ(html->links[1].url, "v");
  EXPECT_EQ(html->resultString, R"(<a href="v">t</a>t)");
}

TEST(HostileTextTest, OneHundredThousandLinks) {
  auto markdown = LMMarkdown_HTML::convertToStringForMarkdown(repeat("[a](b) ", 100000));
  ASSERT_TRUE(markdown.has_value());
  ASSERT_EQ(markdown->links.size(), 100000u);
  EXPECT_EQ(markdown->links.back().title, "a");
  EXPECT_EQ(markdown->links.back().url, "b");
  EXPECT_EQ(markdown->resultString, repeat("a ", 100000));

  auto html = LMMarkdown_HTML::convertToStringForHtml(repeat("<a href=\"u\">t</a> ", 100000));
  ASSERT_TRUE(html.has_value());
  ASSERT_EQ(html->links.size(), 100000u);
  EXPECT_EQ(html->links.front().url, "u");
  EXPECT_EQ(html->links.front().title, "t");
  EXPECT_EQ(html->resultString, repeat("t ", 100000));
}


// --- Linkified URLs -------------------------------------------------------

TEST(HostileTextTest, LinkifiedURLsAgreeWithReplacingEveryMatchByExpression) {
  // Letters and signs the URL expression reads at its edges: the look-behind
  // for `="`, word boundaries (a combining mark after a letter is none), the
  // classes of the URL's last character, a letter outside the BMP, and input
  // that is not UTF-8.
  const std::vector<std::string> tokens = {
      "http://", "https://", "http", "a", "b.c", ".", "-", "_", "=\"", "\"", "=", "%", "&amp;", "&", "#", "~", "+",
      "@", "?", "^", ",", ":", "/", " ", "\n", "\xC3\xA9", "\xCC\x81", "\xF0\x9D\x90\x80", "\xEF\xBC\x91",
      "<", "\xFF", "http://a.b"};
  int linked = 0;
  for (const std::string& input : randomTexts(tokens, 4000, 16)) {
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(input);
    auto m = icuMatcher(
        u"(?<!=\")\\b((http|https):\\/\\/[\\w\\-_]+(\\.[\\w\\-_]+)+([\\w\\-\\.,@?^=%%&amp;:/~\\+#]*"
        u"[\\w\\-\\@?^=%%&amp;/~\\+#])?)",
        0, text);
    UErrorCode status = U_ZERO_ERROR;
    const std::string expected =
        utf8(m->replaceAll(u"<a href=\"$1\" class=\"linkified\">$1</a>", status));
    ASSERT_TRUE(U_SUCCESS(status));
    ASSERT_EQ(stringByLinkifyingURLs(input), expected) << "input: " << input;
    if (expected != utf8(text)) ++linked;
  }
  EXPECT_GT(linked, 400);
}

TEST(HostileTextTest, TwoHundredThousandLinkifiedURLs) {
  const std::string linked = stringByLinkifyingURLs(repeat("http://a.b ", 200000));
  EXPECT_EQ(linked, repeat("<a href=\"http://a.b\" class=\"linkified\">http://a.b</a> ", 200000));
}

// --- Message links --------------------------------------------------------

TEST(HostileTextTest, MessageLinksAgreeWithSplittingEachMatchByExpression) {
  const std::vector<std::string> tokens = {"[", "]", "]]", "(", ")", "a", "b", " ", "\n", "\"t\"", "'", "[a](b)",
                                           "\xC3\xA9", "\xF0\x9F\x98\x80"};
  int linked = 0;
  for (const std::string& input : randomTexts(tokens, 3000, 12)) {
    if (input.empty()) continue;
    // The reference: each match split by "[^]]+", replaced where it was found.
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(input);
    auto m = icuMatcher(u"\\[(.*?)\\]\\((\\S+)(\\s+(\"|')(.*?)(\"|'))?\\)",
                        UREGEX_DOTALL | UREGEX_MULTILINE | UREGEX_UWORD, text);
    icu::UnicodeString plain;
    std::vector<std::optional<std::string>> links;  // per UTF-16 unit
    int32_t copied = 0;
    UErrorCode status = U_ZERO_ERROR;
    while (m->find(status)) {
      icu::UnicodeString whole = m->group(status);
      auto pieces = icuMatcher(u"[^]]+", 0, whole);
      std::optional<icu::UnicodeString> linkText, url;
      while (pieces->find(status)) {
        icu::UnicodeString piece = pieces->group(status);
        if (piece.startsWith(u"[")) linkText = icu::UnicodeString(piece, 1);
        if (piece.startsWith(u"(")) {
          url = piece.length() >= 2 ? icu::UnicodeString(piece, 1, piece.length() - 2) : icu::UnicodeString();
        }
      }
      if (m->start(3, status) >= 0) url = m->group(2, status);
      if (!linkText || !url) continue;
      const int32_t start = m->start(status);
      plain.append(text, copied, start - copied);
      links.resize(static_cast<size_t>(plain.length()));
      plain.append(*linkText);
      const std::string target = utf8(*url);
      links.resize(static_cast<size_t>(plain.length()),
                   text_internal::mayCarryLink(target) ? std::optional<std::string>(target) : std::nullopt);
      copied = m->end(status);
      ++linked;
    }
    plain.append(text, copied, text.length() - copied);
    links.resize(static_cast<size_t>(plain.length()));

    auto got = attributedStringByProcessingMarkup(input);
    ASSERT_TRUE(got.has_value());
    ASSERT_EQ(got->plainText(), utf8(plain)) << "input: " << input;
    for (int32_t i = 0; i < got->length(); ++i) {
      ASSERT_EQ(got->attributesAt(i).link, links[static_cast<size_t>(i)]) << "input: " << input << " at " << i;
    }
  }
  EXPECT_GT(linked, 300);
}

TEST(HostileTextTest, TwoHundredThousandMessageLinks) {
  auto text = attributedStringByProcessingMarkup(repeat("[a](b) ", 200000));
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(text->plainText(), repeat("a ", 200000));
  // Every "a" links to b; the spaces between carry nothing.
  EXPECT_EQ(text->runs().size(), 400000u);
  EXPECT_EQ(text->attributesAt(399998).link, "b");
  EXPECT_FALSE(text->attributesAt(399999).link.has_value());
}

}  // namespace
}  // namespace lum
