// Key maps of the community records and the values derived from their
// fields alone (forum names, user agents, reply bodies).
#include <gtest/gtest.h>

#include "lum/model/app/lm_user_agent.h"
#include "lum/model/community/lc_asset_model.h"
#include "lum/model/community/lc_forum.h"
#include "lum/model/community/lc_message.h"
#include "lum/model/community/lc_message_reply.h"
#include "lum/model/community/lc_post.h"
#include "lum/model/community/lc_tagged_team_list.h"
#include "lum/model/community/lc_team.h"
#include "lum/model/community/lc_team_badge.h"
#include "lum/model/community/lc_team_member.h"
#include "lum/model/community/lc_team_notification.h"
#include "lum/model/community/lc_team_tag.h"
#include "lum/model/community/lc_thread.h"
#include "support/settings_fixture.h"
#include "support/temp_dir.h"

namespace lum {
namespace {

// Decodes `text` as an M and records a test failure with the decoder's error when no model comes
// back. It still returns a default M so the caller's later expectations run.
template <class M>
M build(std::string_view text) {
  Error error;
  // takeModel() yields a single-object result; a top-level array is read through takeArray(), as
  // in ArraysDecodeInOrder.
  std::optional<M> model = M::modelWithJSON(text, &error).takeModel();
  EXPECT_TRUE(model) << text << ": " << describe(error);
  return model.value_or(M{});
}

// Every key of the full objects below is read into its field and written
// back by json(); an object with none of a record's keys sets no field.
TEST(CommunityRecordsTest, KeyMapsRoundTripAndFillNoDefaults) {
  // This forum object is embedded in team, thread and post, and user in several more, so a fault
  // in one nested key map shows up in every record that embeds it.
  const std::string forum = R"({"id":8,"title":"Team forum","slug":"uses","team_id":5,"forumName":"Uses"})";
  const std::string user = R"({"id":2,"avatar":"a.png","is_staff":false,"nickname":"N","username":"u","change_needed":null,"backend":null,"user_id_str":null})";
  // The team object carries every key LCTeam is expected to keep, including nested forum and
  // leader records and a share_urls object kept as raw JSON.
  const std::string team =
      R"({"id":5,"team_type":1,"checkin_rate":"90%","description":"d","forum":)" + forum +
      R"(,"tags":"a,b","quota":50,"rank":1.5,"leader":)" + user +
      R"(,"points":300,"create_time":"2018-03-01T12:30:00Z","motto":"m","size":20,"emblem_url":"e.png","name":"T","qrcode_url":"q.png","share_urls":{"web":"u"},"welcome_msg":"hi","promotion_pic_url":"p.png"})";
  const std::string thread =
      R"({"id":11,"latest_post_time":"2018-03-01T12:30:00Z","forum":)" + forum + R"(,"title":"Hello","author":)" +
      user +
      R"(,"posts":3,"sticky":0,"dead":false,"is_new":true,"closed":false,"starred":true,"topic_post_id":100,"share_urls":{"wechat":"w"},"activity":2.5,"topic_post_image":"i.png"})";
  // The post nests a whole thread, which nests forum and user in turn, so key maps are checked
  // three levels deep. The time text keeps its fraction and offset because the field is stored as
  // given.
  const std::string post = R"({"id":101,"body":"**hi**","thread":)" + thread + R"(,"author":)" + user +
                           R"(,"agent":{"name":"Lexio","product_name":"lexio"},"team":)" + forum +
                           R"(,"time":"2018-03-01T12:30:00.123456+08:00","post_to":{"id":3,"username":"v"}})";
  // Each entry pairs a JSON text with a function that decodes it as one record type and writes it
  // back, so the loop treats all twelve types alike.
  const std::vector<std::pair<std::string, std::function<Json(std::string_view)>>> cases = {
      {forum, [](std::string_view t) { return build<LCForum>(t).json(); }},
      {team, [](std::string_view t) { return build<LCTeam>(t).json(); }},
      {thread, [](std::string_view t) { return build<LCThread>(t).json(); }},
      {post, [](std::string_view t) { return build<LCPost>(t).json(); }},
      {R"({"id":12,"participant":)" + user + R"(,"update_at":"2018-03-01T12:30:00","is_new":1,"subject":"s"})",
       [](std::string_view t) { return build<LCMessage>(t).json(); }},
      {R"({"body":"b","create_at":"2018-03-01T12:30:00","user":)" + user + "}",
       [](std::string_view t) { return build<LCMessageReply>(t).json(); }},
      {R"({"checkin_rate":"90%","rank":2,"team":)" + team + R"(,"points":10.5,"user":)" + user + "}",
       [](std::string_view t) { return build<LCTeamMember>(t).json(); }},
      {R"({"id":9,"points":100,"team_id":5,"title":"t","description":"d","img":"i","share_img":"s","is_awarded":true,"share_urls":{"web":"u"},"share_content":"c"})",
       [](std::string_view t) { return build<LCTeamBadge>(t).json(); }},
      {R"({"id":4,"name":"English"})", [](std::string_view t) { return build<LCTeamTag>(t).json(); }},
      {R"({"tag_name":"hot","tag_teams":[)" + team + R"(,{"id":6,"name":"U"}]})",
       [](std::string_view t) { return build<LCTaggedTeamList>(t).json(); }},
      {R"({"create_at":"2018-03-01T12:30:00Z","content":"c","team_id":5})",
       [](std::string_view t) { return build<LCTeamNotification>(t).json(); }},
      {R"({"name":"Web","product_name":"web"})", [](std::string_view t) { return build<LMUserAgent>(t).json(); }},
  };
  for (const auto& [text, roundTrip] : cases) {
    SCOPED_TRACE(text);
    // Parsed Json is compared, not text, so key order and spacing do not matter. Any key dropped
    // or renamed by a key map shows as a difference.
    EXPECT_EQ(roundTrip(text), Json::parse(text));
    // A record whose keys are all absent (or null) has every field unset.
    EXPECT_EQ(roundTrip(R"({"unknown":1,"name":null,"title":null,"body":null})"), Json::object());
  }
}

TEST(CommunityRecordsTest, FieldsTakeTheirKeys) {
  // "id" arrives as the string "5" and still fills both team_id and objectId.
  LCTeam team = build<LCTeam>(
      R"({"id":"5","team_type":1,"description":"d","motto":"m","tags":"a","quota":50,"size":20,"leader":{"id":2},"forum":{"id":8,"slug":"team"},"share_urls":{"web":"u"},"create_time":"c"})");
  EXPECT_EQ(team.team_id, 5);
  EXPECT_EQ(team.objectId, 5);
  EXPECT_EQ(team.team_type, 1);
  EXPECT_EQ(team.desc, "d");
  EXPECT_EQ(team.motto, "m");
  EXPECT_EQ(team.tags, "a");
  EXPECT_EQ(team.quota, 50);
  EXPECT_EQ(team.size, 20);
  EXPECT_EQ(team.leader->user_id, 2);
  EXPECT_EQ(team.forum->forum_id, 8);
  EXPECT_EQ(team.share_urls, Json({{"web", "u"}}));
  EXPECT_EQ(team.create_time, "c");
  // Keys absent from the input stay unset. checkin_rate and name are empty optionals, and points,
  // held as Json, stays null.
  EXPECT_FALSE(team.checkin_rate);
  EXPECT_FALSE(team.name);
  EXPECT_TRUE(team.points.is_null());

  // receivedForumName holds the service's "forumName" key. forumName() is checked separately and
  // derives its text from slug and title instead.
  LCForum forum = build<LCForum>(R"({"id":8,"title":"T","slug":"s","team_id":"5","forumName":"N"})");
  EXPECT_EQ(forum.forum_id, 8);
  EXPECT_EQ(forum.team_id, 5);
  EXPECT_EQ(forum.title, "T");
  EXPECT_EQ(forum.slug, "s");
  EXPECT_EQ(forum.receivedForumName, "N");

  // "dead" given as 1 reads as true, and "topic_post_id" given as the string "100" reads as the
  // number 100.
  LCThread thread = build<LCThread>(
      R"({"id":11,"title":"t","posts":3,"dead":1,"starred":true,"topic_post_id":"100","author":{"id":2},"forum":{"slug":"quora"}})");
  EXPECT_EQ(thread.thread_id, 11);
  EXPECT_EQ(thread.topic_post_id, 100);
  EXPECT_EQ(thread.title, "t");
  EXPECT_EQ(thread.posts, 3);
  EXPECT_EQ(thread.dead, true);
  EXPECT_EQ(thread.starred, true);
  EXPECT_FALSE(thread.is_new);
  EXPECT_FALSE(thread.closed);
  EXPECT_EQ(thread.author->user_id, 2);
  // A nested forum whose slug is "quora" disallows posting, the same rule ForumNameAndPosting
  // checks.
  EXPECT_FALSE(thread.forum->isPostEnable());

  LCPost post = build<LCPost>(
      R"({"id":101,"body":"b","time":"t","agent":{"name":"Web","product_name":"web"},"thread":{"id":11,"forum":{"id":8}},"team":{"id":8},"post_to":{"id":3}})");
  EXPECT_EQ(post.post_id, 101);
  EXPECT_EQ(post.body, "b");
  EXPECT_EQ(post.time, "t");
  EXPECT_EQ(post.agent->product_name, "web");
  EXPECT_EQ(post.thread->thread_id, 11);
  EXPECT_EQ(post.thread->forum->forum_id, 8);
  EXPECT_EQ(post.team->forum_id, 8);
  // post_to stays raw JSON and compares equal to the object as given.
  EXPECT_EQ(post.post_to, Json({{"id", 3}}));
  EXPECT_FALSE(post.author);
  EXPECT_FALSE(post.attributedBody);  // the screens' own, never decoded

  LCMessage message = build<LCMessage>(R"({"id":12,"is_new":0,"subject":"s","participant":{"id":3}})");
  EXPECT_EQ(message.message_id, 12);
  EXPECT_EQ(message.is_new, 0);
  EXPECT_EQ(message.subject, "s");
  EXPECT_EQ(message.participant->user_id, 3);
  EXPECT_FALSE(message.update_at);

  LCTeamBadge badge = build<LCTeamBadge>(R"({"id":"9","team_id":5,"description":"d","is_awarded":false})");
  EXPECT_EQ(badge.objectId, 9);  // a numeric string is converted
  EXPECT_EQ(badge.team_id, 5);
  EXPECT_EQ(badge.desc, "d");
  EXPECT_EQ(badge.is_awarded, false);
  // A non-numeric id string does not fail the record; it only leaves objectId unset.
  EXPECT_FALSE(build<LCTeamBadge>(R"({"id":"nine","title":"t"})").objectId);

  LCTeamTag tag = build<LCTeamTag>(R"({"id":4,"name":"English"})");
  EXPECT_EQ(tag.tag_id, 4);
  EXPECT_EQ(tag.name, "English");

  // Each element of tag_teams decodes as an LCTeam in input order, so at(1) is the team with id 2.
  LCTaggedTeamList row = build<LCTaggedTeamList>(R"({"tag_name":"hot","tag_teams":[{"id":1},{"id":2}]})");
  EXPECT_EQ(row.tag_name, "hot");
  ASSERT_TRUE(row.tag_teams);
  ASSERT_EQ(row.tag_teams->size(), 2u);
  EXPECT_EQ(row.tag_teams->at(1).team_id, 2);

  // team_id given as a string is converted, as the team and badge ids are above.
  LCTeamNotification notice = build<LCTeamNotification>(R"({"content":"c","team_id":"5"})");
  EXPECT_EQ(notice.content, "c");
  EXPECT_EQ(notice.team_id, 5);

  LCMessageReply reply = build<LCMessageReply>(R"({"body":"b","user":{"id":7}})");
  EXPECT_EQ(reply.body, "b");
  EXPECT_EQ(reply.user->user_id, 7);
}

// A nested record or list of another shape fails the whole record, as for
// every record of the library.
TEST(CommunityRecordsTest, ANestedValueOfTheWrongShapeDecodesNothing) {
  // A string where a thread object belongs and an array where an agent object belongs both fail
  // the whole post with kModelWrongShape.
  for (std::string_view text : {R"({"id":1,"thread":"t"})", R"({"id":1,"agent":[1]})"}) {
    Error error;
    EXPECT_TRUE(LCPost::modelWithJSON(text, &error).isNothing()) << text;
    EXPECT_EQ(error.code, kModelWrongShape) << text;
  }
  Error error;
  // One element of the wrong shape (the number 2) fails the entire row, not just that element.
  EXPECT_TRUE(LCTaggedTeamList::modelWithJSON(std::string_view(R"({"tag_teams":[{"id":1},2]})"), &error).isNothing());
  EXPECT_EQ(error.code, kModelWrongShape);
}

TEST(CommunityRecordsTest, ArraysDecodeInOrder) {
  // A top-level array decodes element by element in order. An element without "id" still decodes,
  // with thread_id left unset.
  auto threads = LCThread::modelWithJSON(std::string_view(R"([{"id":3},{"id":1},{"title":"no id"}])")).takeArray();
  ASSERT_TRUE(threads);
  ASSERT_EQ(threads->size(), 3u);
  EXPECT_EQ(threads->at(0).thread_id, 3);
  EXPECT_EQ(threads->at(1).thread_id, 1);
  EXPECT_FALSE(threads->at(2).thread_id);
}

// Settings are rebuilt over a temporary directory with a chosen bundle identifier, so tests can
// change which app they run as.
class CommunitySettingsTest : public ::testing::Test {
 protected:
  void runAs(const std::string& bundleIdentifier) {
    Json root = test::baseSettings(dir_.path().string());
    root["app"]["bundleIdentifier"] = bundleIdentifier;
    // The old ScopedSettings is released before the new one is built, so two never exist at the
    // same time.
    settings_.reset();
    settings_ = std::make_unique<test::ScopedSettings>(root);
  }
  // Every test in this fixture runs as com.lumio.lexio unless it calls runAs again.
  void SetUp() override { runAs("com.lumio.lexio"); }

