// Check-in records: task progress texts, the calendar's lenient keys and its
// look-ups in two zones, note headings, comment times and the page merge.
#include <gtest/gtest.h>

#include <fstream>

#include "lum/date/date_format.h"
#include "lum/model/punch/lm_punch_calendar.h"
#include "lum/model/punch/lm_punch_note.h"
#include "lum/model/punch/lm_punch_qualification.h"
#include "lum/platform/time_zone.h"
#include "support/settings_fixture.h"
#include "support/temp_dir.h"

namespace lum {
namespace {

// Parses a task from JSON text and unwraps the model.
LMTask task(const char* json) { return *LMTask::modelWithJSON(std::string_view(json)).takeModel(); }

TEST(PunchModelsTest, TaskProgressTexts) {
  struct Case {
    const char* json;
    const char* info;
    int64_t finished;
    LMPunchTaskType type;
  };
  // finished is num_today minus num_left, so 12 − 2 = 10. info is empty when finished is not
  // positive, when num_left is missing or meta is not an object, or when an "other" task has no
  // task_name_cn. Fractions are truncated: 12.9 → 12 and −2.9 → −2, so 12 − (−2) = 14.
  const Case cases[] = {
      {R"({"name":"lexio","meta":{"num_today":12,"num_left":2}})", "学习了 10 个单词", 10, LMPunchTaskTypeVocabulary},
      {R"({"name":"phrasa","meta":{"num_today":5,"num_left":0}})", "学习了 5 个句子", 5, LMPunchTaskTypeSentence},
      {R"({"name":"lectra","meta":{"num_today":1,"num_left":0}})", "阅读了 1 篇文章", 1, LMPunchTaskTypeReading},
      {R"({"name":"auris","meta":{"num_today":9,"num_left":1}})", "完成了 8 句听力", 8, LMPunchTaskTypeListening},
      {R"({"name":"vocara","meta":{"num_today":3,"num_left":1}})", "完成了 2 个句子", 2, LMPunchTaskTypeSpeaking},
      {R"({"name":"gazetta","task_name_cn":"篇新闻","meta":{"num_today":4,"num_left":1}})", "学习了 3 篇新闻", 3,
       LMPunchTaskTypeOther},
      {R"({"name":"gazetta","meta":{"num_today":4,"num_left":1}})", "", 3, LMPunchTaskTypeOther},
      {R"({"name":"lexio","meta":{"num_today":3,"num_left":5}})", "", -2, LMPunchTaskTypeVocabulary},
      {R"({"name":"lexio","meta":{"num_today":3,"num_left":3}})", "", 0, LMPunchTaskTypeVocabulary},
      {R"({"name":"lexio","meta":{"num_today":3}})", "", 0, LMPunchTaskTypeVocabulary},
      {R"({"name":"lexio","meta":"none"})", "", 0, LMPunchTaskTypeVocabulary},
      // Fractions are cut towards zero; a count past 64 bits reads as absent.
      {R"({"name":"lexio","meta":{"num_today":12.9,"num_left":-2.9}})", "学习了 14 个单词", 14,
       LMPunchTaskTypeVocabulary},
      {R"({"name":"lexio","meta":{"num_today":3.3e56,"num_left":2}})", "", 0, LMPunchTaskTypeVocabulary},
      {R"({"name":"lexio","meta":{"num_today":5,"num_left":-1e300}})", "", 0, LMPunchTaskTypeVocabulary},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    LMTask t = task(c.json);
    EXPECT_EQ(t.infoString(), c.info);
    EXPECT_EQ(t.taskFinished(), c.finished);
    EXPECT_EQ(t.punchTaskType(), c.type);
  }
  // learningInfoString joins the non-empty task texts with ", "; the sentence task has 1 − 1 = 0
  // and is left out. The string ids "7" and "9" are read as integers.
  auto q = LMPunchQualification::modelWithJSON(std::string_view(
      R"({"id":"7","checked":true,"tasks":[{"name":"lexio","meta":{"num_today":2,"num_left":0}},
          {"name":"phrasa","meta":{"num_today":1,"num_left":1}},{"name":"auris","meta":{"num_today":4,"num_left":0}}],
          "track_object":{"code":"c","share_url":"https://www.lumio.test/x","object_id":"9"}})"))
               .takeModel();
  ASSERT_TRUE(q);
  EXPECT_EQ(q->learningInfoString(), "学习了 2 个单词, 完成了 4 句听力");
  EXPECT_EQ(q->punch_id, 7);
  ASSERT_TRUE(q->trackObject);
  EXPECT_EQ(q->trackObject->objectId, 9);
  EXPECT_EQ(LMPunchQualification().learningInfoString(), "");
}

TEST(PunchModelsTest, CalendarKeysAreReadLeniently) {
  // Date values that are not objects are tolerated; only the first entry counts toward
  // punchDaysThisMonth, giving 1. The numeric user_id becomes the text "42", and the text "12"
  // becomes the day count 12.
  auto calendar = LMPunchCalendar::modelWithJSON(std::string_view(
                      R"({"dates":{"2026-12-01":{"id":5,"num_checkin_days":3},"2026-12-02":{},"2026-12-03":[1],
                          "2026-12-04":"x"},"user_id":42,"days":"12"})"))
                      .takeModel();
  ASSERT_TRUE(calendar);
  ASSERT_TRUE(calendar->dates);
  EXPECT_EQ(calendar->punchDaysThisMonth(), 1);
  EXPECT_EQ(calendar->dates->at("2026-12-01").punchId, 5);
  EXPECT_EQ(calendar->user_id, "42");
  EXPECT_EQ(calendar->days, 12);

