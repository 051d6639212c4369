/*
 * Checks the HTML and text helpers against fixed input and expected output pairs. The areas
 * covered are entity unescaping and escaping, HTML-to-plain-text conversion, line-break and
 * white-space rewriting, URL linkifying, and link extraction. Link extraction turns HTML anchors
 * or markdown links into a list of titles and URLs plus a rewritten string. Message markup becomes
 * styled text whose link attribute covers each link's text. Each test builds its own inputs; the
 * one log check creates its capture before the call whose message it looks for.
 */
#include "lum/text/html_text.h"

#include <gtest/gtest.h>

#include "lum/platform/log.h"
#include "lum/text/html_entities.h"
#include "lum/text/lm_markdown_html.h"
#include "lum/text/message_markup.h"

namespace lum {
namespace {

// Both unescapers run on the same table, so they must agree on every row. The kept-as-written row
// covers an unknown name, a missing semicolon, a surrogate, zero, a value past the Unicode range,
// an overflowing number, an empty numeric reference and a name the table does not list.
TEST(HtmlEntitiesTest, UnescapingNamedAndNumericReferences) {
  struct {
    const char* input;
    const char* expected;
  } cases[] = {
      {"&amp;&lt;&gt;&quot;", "&<>\""},
      {"caf&eacute; &#233; &#xE9; &#XE9;", "caf\xC3\xA9 \xC3\xA9 \xC3\xA9 \xC3\xA9"},
      {"&#x1F600;", "\xF0\x9F\x98\x80"},
      {"&hellip;&euro;&Omega;&diams;", "\xE2\x80\xA6\xE2\x82\xAC\xCE\xA9\xE2\x99\xA6"},
      // Not references to a character: kept as written.
      {"&bogus; &amp &#xD800; &#0; &#x110000; &#99999999999999999999; &#; &apos;",
       "&bogus; &amp &#xD800; &#0; &#x110000; &#99999999999999999999; &#; &apos;"},
      {"&amp;lt;", "&lt;"},
  };
  // The "&amp;lt;" row shows decoding makes one pass: the "&" it produces is not read again as the
  // start of a reference.
  for (const auto& c : cases) {
    EXPECT_EQ(gtm_stringByUnescapingFromHTML(c.input), c.expected) << c.input;
    EXPECT_EQ(stringByDecodingHTMLEntities(c.input), c.expected) << c.input;
  }
}

// The table escaper writes named references where the table has them and leaves other non-ASCII
// characters as UTF-8. The ASCII-only variant writes those as decimal references instead, and
// unescaping its output gives back the input.
TEST(HtmlEntitiesTest, EscapingByTableAndAsciiOnly) {
  const char* text = "<a href=\"x\">caf\xC3\xA9 & \xE4\xB8\xAD \xF0\x9F\x98\x80</a>";
  EXPECT_EQ(gtm_stringByEscapingForHTML(text),
            "&lt;a href=&quot;x&quot;&gt;caf&eacute; &amp; \xE4\xB8\xAD \xF0\x9F\x98\x80&lt;/a&gt;");
  EXPECT_EQ(stringByEncodingHTMLEntities(text), gtm_stringByEscapingForHTML(text));
  // A character beyond the Basic Multilingual Plane is one reference, not two halves.
  EXPECT_EQ(gtm_stringByEscapingForAsciiHTML(text),
            "&lt;a href=&quot;x&quot;&gt;caf&eacute; &amp; &#20013; &#128512;&lt;/a&gt;");
  EXPECT_EQ(gtm_stringByUnescapingFromHTML(gtm_stringByEscapingForAsciiHTML(text)), text);
  // Names are looked up with case: the lowercase name has a code point, its uppercase spelling has
  // none.
  EXPECT_EQ(htmlEntityCodePoint("nbsp"), 160);
  EXPECT_FALSE(htmlEntityCodePoint("NBSP").has_value());
}

// Tags and comments are dropped, entities decoded, white-space runs collapsed and the ends
// trimmed. In the first row the closing paragraph and the line break each leave a space, giving
// two spaces between world and next. An unclosed comment or tag drops everything after its start.
TEST(HtmlTextTest, PlainTextFromHTML) {
  struct {
    const char* input;
    const char* expected;
  } cases[] = {
      {"<p>Hello <b>world</b></p><!-- note --><br/>next &amp; more", "Hello world  next & more"},
      {"<div>a</div>", "a"},  // no space at the start or the end
      {"a<SPAN>b</SPAN><Strong>c</Strong>", "abc"},
      {"a  \t\n b<!-- never closed", "a b"},
      {"a<br", "a"},
      {"x &lt;b&gt; y", "x <b> y"},
  };
  for (const auto& c : cases) EXPECT_EQ(stringByConvertingHTMLToPlainText(c.input), c.expected) << c.input;
  // Stripping alone keeps entities and white space as written; the paragraph tags on either side
  // of the line feed each become a space.
  EXPECT_EQ(stringByStrippingTags("<p>a  &amp;<i>b</i></p>\n<p>c</p>"), "a  &amp;b \n c");
}

TEST(HtmlTextTest, LineBreaksWhiteSpaceAndLinkify) {
  // Each line terminator becomes one <br />, and a CR LF pair counts as one terminator.
  EXPECT_EQ(stringWithNewLinesAsBRs("a\r\nb\nc\rd\xE2\x80\xA8" "e\xC2\x85" "f\x0Cg"),
            "a<br />b<br />c<br />d<br />e<br />f<br />g");
  // Runs mixing spaces, line feeds, tabs and a non-ASCII space collapse to one space; the ends are
  // not trimmed.
  EXPECT_EQ(stringByRemovingNewLinesAndWhitespace(" a \n\t b\xE3\x80\x80" "c "), " a b c ");
  // A URL already inside an href is left alone, and the closing period stays outside the new link.
  EXPECT_EQ(stringByLinkifyingURLs("see http://x.com/a?b=1 and <a href=\"http://y.com\">y</a>."),
            "see <a href=\"http://x.com/a?b=1\" class=\"linkified\">http://x.com/a?b=1</a> and "
            "<a href=\"http://y.com\">y</a>.");
}

TEST(LinkExtractionTest, HtmlAndMarkdownLinks) {
  auto html = LMMarkdown_HTML::convertToStringForHtml(
      "Go <a href=\"http://a.com\">A</a> and <a href=\"http://b.com/x\">B b</a>.");
  ASSERT_TRUE(html.has_value());
  ASSERT_EQ(html->links.size(), 2u);
  EXPECT_EQ(html->links[0].title, "A");
  EXPECT_EQ(html->links[0].url, "http://a.com");
  EXPECT_EQ(html->links[1].title, "B b");
  EXPECT_EQ(html->links[1].url, "http://b.com/x");
  EXPECT_EQ(html->resultString, "Go A and B b.");
  // json() exposes the same links and resultString by key.
  EXPECT_EQ(html->json()["links"][1]["url"], "http://b.com/x");
  EXPECT_EQ(html->json()["resultString"], "Go A and B b.");

  auto md = LMMarkdown_HTML::convertToString("[one](http://1) then [two](http://2)", LMMarkdown_HTML::markdown);
  ASSERT_TRUE(md.has_value());
  ASSERT_EQ(md->links.size(), 2u);
  EXPECT_EQ(md->links[1].title, "two");
  EXPECT_EQ(md->links[1].url, "http://2");
  EXPECT_EQ(md->resultString, "one then two");

  // No link: nothing at all, not an empty list.
  EXPECT_FALSE(LMMarkdown_HTML::convertToStringForMarkdown("plain [text] (here)").has_value());
  EXPECT_FALSE(LMMarkdown_HTML::convertToStringForHtml("<b>x</b>").has_value());
  // Detection answers only whether a link of that syntax exists; an anchor without href does not
  // count.
  EXPECT_TRUE(LMMarkdown_HTML::detectLinkForMarkdown("a [b](c)"));
  EXPECT_FALSE(LMMarkdown_HTML::detectLinkForMarkdown("a [b] c"));
  EXPECT_TRUE(LMMarkdown_HTML::detectLinkForHtml("<a href=\"u\">t</a>"));
  EXPECT_FALSE(LMMarkdown_HTML::detectLinkForHtml("<a>t</a>"));
}

TEST(MessageMarkupTest, LinksWithAndWithoutTitles) {
  // An empty message gives no value, while text without links gives a value with empty attributes.
  EXPECT_FALSE(attributedStringByProcessingMarkup("").has_value());

  auto plain = attributedStringByProcessingMarkup("no links here");
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(plain->plainText(), "no links here");
  EXPECT_TRUE(plain->attributesAt(0).empty());

  auto text = attributedStringByProcessingMarkup("hi [site](http://a.com/x \"The title\") and [b](https://b.org) bye");
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(text->plainText(), "hi site and b bye");
  TextRange range;
  // The title is not part of the URL.
  EXPECT_EQ(text->attributesAt(3, &range).link, "http://a.com/x");
  EXPECT_EQ(range, (TextRange{3, 4}));
  EXPECT_EQ(text->attributesAt(12, &range).link, "https://b.org");
  EXPECT_EQ(range, (TextRange{12, 1}));
  EXPECT_TRUE(text->attributesAt(0).empty());

  auto single = attributedStringByProcessingMarkup("[s](http://a.com 'T')");
  ASSERT_TRUE(single.has_value());
  EXPECT_EQ(single->plainText(), "s");
  EXPECT_EQ(single->attributesAt(0).link, "http://a.com");

  // Scheme filtering ignores case and a leading space: each of these keeps its link text but gets
  // no link.
  for (const char* url : {"javascript:alert(1)", " JAVASCRIPT:x", "data:,x", "file:///etc/hosts", "vbscript:x"}) {
    auto unsafe = attributedStringByProcessingMarkup(std::string("[x](") + url + ")");
    ASSERT_TRUE(unsafe.has_value()) << url;
    EXPECT_FALSE(unsafe->attributesAt(0).link.has_value()) << url;
  }
  // Hostile input: the link search gives up on its step budget and the text stays as it was.
  std::string hostile = "[x](http://a.com) " + std::string(8 * 1024, '[');
  // The capture is created before the call so it records the message the bounded search logs.
  LogCapture log;
  auto bounded = attributedStringByProcessingMarkup(hostile);
  ASSERT_TRUE(bounded.has_value());
  EXPECT_TRUE(bounded->plainText() == hostile);
  EXPECT_TRUE(log.contains("message links"));

  // A javascript: URL without parentheses still leaves the link text, with no link.
  auto js = attributedStringByProcessingMarkup("[x](javascript:void)");
  ASSERT_TRUE(js.has_value());
  EXPECT_EQ(js->plainText(), "x");
  EXPECT_FALSE(js->attributesAt(0).link.has_value());
}

}  // namespace
}  // namespace lum
