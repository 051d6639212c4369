/*
 * Tests URL parsing and the escaping helpers beside it. parseURL splits a text into scheme, user
 * info, host, port, path, query and fragment, with flags that tell an absent query, fragment or
 * authority from an empty one; it returns nullopt for text that cannot be a URL. toString
 * reassembles the parts, and the round-trip test checks that nothing is lost. The encoding tests
 * set percentEncodeComponent, which encodes all but unreserved characters, apart from
 * percentEscapeURL, which keeps a URL's delimiters and valid escapes; percentDecode and
 * decodeFormURLEncoded undo them.
 */
#include "lum/platform/url.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lum {
namespace {

TEST(ParseURLTest, SplitsAbsoluteAndRelativeReferences) {
  // port is -1 when the text gives none or an empty one after the colon. Scheme and host come back
  // lowercased, surrounding spaces are trimmed, user info stays out of host and IPv6 brackets are
  // stripped. An authority with no path yields "/", while a text with no authority keeps its path
  // as written.
  struct Case {
    const char* text;
    const char* scheme;
    const char* host;
    int port;
    const char* path;
    const char* query;
    const char* fragment;
  } cases[] = {
      {"https://API.Lumio.test:8443/api/v1/words/?q=1&x=2#top", "https", "api.lumio.test", 8443, "/api/v1/words/",
       "q=1&x=2", "top"},
      {"HTTP://lumio.test", "http", "lumio.test", -1, "/", "", ""},
      {"http://lumio.test?x", "http", "lumio.test", -1, "/", "x", ""},
      {"  https://lumio.test/a b  ", "https", "lumio.test", -1, "/a b", "", ""},
      {"https://user:pw@lumio.test:443/", "https", "lumio.test", 443, "/", "", ""},
      {"http://[::1]:8080/x", "http", "::1", 8080, "/x", "", ""},
      {"http://lumio.test:/x", "http", "lumio.test", -1, "/x", "", ""},
      {"/api/v1/forum/thread/7/post/?page=2&reverse", "", "", -1, "/api/v1/forum/thread/7/post/", "page=2&reverse",
       ""},
      {"lumio.native.app://oauth/weibo/?redirect_url=%2Fhome", "lumio.native.app", "oauth", -1, "/weibo/",
       "redirect_url=%2Fhome", ""},
      {"about:blank", "about", "", -1, "blank", "", ""},
      {"forum/uses/", "", "", -1, "forum/uses/", "", ""},
  };
  for (const auto& c : cases) {
    auto url = parseURL(c.text);
    ASSERT_TRUE(url.has_value()) << c.text;
    EXPECT_EQ(url->scheme, c.scheme) << c.text;
    EXPECT_EQ(url->host, c.host) << c.text;
    EXPECT_EQ(url->port, c.port) << c.text;
    EXPECT_EQ(url->path, c.path) << c.text;
    EXPECT_EQ(url->query, c.query) << c.text;
    EXPECT_EQ(url->fragment, c.fragment) << c.text;
  }
}

TEST(ParseURLTest, RefusesWhatCannotBeAURL) {
  // Refused shapes: an empty host, a port above 65535 or with a non-digit, a space or line break
  // in the host, unbalanced or empty brackets, bracketed text that is not IPv6, text after a
  // closing bracket, a second colon before the port, and https followed by no "//" (although
  // "about:blank" is accepted above).
  for (const char* text : {"https://", "http:///path", "http://lumio.test:99999/", "http://lumio.test:8a/",
                           "http://lu mio.test/", "http://[::1/", "http://[]/", "https:lumio.test/x",
                           "http://lumio\r\n.test/", "//[([(]", "http://[lumio.test]/", "http://[1.2.3.4]/",
                           "http://[::1]x/", "http://a:b:80/", "//a]b/"}) {
    EXPECT_FALSE(parseURL(text).has_value()) << text;
  }
}

// Whatever parses, reassembled, parses back to the same parts: a table of
// awkward shapes and a deterministic stream of random texts over the
// characters that matter to the splitter.
TEST(ParseURLTest, ReassembledURLsParseBackToTheSameParts) {
  // Compares the has-flags too, because "a?" and "a" differ only in hasQuery, and that difference
  // must survive reassembly.
  auto same = [](const URLParts& a, const URLParts& b) {
    return a.scheme == b.scheme && a.userInfo == b.userInfo && a.host == b.host && a.port == b.port &&
           a.path == b.path && a.query == b.query && a.fragment == b.fragment && a.hasAuthority == b.hasAuthority &&
           a.hasQuery == b.hasQuery && a.hasFragment == b.hasFragment;
  };
  std::vector<std::string> texts = {"http://[::FFFF:1.2.3.4]:080/", "foo:////x", "foo://:80", "//@h", "x#a#b?c",
                                    "HTTP://u@v@Host:0/p?q#f", "http://[fe80::1]", "a:", "1a:b", "//"};
  // Holds the characters the splitter treats specially, plus a letter, a digit, a dot, a percent
  // sign, an uppercase hex letter and a space.
  const std::string alphabet = "[]:/?#@a1.%F ";
  uint32_t seed = 12345;
  for (int i = 0; i < 20000; ++i) {
    std::string text = i % 2 ? "http://" : "";
    const int length = static_cast<int>(seed % 12);
    for (int j = 0; j < length; ++j) {
      // Linear congruential step, wrapping modulo 2^32 through unsigned overflow; the character
      // index is taken from the higher bits by the shift below.
      seed = seed * 1103515245u + 12345u;
      text.push_back(alphabet[(seed >> 16) % alphabet.size()]);
    }
    // One extra step so that the next text's length does not reuse the seed of this text's last
    // character.
    seed = seed * 1103515245u + 12345u;
    texts.push_back(std::move(text));
  }
  size_t parsed = 0;
  for (const std::string& text : texts) {
    auto url = parseURL(text);
    if (!url) continue;
    ++parsed;
    auto again = parseURL(url->toString());
    ASSERT_TRUE(again.has_value()) << text << " -> " << url->toString();
    EXPECT_TRUE(same(*url, *again)) << text << " -> " << url->toString();
    // A host without a colon is not IPv6, so it must never keep square brackets after parsing.
    if (url->hasAuthority && !url->host.empty() && url->host.find(':') == std::string::npos) {
      EXPECT_EQ(url->host.find_first_of("[]"), std::string::npos) << text;
    }
  }
  // Requires more than a quarter of the texts to parse, so the round trip cannot pass by rejecting
  // nearly everything.
  EXPECT_GT(parsed, texts.size() / 4);
}

TEST(ParseURLTest, DerivedPartsAndReassembly) {
  auto url = parseURL("https://www.lumio.test/social/complete/wechat/?code=1#x");
  ASSERT_TRUE(url);
  // With no port given, effectivePort falls back to the scheme's default, 443 for https; origin
  // leaves that default out.
  EXPECT_EQ(url->effectivePort(), 443);
  EXPECT_TRUE(url->isSecureScheme());
  EXPECT_EQ(url->origin(), "https://www.lumio.test");
  EXPECT_EQ(url->pathAndQuery(), "/social/complete/wechat/?code=1");
  EXPECT_EQ(url->toString(), "https://www.lumio.test/social/complete/wechat/?code=1#x");

  // The bare "?" sets hasQuery with an empty query, so toString gives the "?" back. origin keeps
  // the IPv6 brackets and the explicit port 8080.
  auto v6 = parseURL("http://[::1]:8080/a?");
  ASSERT_TRUE(v6);
  EXPECT_EQ(v6->effectivePort(), 8080);
  EXPECT_FALSE(v6->isSecureScheme());
  EXPECT_EQ(v6->origin(), "http://[::1]:8080");
  EXPECT_EQ(v6->toString(), "http://[::1]:8080/a?");
}

TEST(IsIPAddressTest, RecognisesLiteralsOnly) {
  EXPECT_TRUE(isIPAddress("127.0.0.1"));
  EXPECT_TRUE(isIPAddress("::1"));
  EXPECT_TRUE(isIPAddress("[fe80::1]"));
  EXPECT_FALSE(isIPAddress("256.0.0.1"));
  EXPECT_FALSE(isIPAddress("1.2.3"));
  EXPECT_FALSE(isIPAddress("1.2.3.4.5"));
  EXPECT_FALSE(isIPAddress("api.lumio.test"));
  EXPECT_FALSE(isIPAddress("1.2.3.com"));
}

// Each UTF-8 byte becomes its own uppercase %XX, so the two characters give six escapes; "%" is
// itself encoded, so an existing escape is never taken as one.
TEST(PercentEncodeComponentTest, EncodesEverythingButUnreserved) {
  struct Case {
    const char* input;
    const char* expected;
  } cases[] = {
      {"a b", "a%20b"},
      {"单词", "%E5%8D%95%E8%AF%8D"},
      {"&", "%26"},
      {"#", "%23"},
      {"+", "%2B"},
      {"a/b?c=d", "a%2Fb%3Fc%3Dd"},
      // In a component "%20" is three characters of text; they travel as such.
      {"%20", "%2520"},
      {"AZaz09-._~", "AZaz09-._~"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(percentEncodeComponent(c.input), c.expected) << c.input;
}

// Reserved delimiters, "+" and valid %XX stay as they are. Spaces, quotes, angle brackets, braces,
// "|", "\", "^", "`" and control characters are escaped. A "%" not followed by two hex digits
// becomes %25, which is why a second pass changes nothing.
TEST(PercentEscapeURLTest, EscapesOnlyWhatCannotStandInAURL) {
  struct Case {
    const char* input;
    const char* expected;
  } cases[] = {
      {"/api/v1/words/look up/", "/api/v1/words/look%20up/"},
      {"/api/v1/words/单词/", "/api/v1/words/%E5%8D%95%E8%AF%8D/"},
      {"/api/v1/search/?q=a&b=c#top", "/api/v1/search/?q=a&b=c#top"},
      {"/a?x=1+2&y=a:b@c", "/a?x=1+2&y=a:b@c"},
      {"/a%20b/?q=%E5%8D%95", "/a%20b/?q=%E5%8D%95"},
      {"/say \"hi\" <b>", "/say%20%22hi%22%20%3Cb%3E"},
      {"/{x}|\\^`", "/%7Bx%7D%7C%5C%5E%60"},
      {"/100%", "/100%25"},
      {"/%zz%4", "/%25zz%254"},
      {"https://www.lumio.test/a b?c=d e", "https://www.lumio.test/a%20b?c=d%20e"},
      {"/tab\there", "/tab%09here"},
  };
  for (const auto& c : cases) {
    std::string once = percentEscapeURL(c.input);
    EXPECT_EQ(once, c.expected) << c.input;
    EXPECT_EQ(percentEscapeURL(once), once) << "escaping twice changed " << c.input;
  }
}

TEST(PercentDecodeTest, DecodesValidSequencesAndKeepsTheRest) {
  EXPECT_EQ(percentDecode("%E5%8D%95%E8%AF%8D"), "单词");
  // "+" becomes a space only when the second argument is true; a "%" without two valid hex digits
  // is kept as literal text.
  EXPECT_EQ(percentDecode("a+b%20c"), "a+b c");
  EXPECT_EQ(percentDecode("a+b%20c", true), "a b c");
  EXPECT_EQ(percentDecode("100%"), "100%");
  EXPECT_EQ(percentDecode("%zz%4"), "%zz%4");
  EXPECT_EQ(percentDecode(percentEncodeComponent("a b&c=单词")), "a b&c=单词");
}

TEST(DecodeFormURLEncodedTest, SplitsAndDecodesPairsInOrder) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(decodeFormURLEncoded(""), Pairs{});
  // The text is split on "&" and "=" before decoding, so the %26 inside the value becomes "&"
  // without starting a new pair.
  EXPECT_EQ(decodeFormURLEncoded("a=1&b=x+y%26z=2"), (Pairs{{"a", "1"}, {"b", "x y&z=2"}}));
  // Empty segments are skipped, a key without "=" gets an empty value, and repeated keys are kept
  // in order.
  EXPECT_EQ(decodeFormURLEncoded("&flag&&k=&k=v"), (Pairs{{"flag", ""}, {"k", ""}, {"k", "v"}}));
  // Only the first "=" separates key from value.
  EXPECT_EQ(decodeFormURLEncoded("q=a=b"), (Pairs{{"q", "a=b"}}));
}

}  // namespace
}  // namespace lum
