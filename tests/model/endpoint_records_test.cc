// Records of the general endpoints that do more than a plain key map: dates,
// derived flags, the feedback envelope, and records kept whole.
#include <gtest/gtest.h>

#include "lum/model/app/lm_language.h"
#include "lum/model/app/lm_recommend.h"
#include "lum/model/app/lum_soup.h"
#include "lum/model/book/lm_book_comment.h"
#include "lum/model/ask/lum_ask_answer.h"
#include "lum/model/ask/lum_ask_comment.h"
#include "lum/model/help/lm_feedback.h"
#include "lum/platform/log.h"

namespace lum {
namespace {

TEST(EndpointRecordsTest, AskCommentDatesReadWithTheirZone) {
  auto comment = LumAskComment::modelWithJSON(Json::parse(
                                                  R"({"id":"c1","created_at":"2018-03-01T13:05:00+0800",
                                                      "updated_at":"","num_vote":"12"})"))
                     .takeModel();
  ASSERT_TRUE(comment);
  EXPECT_EQ(comment->commentID, "c1");
  ASSERT_TRUE(comment->createdAt);
  EXPECT_EQ(comment->createdAt->time_since_epoch(), std::chrono::seconds(1519880700));  // 05:05 UTC
  EXPECT_FALSE(comment->updatedAt);  // an empty date gives no date
  EXPECT_EQ(comment->favoriteCount, 12);

  auto answer = LumAskAnswer::modelWithJSON(Json::parse(R"({"id":"a","share_urls":{"wechat":"u"}})")).takeModel();
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->voted());  // no "voted": not voted
  EXPECT_EQ(answer->shareUrls, (Json{{"wechat", "u"}}));
}

TEST(EndpointRecordsTest, FeedbackEnvelopeAndDerivedValues) {
  EXPECT_TRUE(LMFeedback::modelWithJSON(Json::parse(R"({"id":3})")).isNothing());  // no "feedback" object
  auto one = LMFeedback::modelWithJSON(Json::parse(
                                           R"({"feedback":{"id":3,"status":2,"read_status":true,
                                               "report_time":"2018-03-01T13:05:00Z",
                                               "last_modify_time":"2018-03-01 13:05:00"}})"))
                 .takeModel();
  ASSERT_TRUE(one);
  EXPECT_EQ(one->objectId, 3);
  EXPECT_FALSE(one->canReply());
  EXPECT_FALSE(one->hasRead());
  EXPECT_TRUE(one->reportTime());
  EXPECT_EQ(one->reportTime(), one->lastModifyTime());  // the second format is the fallback
  EXPECT_FALSE(one->feedback_replies);                  // only arrays fill missing replies

  LMFeedback open;
  EXPECT_TRUE(open.canReply());
  EXPECT_TRUE(open.hasRead());
  open.report_time = "March";
  EXPECT_FALSE(open.reportTime());
}

TEST(EndpointRecordsTest, LanguageKeepsTheWholeObject) {
  const Json received = Json::parse(R"({"language_code":"en","label":"English","extra":{"a":[1,null]}})");
  auto language = LMLanguage::modelWithJSON(received).takeModel();
  ASSERT_TRUE(language);
  EXPECT_EQ(language->language_code, "en");
  EXPECT_EQ(language->json(), received);
}

// The records that keep the object they received give it back without its
// null entries, like every other record's json().
TEST(EndpointRecordsTest, WholeObjectRecordsDropNullEntries) {
  const Json received = Json::parse(R"({"id":3,"language_code":"en","gone":null,"kept":{"a":[1,null],"b":null}})");
  Json expected = received;
  expected.erase("gone");
  const std::vector<std::pair<const char*, Json>> cases = {
      {"LumSoup", LumSoup::modelWithJSON(received).takeModel()->json()},
      {"LMRecommend", LMRecommend::modelWithJSON(received).takeModel()->json()},
      {"LMBookComment", LMBookComment::modelWithJSON(received).takeModel()->json()},
      {"LMLanguage", LMLanguage::modelWithJSON(received).takeModel()->json()},
  };
  for (const auto& [name, json] : cases) EXPECT_EQ(json, expected) << name;
}

}  // namespace
}  // namespace lum

namespace lum {
namespace {

// Records that keep a text "id" of their own read ids like "a7f3" without a
// log line per record; numeric ids still fill objectId.
TEST(EndpointRecordsTest, TextIdsReadQuietly) {
  LogCapture log;
  auto answers = LumAskAnswer::modelWithJSON(Json::parse(R"([{"id":"a7f3"},{"id":"12"}])")).takeArray();
  ASSERT_TRUE(answers);
  ASSERT_EQ(answers->size(), 2u);
  EXPECT_EQ((*answers)[0].answerID, "a7f3");
  EXPECT_FALSE((*answers)[0].objectId);
  EXPECT_EQ((*answers)[1].objectId, 12);
  EXPECT_TRUE(log.lines().empty());
}

}  // namespace
}  // namespace lum
