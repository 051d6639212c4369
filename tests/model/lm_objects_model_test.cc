/*
 * Tests LMObjectsModel, a page of TestTag records built by modelWithObjectsName from a payload
 * object. Records come from the named list key, or from "objects" when that key does not hold an
 * array. ipp and total are read as numbers, and a bad element is logged while the page is still
 * returned without records. hasNextPageForCurrentPage answers from ipp, total and whether any
 * records were read.
 */
#include "lum/model/lm_objects_model.h"

#include <gtest/gtest.h>

#include "lum/platform/log.h"
#include "model/test_records.h"

namespace lum {
namespace {

using test_records::TestTag;
using Page = LMObjectsModel<TestTag>;

// "?" stands for an unnamed tag, so a missing name shows up in a failure instead of being skipped.
std::vector<std::string> namesOf(const Page& page) {
  std::vector<std::string> names;
  for (const TestTag& tag : page.objects) names.push_back(tag.name.value_or("?"));
  return names;
}

// Only an object payload makes a page; null, arrays (even arrays of records), strings and numbers
// give none.
TEST(LMObjectsModelTest, OnlyAnObjectPayloadMakesAPage) {
  for (const char* text : {"null", "[]", "[{\"name\": \"a\"}]", "\"objects\"", "3"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(Page::modelWithObjectsName("objects", Json::parse(text)));
  }
}

TEST(LMObjectsModelTest, ReadsTheListKeyThenFallsBackToObjects) {
  struct Case {
    const char* payload;
    std::vector<std::string> names;
  } cases[] = {
      {R"({"threads": [{"name": "a"}, {"name": "b"}], "objects": [{"name": "z"}]})", {"a", "b"}},
      {R"({"objects": [{"name": "z"}]})", {"z"}},
      {R"({"threads": {"name": "a"}, "objects": [{"name": "z"}]})", {"z"}},
      {R"({"threads": null, "objects": [{"name": "z"}]})", {"z"}},
      {R"({"threads": [], "objects": [{"name": "z"}]})", {}},
      {R"({"ipp": 10})", {}},
      {R"({"objects": "z"})", {}},
  };
  // Any array under the named key wins, even an empty one. A non-array there falls back to
  // "objects", and if neither key holds an array the page is built with no records.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    auto page = Page::modelWithObjectsName("threads", Json::parse(c.payload));
    ASSERT_TRUE(page);
    EXPECT_EQ(namesOf(*page), c.names);
    // None of these payloads sets the page's page field.
    EXPECT_FALSE(page->page);
  }
}

// total read from the text "25" converts without a log line. An ipp of {} cannot convert, so it
// stays unset with one line, and the absent total stays unset too.
TEST(LMObjectsModelTest, ReadsIppAndTotalAsNumbers) {
  LogCapture capture;
  auto page = Page::modelWithObjectsName("objects", Json::parse(R"({"ipp": 10, "total": "25", "objects": []})"));
  ASSERT_TRUE(page);
  EXPECT_EQ(page->ipp, 10);
  EXPECT_EQ(page->total, 25);
  EXPECT_TRUE(capture.lines().empty());

  page = Page::modelWithObjectsName("objects", Json::parse(R"({"ipp": {}, "objects": []})"));
  ASSERT_TRUE(page);
  EXPECT_FALSE(page->ipp);
  EXPECT_FALSE(page->total);
  EXPECT_EQ(capture.lines().size(), 1u);
}

// A single bad element empties the whole list, not just that entry. The page keeps ipp, and the
// log line names the record class.
TEST(LMObjectsModelTest, MappingErrorIsLoggedAndThePageStillReturned) {
  LogCapture capture;
  auto page = Page::modelWithObjectsName("objects",
                                         Json::parse(R"({"ipp": 10, "total": 25, "objects": [{"name": "a"}, 7]})"));
  ASSERT_TRUE(page);
  EXPECT_TRUE(page->objects.empty());
  EXPECT_EQ(page->ipp, 10);
  EXPECT_EQ(capture.lines(),
            std::vector<std::string>{
                "LMObjectsModel error: element 1 of the array holds a number, expected an object for model: TestTag"});
}

// The outcomes fit a next page existing while currentPage × ipp is below total: 2×10=20 < 25 gives
// true, and 3×10=30 is not below 25 or 30. Missing ipp, missing total or no records gives false,
// and the INT64_MAX case must not overflow into true.
TEST(LMObjectsModelTest, NextPage) {
  struct Case {
    std::optional<int64_t> ipp;
    std::optional<int64_t> total;
    bool hasObjects;
    int64_t currentPage;
    bool expected;
  } cases[] = {
      {10, 25, true, 1, true},
      {10, 25, true, 2, true},
      {10, 25, true, 3, false},
      {10, 30, true, 3, false},
      {10, 25, false, 1, false},
      {std::nullopt, 25, true, 1, false},
      {10, std::nullopt, true, 1, false},
      {INT64_MAX, INT64_MAX, true, 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.ipp.value_or(-1) << " " << c.total.value_or(-1) << " "
                                      << c.hasObjects << " " << c.currentPage);
    Page page;
    page.ipp = c.ipp;
    page.total = c.total;
    // A default record is added only so the page has objects; its contents do not matter.
    if (c.hasObjects) page.objects.emplace_back();
    EXPECT_EQ(page.hasNextPageForCurrentPage(c.currentPage), c.expected);
  }
}

// "members" is absent, so the records come from "objects", and "id": "4" becomes 4. Page 2 has a
// next page (20 < 25) and page 3 does not.
TEST(LMObjectsModelTest, PagedPayloadEndToEnd) {
  auto page = Page::modelWithObjectsName(
      "members", Json::parse(R"({"ipp": 10, "total": 25, "objects": [{"name": "a", "id": "4"}]})"));
  ASSERT_TRUE(page);
  ASSERT_EQ(page->objects.size(), 1u);
  EXPECT_EQ(page->objects[0].objectId, 4);
  EXPECT_TRUE(page->hasNextPageForCurrentPage(2));
  EXPECT_FALSE(page->hasNextPageForCurrentPage(3));
}

}  // namespace
}  // namespace lum
