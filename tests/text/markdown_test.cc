/*
 * Checks the markdown generator by rendering its styled output through describe, which prints each
 * run differing from the generator's base attributes as {text|differences}, so one expected string
 * pins both text and styling. runCases feeds each case to one generator's startParse. Other tests
 * call parseToTypical, the pre-pass that normalises line breaks, decodes entities and rewrites
 * reference links as inline ones, and syntaxModelsForText, which lists the matches of one kind.
 * Later tests cover rejected schemes, UTF-16 ranges, step budgets that leave a hostile pass
 * unstyled and logged, and concurrent use of the shared default generator.
 */
#include "lum/text/lc_markdown_syntax_generator.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "lum/platform/log.h"

namespace lum {
namespace {

// Renders styled text with every run that differs from the base style as
// {text|what differs}. "bare" marks a run without any attribute.
std::string describe(const StyledText& text, const LCMarkdownSyntaxGenerator& generator) {
  const TextAttributes base = generator.baseAttributes();
  std::ostringstream out;
  for (const auto& run : text.runs()) {
    std::string part = text.substring(run.range).plainText();
    const TextAttributes& a = run.attributes;
    if (a == base) {
      out << part;
      continue;
    }
    std::vector<std::string> tags;
    // A run without font, color or paragraph style is tagged bare alone, so its underline is not
    // printed; link and image tags are still added below.
    if (!a.font && !a.color && !a.paragraphStyle) {
      tags.push_back("bare");
    } else {
      if (!(a.font == base.font)) {
        if (!a.font) {
          tags.push_back("font=none");
        } else {
          std::ostringstream f;
          // The tag is family/size with b for bold and i for oblique appended, e.g.
          // HelveticaNeue-Bold/14b; an empty family prints as font=/14b.
          f << "font=" << a.font->family << "/" << a.font->size << (a.font->bold ? "b" : "")
            << (a.font->oblique ? "i" : "");
          tags.push_back(f.str());
        }
      }
      // color=none marks a run that has no color where the base has one.
      if (a.color != base.color) tags.push_back("color=" + a.color.value_or("none"));
      if (a.underline) tags.push_back("u");
      if (!(a.paragraphStyle == base.paragraphStyle)) {
        if (!a.paragraphStyle) {
          tags.push_back("para=none");
        } else {
          std::ostringstream p;
          // Only the first-line head indent is printed, so styles differing in other fields print
          // the same tag.
          p << "para=" << a.paragraphStyle->firstLineHeadIndent;
          tags.push_back(p.str());
        }
      }
    }
    // Link and image tags come after the style tags, whichever branch was taken.
    if (a.link) tags.push_back("link=" + *a.link);
    if (a.image) tags.push_back("image=" + *a.image);
    out << "{" << part << "|";
    for (size_t i = 0; i < tags.size(); ++i) out << (i ? " " : "") << tags[i];
    out << "}";
  }
  return out.str();
}

struct Case {
  const char* name;
  const char* input;
  const char* expected;
};

void runCases(const std::vector<Case>& cases) {
  // One generator serves every case, so a case's result must not depend on the cases parsed before
  // it.
  LCMarkdownSyntaxGenerator generator;
  for (const Case& c : cases) {
    EXPECT_EQ(describe(generator.startParse(c.input), generator), c.expected) << c.name;
  }
}

const char* const kZW = "\xE2\x80\x8B";  // U+200B

TEST(MarkdownTest, PicturesBecomeAZeroWidthSpaceAndASpaceCarryingTheURL) {
  // The zero-width character carries no attribute, hence bare; the image URL rides on the space
  // after it.
  std::string zw = std::string("{") + kZW + "|bare}";
  runCases({
      {"with alternative text", "a ![pic](http://p.cn/1.png)\nb",
       ("a " + zw + "{ |bare image=http://p.cn/1.png}b").c_str()},
      {"empty alternative text", "![](http://p.cn/2.png)", (zw + "{ |bare image=http://p.cn/2.png}").c_str()},
  });
}

TEST(MarkdownTest, InlineLinksAndBareURLs) {
  // A link whose URL fails the URL check keeps the link colour and underline but gets no link
  // attribute. Bare http and ftp URLs are found without any markdown syntax.
  runCases({
      {"link", "go [here](http://x.com/a) now", "go {here|color=lumioGreen u link=http://x.com/a} now"},
      {"link text keeps its styling", "[**b**](http://x.com)",
       "{b|font=HelveticaNeue-Bold/14b color=lumioGreen u link=http://x.com}"},
      {"link whose URL is no URL is styled without a link", "[a](http://x y)", "{a|color=lumioGreen u}"},
      {"bare URL", "see http://a.com/b?c=1 ok",
       "see {http://a.com/b?c=1|color=lumioGreen u link=http://a.com/b?c=1} ok"},
      {"ftp URL", "ftp://files.example.org/x", "{ftp://files.example.org/x|color=lumioGreen u link=ftp://files.example.org/x}"},
  });
}

TEST(MarkdownTest, HeadersStrongAndEmphasis) {
  // Headers use their own family and a larger size than bold text; the space after "#" stays in
  // the title.
  runCases({
      {"bold and em", "**bold** and *em*", "{bold|font=HelveticaNeue-Bold/14b} and {em|font=HelveticaNeue/14i}"},
      {"underscore strong", "__also__", "{also|font=HelveticaNeue-Bold/14b}"},
      {"header keeps its leading space", "# Title\nbody", "{ Title|font=Helvetica-Bold/16b}\nbody"},
      // Deliberate: "#" starts a header anywhere on a line and every "#" of
      // the title goes, as stored posts were rendered.
      {"header mid-line", "see #5 and a#b", "see {5 and ab|font=Helvetica-Bold/16b}"},
  });
}

TEST(MarkdownTest, QuotesListsAndRules) {
  // In a quote the line feed before ">" takes the paragraph style with font and color removed, and
  // the text after ">" keeps its leading space. A rule line goes together with one of its line
  // feeds.
  runCases({
      {"quote", "a\n> said", "a{\n|font=none color=none para=14}{ said|para=14}"},
      // Deliberate: a quote needs a line feed before it, so the first line never is one.
      {"quote on the first line", "> not", "> not"},
      {"bullet", "list\n - one", "list\n{ \xC2\xB7 |font=/14b color=none para=14}{one|para=14}"},
      // Deliberate: "\s" also takes the line feed before a dash, which the bullet then replaces.
      {"bullet eats the line break", "a\n- b", "a{ \xC2\xB7 |font=/14b color=none para=14}{b|para=14}"},
      {"numbered", "1. first", "{1. first|para=14}"},
      {"rule", "a\n---\nb", "a\nb"},
  });
}

// The whole paragraph style of quotes and list items, on the parsed text
// and as each kind declares it: wrapped lines line up under the first.
TEST(MarkdownTest, QuotesAndListItemsHaveTheWholeListParagraphStyle) {
  // Each size pairs the tablet flag with the paragraph style that all three kinds must both
  // declare and apply.
  struct Size {
    bool tablet;
    ParagraphStyle expected;
  } sizes[] = {
      {false, ParagraphStyle{TextAlignment::left, 5, 10, 14, 14}},
      {true, ParagraphStyle{TextAlignment::left, 14, 22, 20, 20}},
  };
  for (const Size& size : sizes) {
    LCMarkdownSyntaxGenerator generator(size.tablet);
    for (auto type : {LCMarkdownSyntaxType::quote, LCMarkdownSyntaxType::bulletItem,
                      LCMarkdownSyntaxType::numberedItem}) {
      // attributesForType gives the declared style; the second loop checks that parsed text
      // actually carries it.
      const auto declared = generator.attributesForType(type).paragraphStyle;
      ASSERT_TRUE(declared.has_value()) << static_cast<int>(type);
      EXPECT_EQ(*declared, size.expected) << static_cast<int>(type) << " tablet " << size.tablet;
    }
    for (const char* body : {"a\n> said", "list\n - one", "1. first"}) {
      StyledText text = generator.startParse(body);
      // In each body the last character lies inside the quote or item, so its style must be that
      // kind's.
      const auto style = text.attributesAt(text.length() - 1).paragraphStyle;
      ASSERT_TRUE(style.has_value()) << body;
      EXPECT_EQ(*style, size.expected) << body << " tablet " << size.tablet;
    }
  }
}

TEST(MarkdownTest, ReplyQuoteOnlyAtTheStartAndEndsAtAnyThreeCharacters) {
  // The quote text is set smaller and oblique in a light colour. The closing underscore and the
  // three characters after it become " ...".
  runCases({
      // Deliberate: "_..." is an underscore and any three characters, not three dots.
      {"reply quote", "_quoted text_abc rest",
       "{quoted text ...|font=HelveticaNeue/12i color=lumioFontColorLight} rest"},
      {"not at the start", "x _quoted_abc", "x _quoted_abc"},
  });
}

TEST(MarkdownTest, TabletSizes) {
  // Tablet sizes scale up: bold text is 20 instead of 14, and the base paragraph spacing and line
  // spacing grow too.
  LCMarkdownSyntaxGenerator tablet(true);
  StyledText text = tablet.startParse("**b**");
  ASSERT_TRUE(text.attributesAt(0).font.has_value());
  EXPECT_EQ(text.attributesAt(0).font->size, 20);
  EXPECT_EQ(tablet.baseAttributes().paragraphStyle->paragraphSpacing, 22);
  EXPECT_EQ(tablet.baseAttributes().paragraphStyle->lineSpacing, 14);
}

TEST(MarkdownTest, ReferenceUsesBecomeInlineLinksAndTheDefinitionsGo) {
  LCMarkdownSyntaxGenerator generator;
  const char* body = "[a][1] and [b][1]\n[1]: http://x.com/p";
  // Each use [a][1] becomes [a](url) and the definition line goes; startParse then styles the
  // result as ordinary inline links.
  EXPECT_EQ(generator.parseToTypical(body), "[a](http://x.com/p) and [b](http://x.com/p)");
  EXPECT_EQ(describe(generator.startParse(body), generator),
            "{a|color=lumioGreen u link=http://x.com/p} and {b|color=lumioGreen u link=http://x.com/p}");

  std::string viaBlock;
  int calls = 0;
  // The callback form hands over the same string and is called once.
  generator.parseToTypical(body, [&](const std::string& result) {
    viaBlock = result;
    ++calls;
  });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(viaBlock, "[a](http://x.com/p) and [b](http://x.com/p)");
}

TEST(MarkdownTest, NormalisationCases) {
  LCMarkdownSyntaxGenerator generator;
  struct {
    const char* input;
    const char* expected;
  } cases[] = {
      {"a\r\n\r\n\r\n\r\nb", "a\nb"},
      {"  \n a\n\n\nb &lt;i&gt; &amp;amp;\n\n", "a\nb <i> &amp;"},
      {"no references [a] here", "no references [a] here"},
      {"[1]: http://x.com", ""},
      {"text\n[1]: http://x.com\nmore text after", "text"},
      // Deliberate: every "[1]" anywhere in the body takes the URL, not only uses.
      {"see [1] and [a][1]\n[1]: http://x.com", "see (http://x.com) and [a](http://x.com)"},
      {"[a][2]\n[1]: http://x.com", "[a][2]"},
      {"[a][1]\n[1]: http://first.com\n[1]: http://second.com", "[a](http://first.com)"},
      // Indexes of any decimal digits, as the expressions match them: full-width
      // ones from Chinese input, mixed ones, and one outside the BMP.
      {"[t][\uFF11]\n[\uFF11]: http://x.com", "[t](http://x.com)"},
      {"[t][1\uFF12] [1\uFF12]\n[1\uFF12]: http://x.com", "[t](http://x.com) (http://x.com)"},
      {"[t][\U0001D7D9]\n[\U0001D7D9]: http://x.com", "[t](http://x.com)"},
  };
  // The rows show CR LF pairs becoming line feeds and line-feed runs folding to one. Entities are
  // decoded once and the ends trimmed. A definition line and everything after it are dropped, an
  // undefined index is kept, and the first of duplicate definitions wins.
  for (const auto& c : cases) EXPECT_EQ(generator.parseToTypical(c.input), c.expected) << c.input;

  std::string replaced;
  // Definitions come as JSON objects keyed by the bracketed index and its content, and every
  // occurrence of the index is replaced, bare or in a use.
  generator.replaceToTypical("[t][7] [7]", {Json{{kLCMarkdownLinkIndexKey, "[7]"}, {kLCMarkdownLinkContentKey, "http://u"}}},
                             [&](const std::string& r) { replaced = r; });
  EXPECT_EQ(replaced, "[t](http://u) (http://u)");
}

TEST(MarkdownTest, ModelsOfOneKindInTextOrder) {
  LCMarkdownSyntaxGenerator generator;
  StyledText text = StyledText::fromUTF8("[a](http://1) [b](http://2) [c]( )");
  auto models = generator.syntaxModelsForText(text, LCMarkdownSyntaxType::link);
  ASSERT_EQ(models.size(), 3u);
  EXPECT_EQ(models[0].foundString.plainText(), "a");
  EXPECT_EQ(models[1].linkString, "http://2");
  EXPECT_EQ(models[1].result.range, (TextRange{14, 13}));
  // A URL of one space still forms a link model, with the space as its linkString.
  EXPECT_EQ(models[2].linkString, " ");
  EXPECT_TRUE(generator.syntaxModelsForText(text, LCMarkdownSyntaxType::none).empty());

  int calls = 0;
  // Given one model's range, the call reports that match's text and link through the callback,
  // invoked once here.
  generator.foundInAttributedString(text, models[0].result, LCMarkdownSyntaxType::link,
                                    [&](const std::optional<StyledText>& found, const std::optional<std::string>& link) {
                                      ++calls;
                                      ASSERT_TRUE(found.has_value());
                                      EXPECT_EQ(found->plainText(), "a");
                                      EXPECT_EQ(link, "http://1");
                                    });
  EXPECT_EQ(calls, 1);
}

TEST(MarkdownTest, UnsafeSchemesKeepTheirStylingButCarryNoLinkOrPicture) {
  // Rejection ignores case and a leading control character.
  const char* schemes[] = {"javascript:alert(1)", "JavaScript:x", "data:text/html,x", "file:///etc/passwd",
                           "vbscript:x", "\x01javascript:x"};
  LCMarkdownSyntaxGenerator generator;
  for (const char* url : schemes) {
    std::string link = std::string("[t](") + url + ")";
    StyledText styled = generator.startParse(link);
    // The link pattern stops at the first ")" of the URL; what matters is the text run.
    EXPECT_EQ(styled.attributesAt(0).color, kMarkdownGreenColor) << url;
    EXPECT_FALSE(styled.attributesAt(0).link.has_value()) << url;

    std::string picture = std::string("x ![p](") + url + ")";
    StyledText pictured = generator.startParse(picture);
    // After "x " the picture starts at unit 2, so the zero-width character sits at 2 and the space
    // at 3, which must carry no image.
    ASSERT_GE(pictured.length(), 4) << url;
    EXPECT_EQ(pictured.substring(TextRange{2, 2}).plainText(), std::string(kZW) + " ") << url;
    EXPECT_FALSE(pictured.attributesAt(3).image.has_value()) << url;
  }
  // An ordinary scheme still links, whatever its case.
  EXPECT_EQ(generator.startParse("[t](HTTPS://a.b)").attributesAt(0).link, "HTTPS://a.b");
  // A custom scheme containing dots is kept as a link.
  EXPECT_EQ(generator.startParse("[t](lumio.native.app://x)").attributesAt(0).link, "lumio.native.app://x");
}

TEST(MarkdownTest, RangesCountUTF16UnitsAfterAnEmoji) {
  LCMarkdownSyntaxGenerator generator;
  // The four-byte character before them takes two UTF-16 units, so after it and a space, x sits at
  // unit 3 and y at unit 5.
  StyledText text = generator.startParse("\xF0\x9F\x98\x80 [x](http://a.b) **y**");
  EXPECT_EQ(text.plainText(), "\xF0\x9F\x98\x80 x y");
  TextRange range;
  EXPECT_EQ(text.attributesAt(3, &range).link, "http://a.b");
  EXPECT_EQ(range, (TextRange{3, 1}));
  EXPECT_EQ(text.attributesAt(5, &range).font->family, "HelveticaNeue-Bold");
  EXPECT_EQ(range, (TextRange{5, 1}));
}

// Repeats unit until out holds at least bytes, so the last copy may run past that size.
std::string repeat(const std::string& unit, size_t bytes) {
  std::string out;
  while (out.size() < bytes) out += unit;
  return out;
}

TEST(MarkdownTest, HostileInputsLeaveTheirPassUnstyledAndSayWhy) {
  LCMarkdownSyntaxGenerator generator;
  struct {
    std::string body;
    const char* pass;
  } cases[] = {
      {repeat("[a] ", 32 * 1024), "markdown reference uses"},
      {repeat("![", 16 * 1024), "markdown images"},
      {repeat("[", 8 * 1024), "markdown reference uses"},
  };
  for (const auto& c : cases) {
    LogCapture log;
    // The definition at the end makes the reference uses pass search the body.
    std::string body = "**bold** " + c.body + "\n[1]: http://x.com";
    StyledText text = generator.startParse(body);
    // The bounded pass changes nothing; the others still style the text.
    std::string expected = generator.parseToTypical(body);
    // parseToTypical keeps "**bold** " as written; dropping its four asterisks (bytes 0-1 and 6-7)
    // must give startParse's text. This shows the bounded pass changed nothing, while
    // normalisation still removed the definition line.
    EXPECT_EQ(text.plainText(), expected.substr(2, 4) + expected.substr(8)) << c.pass;
    EXPECT_EQ(text.attributesAt(0).font->family, "HelveticaNeue-Bold") << c.pass;
    // The log names the pass that gave up and says its step budget ran out.
    EXPECT_TRUE(log.contains(c.pass)) << c.pass;
    EXPECT_TRUE(log.contains("step budget")) << c.pass;
    // Counted steps, not time: the same text always gives the same result.
    EXPECT_EQ(generator.startParse(body), text) << c.pass;
  }
}

TEST(MarkdownTest, OrdinaryLongPostsAreNotBounded) {
  std::string unit =
      "## Day\n\nToday I worked through the **unit**. The hardest part was *remembering* forms.\n"
      " - morning: reading from the [unit text](http://e.com/u)\n1. Summary: 12 items.\n"
      "> Tip: say it first.\n![notes](http://img.e.com/n.png)\nUseful: https://d.e.com/t?l=en&x=1\n";
  // About 4 MB of ordinary posts mixing every construct stays within every budget: nothing is
  // logged, and no bold or link markers survive.
  std::string body = repeat(unit, 64 * 1024);
  LogCapture log;
  StyledText text = LCMarkdownSyntaxGenerator().startParse(body);
  EXPECT_FALSE(log.contains("step budget"));
  EXPECT_EQ(text.plainText().find("**"), std::string::npos);
  EXPECT_EQ(text.plainText().find("]("), std::string::npos);
}

TEST(MarkdownTest, ParsesOnSeveralThreadsAtOnceAgree) {
  std::string body =
      "# Notes\n**a** *b* [c][1] ![d](http://p/x.png)\n - e\n1. f\n> g\nhttp://h.com/i\n---\n[1]: http://c.com";
  // The default generator is shared. Four threads each parse 50 times and count results that
  // differ from one parse made before they start, each into its own slot, so the counters need no
  // lock.
  const StyledText expected = LCMarkdownSyntaxGenerator::defaultGenerator().startParse(body);
  std::vector<std::thread> threads;
  std::vector<int> mismatches(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        if (!(LCMarkdownSyntaxGenerator::defaultGenerator().startParse(body) == expected)) ++mismatches[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int m : mismatches) EXPECT_EQ(m, 0);
}

}  // namespace
}  // namespace lum