  // A day count past 64 bits is not a count.
  auto huge = LMPunchCalendar::modelWithJSON(std::string_view(R"({"days":9.5e40})")).takeModel();
  ASSERT_TRUE(huge);
  EXPECT_FALSE(huge->days);
  auto cut = LMPunchCalendar::modelWithJSON(std::string_view(R"({"days":12.7})")).takeModel();
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->days, 12);

  // An array where an object or a number belongs leaves that field unset, and the month count is
  // then 0.
  auto odd = LMPunchCalendar::modelWithJSON(std::string_view(R"({"dates":[],"user_id":"u-1","days":[]})")).takeModel();
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->user_id, "u-1");
  EXPECT_FALSE(odd->days);
  EXPECT_EQ(odd->punchDaysThisMonth(), 0);
  EXPECT_FALSE(odd->image_url_weibo);
}

TEST(PunchModelsTest, CalendarLooksUpTheDeviceDayInEitherZone) {
  auto calendar = LMPunchCalendar::modelWithJSON(std::string_view(
                      R"({"dates":{"2026-12-31":{"id":1,"num_checkin_days":10},"2027-01-01":{"id":2,"num_checkin_days":11}}})"))
                      .takeModel();
  ASSERT_TRUE(calendar);
  // 2026-12-31 20:00 UTC is still the 31st in New York and already the
  // 1st in Shanghai.
  const WallTime instant = *parseDate("2026-12-31 20:00:00", "yyyy-MM-dd HH:mm:ss", DateZone::utc());
  {
    ScopedDeviceTimeZone zone("America/New_York");
    EXPECT_EQ(LMPunchCalendar::dateStringForDate(instant), "2026-12-31");
    ASSERT_TRUE(calendar->calendarDateForDate(instant));
    EXPECT_EQ(calendar->calendarDateForDate(instant)->punchId, 1);
  }
  {
    ScopedDeviceTimeZone zone("Asia/Shanghai");
    EXPECT_EQ(LMPunchCalendar::dateStringForDate(instant), "2027-01-01");
    EXPECT_EQ(calendar->calendarDateForDate(instant)->punchId, 2);
    // One day later falls on a key the calendar lacks, so the look-up gives nothing.
    EXPECT_FALSE(calendar->calendarDateForDate(instant + std::chrono::hours(24)));
  }
  EXPECT_NE(calendar->dates->at("2026-12-31").description().find("num_checkin_days : 10, punch id :<"),
            std::string::npos);
}

class PunchNoteTextTest : public ::testing::Test {
 protected:
  // Writes a localized table with the two suffixes and points resourceDirectory at it, so postTime
  // picks them up.
  PunchNoteTextTest() {
    std::filesystem::create_directories(resources_.path() / "zh-Hans");
    // Suffixes with letters and a quote: they must stay literal text.
    std::ofstream(resources_.path() / "zh-Hans" / "Localizable.json")
        << R"({"post_time_month":"mo","post_time_day":"d'y"})";
    Json root = test::baseSettings(dir_.path().string());
    root["resourceDirectory"] = resources_.path().string();
    settings_ = std::make_unique<test::ScopedSettings>(root);
  }
  test::TempDir dir_;
  test::TempDir resources_;
  std::unique_ptr<test::ScopedSettings> settings_;
};

