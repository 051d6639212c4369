// Key maps of the records the user info store keeps.
#include <gtest/gtest.h>

#include "lum/model/applets/lm_applet_status.h"
#include "lum/model/app/lum_soup.h"
#include "lum/model/community/lc_team_member.h"
#include "lum/model/help/lm_help_faq.h"
#include "lum/model/notification/lum_user_badge.h"
#include "lum/model/plan/lm_session_date.h"
#include "lum/model/punch/lm_punch_reminder.h"
#include "lum/model/punch/lum_wechat_reminder.h"
#include "lum/model/purchase/lm_balance.h"
#include "lum/model/purchase/lm_points.h"
#include "lum/model/purchase/lm_price.h"
#include "lum/model/user/lm_user.h"
#include "lum/model/vocabulary/lm_vocabulary.h"

namespace lum {
namespace {

// Builds one record through the bytes overload. If no model comes back it records a failure naming
// the text and returns a default record, so the caller's checks still run.
template <class M>
M build(const char* text) {
  std::optional<M> model = M::modelWithJSON(std::string_view(text)).takeModel();
  EXPECT_TRUE(model) << text;
  return model.value_or(M{});
}

// Each record's json() gives back what it read (unset keys dropped, except
// for the user, whose stored form lists every key).
TEST(StoreRecordsTest, JsonRoundTrips) {
  // Each payload is paired with a lambda that builds that record type and returns its json().
  // Equality with the parsed text means every given key is mapped and written back with the same
  // value and kind. The LMUser payload gives every key, so its null-filled stored form still
  // matches the input.
  const std::vector<std::pair<std::string, std::function<Json(const char*)>>> cases = {
      {R"({"id":7,"avatar":"a.png","is_staff":false,"nickname":"N","username":"u","change_needed":true,"backend":"b","user_id_str":"s7"})",
       [](const char* t) { return build<LMUser>(t).json(); }},
      {R"({"balance":12.5,"prize_balance":2,"charge_balance":10.5})",
       [](const char* t) { return build<LMBalance>(t).json(); }},
      {R"({"points":120,"levels":{"1":"novice"}})", [](const char* t) { return build<LMPoints>(t).json(); }},
      {R"({"id":12,"duration":30,"iap_price":6,"iap_product_id":"com.x.collins_30","is_iap":true,"is_trial":false,"price":60})",
       [](const char* t) { return build<LMPrice>(t).json(); }},
      {R"({"id":7,"learning_id":7,"object_id":70,"pronunciations":{"uk":"a","us":"b"},"audio_addresses":{"us":["https://a/x.mp3"]},"audio_name":"x","num_sense":2,"content":"run","sense_id":1,"definitions":{"cn":[{"pos":"v","defn":"\u8dd1"}],"en":[]},"content_type":"vocabulary"})",
       [](const char* t) { return build<LMVocabulary>(t).json(); }},
      {R"({"id":3,"annotation":" a <vocab>run</vocab> ","translation":"t","audio_name":"e1","audio_addresses":{"uk":[]}})",
       [](const char* t) { return build<LMExample>(t).json(); }},
      {R"({"quote":"q","author":"a","extra":{"k":[1,null]}})", [](const char* t) { return build<LumSoup>(t).json(); }},
      {R"({"id":3,"applet":"A","buy_time":"2023-01-02 03:04:05","code_name":"roots","due_date":"2024-01-02","state":1,"state_name":"on"})",
       [](const char* t) { return build<LMAppletStatus>(t).json(); }},
      {R"({"id":9,"count":1,"amount":2.5,"coins":3,"img":"i","share_img":"s","title":"t","description":"d","badge_type_name":"b","is_hidden":true})",
       [](const char* t) { return build<LumUserBadge>(t).json(); }},
      {R"({"id":4,"title":"t","app":["lexio"],"summary":"s","content":"c","content_html":"<p>","tagList":["x"],"target_article":{"slug":"sl","title":"T","content":{"content_html":"<b>"}}})",
       [](const char* t) { return build<LMHelpFAQ>(t).json(); }},
      {R"({"disabled":false,"hour":21})", [](const char* t) { return build<LMPunchReminder>(t).json(); }},
      {R"({"time_point":1260,"is_enable":true,"is_mocked":false})",
       [](const char* t) { return build<LumWechatReminder>(t).json(); }},
      {R"({"channels":["web"],"local_time":"2023-11-14 23:59:00","session_date":"2023-11-14","timezone":"Asia/Tokyo","token":"tok"})",
       [](const char* t) { return build<LMSessionDate>(t).json(); }},
      {R"({"checkin_rate":"90%","rank":2,"points":10.5,"team":{"id":5,"team_type":1,"description":"d","forum":{"id":8,"title":"F","slug":"team","team_id":5,"forumName":"n"},"quota":50,"rank":1,"points":3,"size":20,"name":"T","share_urls":{"web":"u"}}})",
       [](const char* t) { return build<LCTeamMember>(t).json(); }},
  };
  for (const auto& [text, roundTrip] : cases) {
    EXPECT_EQ(roundTrip(text.c_str()), Json::parse(text)) << text;
  }
}

TEST(StoreRecordsTest, FieldsAndDerivedValues) {
  // The text "42" fills both user_id and objectId.
  LMUser user = build<LMUser>(R"({"id":"42","username":"wechat_abc"})");
  EXPECT_EQ(user.user_id, 42);
  EXPECT_EQ(user.objectId, 42);
  Json stored = user.json();
  EXPECT_TRUE(stored.contains("avatar") && stored["avatar"].is_null());  // every key, unset ones null

  // Nested records convert on their own: team "id": "5" becomes team_id 5, and leader is read as a
  // user.
  LCTeamMember member = build<LCTeamMember>(R"({"user":{"id":1,"username":"u"},"team":{"id":"5","leader":{"id":2}}})");
  EXPECT_EQ(member.user->user_id, 1);
  EXPECT_EQ(member.team->team_id, 5);
  EXPECT_EQ(member.team->leader->user_id, 2);

  // An is_hidden of 1 is read as is_outdate true, and "description" fills badgeDescription.
  LumUserBadge badge = build<LumUserBadge>(R"({"is_hidden":1,"description":"d"})");
  EXPECT_EQ(badge.is_outdate, true);
  EXPECT_EQ(badge.badgeDescription, "d");

  // htmlString reads content_html two levels down, under target_article then content.
  LMHelpFAQ faq = build<LMHelpFAQ>(R"({"title":"t","target_article":{"content":{"content_html":"<p>x</p>"}}})");
  EXPECT_EQ(faq.target_article->htmlString(), "<p>x</p>");

  struct AppletCase {
    int64_t state;
    bool available;
  };
  // available is true only for states 1 and 2 among these; 0, 3 and an unset state give false.
  for (AppletCase c : {AppletCase{0, false}, AppletCase{1, true}, AppletCase{2, true}, AppletCase{3, false}}) {
    LMAppletStatus status;
    status.state = c.state;
    EXPECT_EQ(status.available(), c.available) << c.state;
  }
  EXPECT_FALSE(LMAppletStatus{}.available());

  // Word records: equality is by id only; the study-list shape needs all three ids.
  LMVocabulary learning = build<LMVocabulary>(R"({"id":"7","learning_id":7,"object_id":"70"})");
  // id, learning_id and object_id are all present with id equal to learning_id, so it counts as
  // the study-list shape; vocabulary_id comes from object_id "70".
  EXPECT_TRUE(learning.fromLearningAPI());
  EXPECT_EQ(learning.vocabulary_id, 70);
  // Without learning_id, or with a learning_id that differs from id, it is not the study-list
  // shape.
  EXPECT_FALSE(build<LMVocabulary>(R"({"id":70,"object_id":70})").fromLearningAPI());
  EXPECT_FALSE(build<LMVocabulary>(R"({"id":7,"learning_id":8,"object_id":70})").fromLearningAPI());
  LMVocabulary sameId = build<LMVocabulary>(R"({"id":7,"content":"other"})");
  // Same id, different content: still equal. Two records without ids are not equal.
  EXPECT_TRUE(learning == sameId);
  EXPECT_FALSE(LMVocabulary{} == LMVocabulary{});  // no ids: not the same record
  LMExample example = build<LMExample>("{\"annotation\":\"\\n\\t a <vocab>ran</vocab>.\\u3000\\n\"}");
  EXPECT_EQ(example.trimmedAnnotation(), "a <vocab>ran</vocab>.");
  EXPECT_EQ(LMExample{}.trimmedAnnotation(), std::nullopt);

  struct NameCase {
    std::optional<std::string> username;
    bool needsUpdate;
  };
  // Cases marked true need an update: an unset or empty name, the qq_, wechat_, renren_ and weibo_
  // prefixes, and the name containing the ideograph. Plain ASCII, é and the character just past
  // the range do not.
  const NameCase names[] = {
      {std::nullopt, true}, {"", true},         {"qq_123", true},          {"wechat_x", true}, {"renren_y", true},
      {"weibo_z", true},    {"alice", false},   {"\xe5\xbc\xa0three", true},  // 张
      {"caf\xc3\xa9", false},                                                 // é is not an ideograph
      {"\xe9\xbe\xa6", false},                                                // U+9FA6: just past the range
  };
  for (const NameCase& c : names) {
    LMUser u;
    u.username = c.username;
    // "<nil>" labels the unset case in a failure message.
    EXPECT_EQ(u.isUsernameNeedsUpdate(), c.needsUpdate) << c.username.value_or("<nil>");
  }
}

}  // namespace
}  // namespace lum
