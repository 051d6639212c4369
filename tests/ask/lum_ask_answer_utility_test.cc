// The question-and-answer counters and the records' dates.
#include <gtest/gtest.h>

#include "lum/ask/lum_ask_answer_utility.h"
#include "lum/model/ask/lum_ask_comment.h"
#include "lum/model/ask/lum_ask_user.h"

namespace lum {
namespace {

// Below 10000 the number is printed as is, sign included. From 10000 on it is divided by 10000 and
// rounded to one decimal with 万: 12345 gives 1.2, 99999 gives 10.0 and 1234567 gives 123.5. Every
// result starts with a space.
TEST(LumAskAnswerUtilityTest, AbbreviatesFromTenThousandOn) {
  const std::pair<int64_t, const char*> cases[] = {
      {0, " 0"},           {-3, " -3"},          {9999, " 9999"},       {10000, " 1.0万"},
      {12345, " 1.2万"},   {15000, " 1.5万"},    {99999, " 10.0万"},    {1234567, " 123.5万"},
  };
  for (const auto& [number, text] : cases) EXPECT_EQ(LumAskAnswerUtility::abbreviateForNumber(number), text) << number;
}

// Hours run 1 to 24 in the comment pattern; the zone is a numeric offset.
TEST(LumAskAnswerUtilityTest, CommentDatesFollowTheirPattern) {
  // nullopt means createdAt must stay unset: there is no offset, a space instead of T, or empty
  // text.
  const std::pair<const char*, std::optional<int64_t>> cases[] = {
      {"2018-03-01T13:05:00+0800", 1519880700},
      {"2018-03-01T24:30:00+0000", 1519864200},  // 24 is the first hour of the day
      {"2018-03-01T13:05:00", std::nullopt},
      {"2018-03-01 13:05:00+0800", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, seconds] : cases) {
    SCOPED_TRACE(text);
    // A date that does not parse leaves createdAt unset but still yields the comment.
    auto comment = LumAskComment::modelWithJSON(Json{{"id", "c"}, {"created_at", text}}).takeModel();
    ASSERT_TRUE(comment);
    if (seconds) {
      ASSERT_TRUE(comment->createdAt);
      EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(comment->createdAt->time_since_epoch()).count(),
                *seconds);
    } else {
      EXPECT_FALSE(comment->createdAt);
    }
  }
  auto user = LumAskUser::modelWithJSON(Json{{"id", "u7"}, {"nickname", "N"}}).takeModel();
  ASSERT_TRUE(user);
  // The JSON id lands in userId.
  EXPECT_EQ(user->userId, "u7");
}

}  // namespace
}  // namespace lum