TEST_F(PunchNoteTextTest, CommentTimeQuotesTheLocalizedSuffixes) {
  LMPunchNoteComment comment;
  comment.date = "2026-03-07";
  // Month and day are written without leading zeros, with each suffix quoted so that its letters
  // and its quote are not read as pattern symbols.
  EXPECT_EQ(comment.postTime(), "3mo7d'y");
  comment.date = "2026-02-30";
  // A day that does not exist in the calendar gives no text, not a shifted date.
  EXPECT_FALSE(comment.postTime());

  LMPunchNote note;
  note.checkin_date = "2026-03-07";
  // The day is rewritten with slashes; a date that cannot be parsed gives nullopt, as favorDate
  // shows.
  EXPECT_EQ(note.punchDateString(), "2026/03/07");
  LMPunchNoteFavor favor;
  favor.date = "bad";
  EXPECT_FALSE(favor.favorDate());
}

// The accent-coloured pieces of a heading, as text.
std::vector<std::string> accented(const StyledText& text) {
  // Keeps the text of each run whose colour is exactly kPunchNoteAccentColor.
  std::vector<std::string> out;
  for (const auto& run : text.runs()) {
    if (run.attributes.color == std::string(kPunchNoteAccentColor))
      out.push_back(text.substring(run.range).plainText());
  }
  return out;
}

TEST(PunchModelsTest, NoteHeadingColoursDigitsAndTheNicknameLiterally) {
  LMPunchNote note;
  note.user = std::make_shared<LMUser>();
  note.num_checkin_days = 120;
  note.info = "学习了 15 个单词";
  note.user->nickname = "a.b*(";
  // The heading is nickname, " 第 ", the day count, " 天打卡日记/" and info. The nickname is matched as
  // literal text even though ".", "*" and "(" are pattern symbols, and each digit run is coloured.
  // The requested font size applies to the body as well.
  StyledText heading = note.punchInfoWithFontSize(14);
  EXPECT_EQ(heading.plainText(), "a.b*( 第 120 天打卡日记/学习了 15 个单词");
  EXPECT_EQ(accented(heading), (std::vector<std::string>{"a.b*(", "120", "15"}));
  EXPECT_EQ(heading.attributesAt(7).font->size, 14);

  // No digits: only the nickname; a nickname met twice is coloured once.
  note.num_checkin_days.reset();
  // With no day count and no digits in info, and info equal to the nickname, only one run is
  // coloured.
  note.info = "小明";
  note.user->nickname = "小明";
  EXPECT_EQ(accented(note.punchInfoWithFontSize(12)), std::vector<std::string>{"小明"});
}

TEST(PunchModelsTest, PagesDropEntriesAlreadyShown) {
  // removeDuplicated keeps, in order, the entries of the first list whose id is not in the second,
  // so {4, 2, 5} minus {1, 2} gives {4, 5}.
  auto notes = [](std::initializer_list<std::optional<int64_t>> ids) {
    std::vector<LMPunchNote> out;
    for (auto id : ids) {
      LMPunchNote n;
      n.objectId = id;
      out.push_back(n);
    }
    return out;
  };
  auto ids = [](const std::vector<LMPunchNote>& list) {
    std::vector<std::optional<int64_t>> out;
    for (const auto& n : list) out.push_back(n.objectId);
    return out;
  };
  EXPECT_TRUE(LMPunchNote::removeDuplicated(notes({1, 2}), notes({2, 1, 3})).empty());
  EXPECT_EQ(ids(LMPunchNote::removeDuplicated(notes({4, 2, 5}), notes({1, 2}))),
            (std::vector<std::optional<int64_t>>{4, 5}));
  // A missing id is never a duplicate, not even of another missing id.
  EXPECT_EQ(LMPunchNote::removeDuplicated(notes({std::nullopt, 0}), notes({std::nullopt})).size(), 2u);
  // Comments follow the same rule: 9 was already shown, so only 10 remains.
  std::vector<LMPunchNoteComment> shown(1), page(2);
  shown[0].objectId = 9;
  page[0].objectId = 9;
  page[1].objectId = 10;
  ASSERT_EQ(LMPunchNoteComment::removeDuplicated(page, shown).size(), 1u);
}

}  // namespace
}  // namespace lum
