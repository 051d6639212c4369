/*
 * Tests the request-body builders and the header list: form encoding and form bodies, multipart
 * bodies with a given or generated boundary, and header fields whose names ignore case and whose
 * order survives set and remove.
 */
#include "lum/platform/http_body.h"
#include "lum/platform/url.h"

#include <gtest/gtest.h>

#include "lum/platform/http_headers.h"

namespace lum {
namespace {

TEST(HttpBodyTest, FormEncodingKeepsOnlyUnreservedCharacters) {
  const std::pair<const char*, const char*> cases[] = {
      {"abcXYZ019-._~", "abcXYZ019-._~"},
      {"a b", "a%20b"},
      {"a+b&c=d", "a%2Bb%26c%3Dd"},
      {"/?#%", "%2F%3F%23%25"},
      {"你", "%E4%BD%A0"},
      {"", ""},
  };
  // Only ASCII letters, digits and "-._~" pass; every other byte, each UTF-8 byte included,
  // becomes %XX in uppercase hex.
  for (const auto& [in, out] : cases) EXPECT_EQ(percentEncodeComponent(in), out) << in;
  EXPECT_EQ(formURLEncodedString({{"q", "a b"}, {"tag", "x&y"}, {"empty", ""}}), "q=a%20b&tag=x%26y&empty=");
  EXPECT_EQ(formURLEncodedBody({}).contentType, "application/x-www-form-urlencoded");
}

TEST(HttpBodyTest, MultipartLaysOutFieldsAndFiles) {
  const HttpBody body = multipartBody(
      {MultipartPart::field("na\"me", "v"), MultipartPart::file("f", "a\r\n.txt", "text/plain\r\nX: y", "data")}, "B");
  EXPECT_EQ(body.contentType, "multipart/form-data; boundary=B");
  // Quotes and CR/LF in names and filenames become %22, %0D, %0A, while CR/LF in the content type
  // are dropped, so no part adds its own header line; the body closes with "--B--".
  EXPECT_EQ(body.bytes,
            "--B\r\nContent-Disposition: form-data; name=\"na%22me\"\r\n\r\nv\r\n"
            "--B\r\nContent-Disposition: form-data; name=\"f\"; filename=\"a%0D%0A.txt\"\r\n"
            "Content-Type: text/plainX: y\r\n\r\ndata\r\n"
            "--B--\r\n");
}

TEST(HttpBodyTest, RandomBoundaryNeverOccursInAPart) {
  // The value copies the look of a generated boundary; the body must still open with the boundary
  // line, and the boundary must exceed 20 characters.
  const HttpBody body = multipartBody({MultipartPart::field("a", "lum-boundary-")});
  const std::string boundary = body.contentType.substr(body.contentType.find('=') + 1);
  EXPECT_GT(boundary.size(), 20u);
  EXPECT_EQ(body.bytes.find("--" + boundary + "\r\n"), 0u);
}

TEST(HttpHeadersTest, NamesIgnoreCaseAndSetKeepsThePosition) {
  HttpHeaders h;
  h.add("Accept", "a");
  h.add("set-cookie", "1");
  h.add("Set-Cookie", "2");
  h.add("X-Last", "z");
  EXPECT_EQ(h.values("SET-COOKIE"), (std::vector<std::string>{"1", "2"}));
  h.set("SET-COOKIE", "3");
  // set replaces the first matching field in place, keeping its spelling "set-cookie", and drops
  // the later duplicate.
  EXPECT_EQ(h.fields(), (std::vector<HttpHeaders::Field>{{"Accept", "a"}, {"set-cookie", "3"}, {"X-Last", "z"}}));
  EXPECT_EQ(h.remove("x-last"), 1u);
  EXPECT_FALSE(h.contains("X-Last"));
  EXPECT_EQ(h.value("accept"), "a");
  EXPECT_FALSE(h.value("Accept-Language"));
}

}  // namespace
}  // namespace lum
