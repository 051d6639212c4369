/*
 * Tests LMRetryUtility's retry delay sequences and per-type cursors. Type 1 has its own sequence
 * and cursor, while every other type reads the type-0 sequence and cursor. Only types 0 and 1 can
 * advance or reset a cursor. SetUp resets singletons before each test, so the shared utility
 * starts every test with its cursors at zero.
 */
#include "lum/operations/utils/lm_retry_utility.h"

#include <gtest/gtest.h>

#include "lum/platform/settings.h"

namespace lum {
namespace {

class LMRetryUtilityTest : public ::testing::Test {
 protected:
  void SetUp() override { resetSingletons(); }
  LMRetryUtility& retry_ = LMRetryUtility::sharedUtility();
};

TEST_F(LMRetryUtilityTest, SequencesPerType) {
  EXPECT_EQ(LMRetryUtility::retryTimeSequenceForType(1), (std::vector<int64_t>{1, 1, 5, 5, 10, 20, 30, 40, 50, 60, 80}));
  const std::vector<int64_t> session = {5, 10, 20, 40, 80, 80, 80, 80, 80, 80, 80};
  // Types 0, 2 and -1 all get the same sequence, so any type other than 1 falls back to it.
  for (int64_t type : {0, 2, -1}) EXPECT_EQ(LMRetryUtility::retryTimeSequenceForType(type), session) << type;
}

TEST_F(LMRetryUtilityTest, TypeZeroRunsOutAfterElevenUpdatesAndResetRestarts) {
  std::vector<int64_t> seen;
  // Eleven delays come out before the value is empty. The ASSERT stops the loop if the cursor
  // never runs out.
  while (auto delay = retry_.currentRetryTimeForType(0)) {
    seen.push_back(*delay);
    retry_.updateRetryCursorForType(0);
    ASSERT_LE(seen.size(), 11u);
  }
  EXPECT_EQ(seen, LMRetryUtility::retryTimeSequenceForType(0));
  EXPECT_EQ(retry_.currentCursorForType(0), 11);
  retry_.updateRetryCursorForType(0);  // stays at the end
  EXPECT_EQ(retry_.currentCursorForType(0), 11);
  EXPECT_FALSE(retry_.currentRetryTimeForType(0).has_value());
  retry_.resetRetryTimeForType(0);
  EXPECT_EQ(retry_.currentRetryTimeForType(0), 5);
}

TEST_F(LMRetryUtilityTest, CursorsAreIndependentAndOtherTypesOnlyRead) {
  retry_.updateRetryCursorForType(1);
  retry_.updateRetryCursorForType(1);
  retry_.updateRetryCursorForType(1);
  EXPECT_EQ(retry_.currentCursorForType(1), 3);
  // Cursor 3 in the type-1 sequence is 5.
  EXPECT_EQ(retry_.currentRetryTimeForType(1), 5);
  EXPECT_EQ(retry_.currentCursorForType(0), 0);

  retry_.updateRetryCursorForType(0);
  retry_.updateRetryCursorForType(2);  // moves nothing
  EXPECT_EQ(retry_.currentCursorForType(0), 1);
  EXPECT_EQ(retry_.currentCursorForType(1), 3);
  // Type 2 reads the type-0 cursor against the type-0 sequence.
  EXPECT_EQ(retry_.currentCursorForType(2), 1);
  // Cursor 1 in the type-0 sequence gives 10.
  EXPECT_EQ(retry_.currentRetryTimeForType(2), 10);

  retry_.resetRetryTimeForType(2);  // resets nothing
  EXPECT_EQ(retry_.currentCursorForType(0), 1);
  retry_.resetRetryTimeForType(1);
  EXPECT_EQ(retry_.currentCursorForType(1), 0);
  EXPECT_EQ(retry_.currentCursorForType(0), 1);
}

}  // namespace
}  // namespace lum