  test::TempDir dir_;
  std::unique_ptr<test::ScopedSettings> settings_;
};

// The shipped string table names "uses" and "quora"; other slugs show the
// title, never the look-up key.
TEST_F(CommunitySettingsTest, ForumNameAndPosting) {
  // Each case gives a slug and a title, the forumName() expected from them, and whether posting is
  // allowed.
  struct Case {
    std::optional<std::string> slug;
    std::optional<std::string> title;
    std::optional<std::string> name;
    bool postEnable;
  } cases[] = {
      {"uses", "Uses forum", "使用交流", true},
      {"quora", "Questions", "问答", false},
      {"no_such_forum", "Team forum", "Team forum", true},
      {"", "Team forum", "Team forum", true},
      {std::nullopt, "Team forum", "Team forum", true},
      {std::nullopt, std::nullopt, std::nullopt, true},
      {"no_such_forum", std::nullopt, std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slug.value_or("(none)"));
    LCForum forum;
    forum.slug = c.slug;
    forum.title = c.title;
    // The service's name is set to a text that no case expects. A forumName() that returned it
    // instead of the derived name would fail every case.
    forum.receivedForumName = "from the service";
    EXPECT_EQ(forum.forumName(), c.name);
    // In these cases only slug "quora" disallows posting; an empty, unknown or missing slug allows
    // it.
    EXPECT_EQ(forum.isPostEnable(), c.postEnable);
  }
}

TEST_F(CommunitySettingsTest, UserAgentOfAPost) {
  // Each case gives the bundle the app runs as, the agent's product key, the expected display
  // name, whether the agent is available, and whether it is the running app itself.
  struct Case {
    std::string runningBundle;
    std::optional<std::string> product;
    std::optional<std::string> displayName;
    bool available;
    bool self;
  } cases[] = {
      {"com.lumio.lexio", "web", "网页版", false, false},
      {"com.lumio.lexio", "lexio", "Lexio", true, true},
      {"com.lumio.lexio", "gazetta", "Lexio", true, false},
      {"com.lumio.libra", "libra", "Lexio", true, true},
      {"com.lumio.libra", "folium", "Lexio", false, false},  // an app key, not a product key
      // An internal build is not its own agent: the identifiers differ.
      {"com.lumio.lexio.inhouse", "lexio", "Lexio", true, false},
      {"com.lumio.lexio", "android", "Lexio", false, false},
      {"com.lumio.lexio", std::nullopt, "Lexio", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.runningBundle + " " + c.product.value_or("(none)"));
    // runAs replaces the settings for each case, so a case sees only its own running bundle.
    runAs(c.runningBundle);
    LMUserAgent agent;
    // Every expected display name except the one for product "web" equals this name, so only "web"
    // is shown under a name of its own.
    agent.name = "Lexio";
    agent.product_name = c.product;
    EXPECT_EQ(agent.displayName(), c.displayName);
    EXPECT_EQ(agent.isAvailable(), c.available);
    EXPECT_EQ(agent.isSelfAgent(), c.self);
  }
}

// This blanks both the running app's identifier and the family entry for vocara. vocara stays
// available, but the test expects an empty identifier to make no agent the running app.
TEST_F(CommunitySettingsTest, AnAppWithoutAConfiguredIdentifierIsNeverSelf) {
  Json root = test::baseSettings(dir_.path().string());
  root["app"]["bundleIdentifier"] = "";
  root["app"]["family"]["vocara"]["bundleIdentifier"] = "";
  settings_.reset();
  settings_ = std::make_unique<test::ScopedSettings>(root);
  LMUserAgent agent;
  agent.product_name = "vocara";
  EXPECT_TRUE(agent.isAvailable());
  EXPECT_FALSE(agent.isSelfAgent());
}

// Each case gives a post body and the text repliedBody() should return with every quote of an
// answered post removed. As the second case shows, quotes are removed wherever they occur, not
// only at the start.
TEST(CommunityRecordsTest, RepliedBodyDropsTheQuoteOfTheAnsweredPost) {
  struct Case {
    std::optional<std::string> body;
    std::optional<std::string> replied;
  } cases[] = {
      {"_@amy: see the rules..._...\r\n\r\nThanks!", "Thanks!"},
      {"_a_...\r\n\r\nfirst\n_b_...\r\n\r\nsecond", "first\nsecond"},
      // A quote runs from the first underscore to the first "_..." that a
      // blank line follows.
      {"_x_..._y_...\r\n\r\nrest", "rest"},
      {"_x_...\r\n\r\n_y_...\r\n\r\nrest", "rest"},
      {"_回复 小明_...\r\n\r\n好的", "好的"},
      // Not a quote: no text between the underscores, a missing blank line,
      // bare line feeds, or a line break inside the quote.
      {"__...\r\n\r\nbody", "__...\r\n\r\nbody"},
      {"_a_...\r\nbody", "_a_...\r\nbody"},
      {"_a_...\n\nbody", "_a_...\n\nbody"},
      {"_a\nb_...\r\n\r\nbody", "_a\nb_...\r\n\r\nbody"},
      {"plain *markdown*", "plain *markdown*"},
      {"", ""},
      {std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body.value_or("(none)"));
    LCPost post;
    post.body = c.body;
    // A missing body gives no text, while an empty body gives an empty text.
    EXPECT_EQ(post.repliedBody(), c.replied);
  }
}

// A default-constructed picker item is the starting state checked here: no selection, no camera
// flag, no camera image and an empty url.
TEST(CommunityRecordsTest, ANewPhotoPickerItemIsNeitherSelectedNorFromTheCamera) {
  LCAssetModel item;
  EXPECT_FALSE(item.isSelect);
  EXPECT_FALSE(item.isFromCamera);
  EXPECT_FALSE(item.cameraImage);
  EXPECT_TRUE(item.url.empty());
}

}  // namespace
}  // namespace lum
