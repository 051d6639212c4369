// Merging a freshly loaded page into the list on screen: the new page loses
// every record the list already shows, by each record's identity.
#include <gtest/gtest.h>

#include "lum/model/community/lc_message.h"
#include "lum/model/community/lc_post.h"
#include "lum/model/community/lc_tagged_team_list.h"
#include "lum/model/community/lc_team.h"
#include "lum/model/community/lc_team_member.h"
#include "lum/model/community/lc_thread.h"

namespace lum {
namespace {

using Ids = std::vector<std::optional<int64_t>>;

// Builds one record of type R for each entry of `ids` and stores the entry through the member
// pointer `id`, so a single case table can drive every record type whose identity is an optional
// numeric field.
template <class R>
std::vector<R> records(const Ids& ids, std::optional<int64_t> R::*id) {
  std::vector<R> out;
  for (size_t i = 0; i < ids.size(); ++i) {
    R r;
    r.*id = ids[i];
    // Each record's objectId is 1000 plus its position in `ids`. A kept list of {1001, 1003} in
    // the second case therefore means the fresh records at positions 1 and 3 (ids 1 and 2)
    // survive.
    r.objectId = static_cast<int64_t>(1000 + i);  // tells records apart, never compared
    out.push_back(std::move(r));
  }
  return out;
}

template <class R>
std::vector<int64_t> keptOrder(const std::vector<R>& kept) {
  std::vector<int64_t> order;
  // objectId is dereferenced without a check because records() sets it on every record it builds.
  for (const R& r : kept) order.push_back(*r.objectId);
  return order;
}

struct MergeCase {
  const char* name;
  Ids fresh;
  Ids shown;
  // Kept order is the order of `fresh`, not of `shown`.
  std::vector<int64_t> kept;  // objectIds (1000 + position in `fresh`) left, in order
};

const MergeCase kCases[] = {
    {"no overlap", {1, 2, 3}, {4, 5}, {1000, 1001, 1002}},
    {"overlap keeps the order of the rest", {5, 1, 4, 2}, {4, 5}, {1001, 1003}},
    {"every element already shown", {4, 5}, {5, 4, 9}, {}},
    {"an empty new page", {}, {1, 2}, {}},
    {"nothing shown yet", {1, 2}, {}, {1000, 1001}},
    {"repeats inside the new page stay", {1, 1}, {2}, {1000, 1001}},
    // A missing id is no identity: it matches neither another missing id
    // nor id 0.
    {"missing ids are different records", {std::nullopt, 0, 3}, {std::nullopt, 3}, {1000, 1001}},
    {"a shown record without id hides nothing", {0}, {std::nullopt}, {1000}},
};

template <class R>
void checkMerge(std::optional<int64_t> R::*id) {
  for (const MergeCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::vector<R> fresh = records(c.fresh, id);
    const std::vector<R> shown = records(c.shown, id);
    // The fresh page goes first and the shown list second; swapping them would filter the shown
    // list instead.
    std::vector<R> kept = R::removeDuplicated(fresh, shown);
    EXPECT_EQ(keptOrder(kept), c.kept);
  }
}

// Each type names its own identity field, and checkMerge runs the shared table through each
// through that member pointer.
TEST(CommunityMergeTest, RecordsWithNumericIds) {
  {
    SCOPED_TRACE("LCTeam");
    checkMerge(&LCTeam::team_id);
  }
  {
    SCOPED_TRACE("LCThread");
    checkMerge(&LCThread::thread_id);
  }
  {
    SCOPED_TRACE("LCPost");
    checkMerge(&LCPost::post_id);
  }
  {
    SCOPED_TRACE("LCMessage");
    checkMerge(&LCMessage::message_id);
  }
}

TEST(CommunityMergeTest, OnlyTheIdentityIsCompared) {
  LCThread shown;
  shown.thread_id = 7;
  shown.title = "old title";
  // The copy keeps thread_id 7 but changes title and objectId. The empty result therefore shows
  // that neither of those takes part in the comparison.
  LCThread fresh = shown;
  fresh.title = "edited title";
  fresh.objectId = 99;
  EXPECT_TRUE(LCThread::removeDuplicated({fresh}, {shown}).empty());
}

TEST(CommunityMergeTest, MembersAreComparedByTheirUsersId) {
  auto member = [](std::optional<int64_t> userId, bool withUser = true) {
    LCTeamMember m;
    if (withUser) {
      m.user.emplace();
      m.user->user_id = userId;
    }
    // checkin_rate only labels members in failure output and plays no part in the expected result.
    m.checkin_rate = userId ? std::to_string(*userId) : "none";
    return m;
  };
  // Shown holds user id 1, a user without an id, and a member without a user. Of the five fresh
  // members only member(1) is dropped. The missing id, the missing user and id 0 all stay, giving
  // four.
  std::vector<LCTeamMember> shown = {member(1), member(std::nullopt), member(0, false)};
  std::vector<LCTeamMember> fresh = {member(1), member(2), member(std::nullopt), member(0, false), member(0)};
  std::vector<LCTeamMember> kept = LCTeamMember::removeDuplicated(fresh, shown);
  ASSERT_EQ(kept.size(), 4u);
  EXPECT_EQ(kept[0].user->user_id, 2);
  EXPECT_FALSE(kept[1].user->user_id);
  EXPECT_FALSE(kept[2].user);
  EXPECT_EQ(kept[3].user->user_id, 0);
}

TEST(CommunityMergeTest, TaggedRowsAreComparedByTagName) {
  auto row = [](std::optional<std::string> name) {
    LCTaggedTeamList r;
    r.tag_name = std::move(name);
    return r;
  };
  // "Hot" differs from "hot" only by case and stays, and the unset name stays. "hot" and "" match
  // shown rows and are dropped, leaving three.
  std::vector<LCTaggedTeamList> shown = {row("hot"), row(std::nullopt), row("")};
  std::vector<LCTaggedTeamList> fresh = {row("Hot"), row("hot"), row(std::nullopt), row(""), row("new")};
  std::vector<LCTaggedTeamList> kept = LCTaggedTeamList::removeDuplicated(fresh, shown);
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[0].tag_name, "Hot");  // case counts
  EXPECT_FALSE(kept[1].tag_name);
  EXPECT_EQ(kept[2].tag_name, "new");
}

}  // namespace
}  // namespace lum
