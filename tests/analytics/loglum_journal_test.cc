#include "analytics/loglum_journal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <limits>

#include "lum/platform/log.h"
#include "support/temp_dir.h"

namespace lum::loglum {
namespace {

Json record(int i) { return Json{{"action", "read"}, {"data", {{"i", i}}}, {"timestamp", 1'700'000'000.0 + i}}; }

std::vector<int> indicesOf(const Journal::Loaded& loaded) {
  std::vector<int> out;
  for (const auto& a : loaded.queued) out.push_back(a.record["data"]["i"]);
  return out;
}

// Adds records first..first+n-1 and returns their ids.
std::vector<uint64_t> addRecords(Journal& journal, int first, int n) {
  std::vector<uint64_t> ids;
  for (int i = first; i < first + n; ++i) {
    StoredAction a{journal.nextActionId(), record(i)};
    EXPECT_TRUE(journal.appendAdd(a));
    ids.push_back(a.id);
  }
  return ids;
}

class JournalTest : public ::testing::Test {
 protected:
  std::string path() const { return dir_.file("LMLoglumActions"); }
  test::TempDir dir_;
};

TEST_F(JournalTest, ReplaysAddsHandoutsAndAnswersInQueueOrder) {
  {
    Journal journal(path());
    EXPECT_TRUE(journal.load().queued.empty());
    const auto ids = addRecords(journal, 0, 6);
    const uint64_t dropped = journal.nextBatchId();
    journal.appendHandout(dropped, {ids[0], ids[1]});
    const uint64_t putBack = journal.nextBatchId();
    journal.appendHandout(putBack, {ids[2], ids[3]});
    journal.appendAnswer(dropped, false);
    journal.appendAnswer(putBack, true);
  }
  struct stat st {};
  ASSERT_EQ(::stat(path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  Journal again(path());
  const Journal::Loaded loaded = again.load();
  // Put back at the front, in their order; the dropped batch is gone.
  EXPECT_EQ(indicesOf(loaded), (std::vector<int>{2, 3, 4, 5}));
  EXPECT_EQ(loaded.recovered, 0u);
  // New ids continue after the ones on file.
  EXPECT_GT(again.nextActionId(), 6u);
}

// No writer here makes the largest ids, but a file may hold them: the
// counters must not run past their top to 0 (an id no reader takes, so the
// record added next was lost at the next start) or onto an id in use.
TEST_F(JournalTest, IdsAtTheTopOfTheRangeDoNotWrapToZero) {
  constexpr uint64_t kTop = std::numeric_limits<uint64_t>::max();
  uint64_t added = 0;
  {
    Journal journal(path());
    journal.load();
    ASSERT_TRUE(journal.appendAdd(StoredAction{1, record(1)}));
    ASSERT_TRUE(journal.appendAdd(StoredAction{kTop, record(0)}));
    added = journal.nextActionId();
    EXPECT_NE(added, 0u);
    EXPECT_NE(added, 1u);
    EXPECT_NE(added, kTop);
    ASSERT_TRUE(journal.appendAdd(StoredAction{added, record(2)}));

    ASSERT_TRUE(journal.appendHandout(kTop, {1}));
    const uint64_t batch = journal.nextBatchId();
    EXPECT_NE(batch, 0u);
    EXPECT_NE(batch, kTop);
    ASSERT_TRUE(journal.appendHandout(batch, {added}));
    ASSERT_TRUE(journal.appendAnswer(batch, true));
    ASSERT_TRUE(journal.appendAnswer(kTop, true));
    ASSERT_TRUE(journal.compact());
  }
  Journal again(path());
  const Journal::Loaded loaded = again.load();
  EXPECT_EQ(indicesOf(loaded), (std::vector<int>{1, 2, 0}));
  EXPECT_EQ(loaded.recovered, 0u);
}

TEST_F(JournalTest, UnansweredBatchesComeBackFirstAndOnlyOnce) {
  {
    Journal journal(path());
    journal.load();
    const auto ids = addRecords(journal, 0, 5);
    const uint64_t answered = journal.nextBatchId();
    journal.appendHandout(answered, {ids[0], ids[1]});
    journal.appendHandout(journal.nextBatchId(), {ids[2], ids[3]});  // never answered
    journal.appendAnswer(answered, false);
  }
  {
    Journal journal(path());
    const Journal::Loaded loaded = journal.load();
    EXPECT_EQ(indicesOf(loaded), (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(loaded.recovered, 2u);
  }
  Journal third(path());
  const Journal::Loaded loaded = third.load();
  EXPECT_EQ(indicesOf(loaded), (std::vector<int>{2, 3, 4}));
  EXPECT_EQ(loaded.recovered, 0u);  // queued again, no longer handed out
}

TEST_F(JournalTest, ATornTailReadsUpToTheLastGoodEntry) {
  {
    Journal journal(path());
    journal.load();
    addRecords(journal, 0, 3);
  }
  const auto size = std::filesystem::file_size(path());
  std::filesystem::resize_file(path(), size - 5);  // the last entry cut short

  LogCapture log;
  {
    Journal journal(path());
    EXPECT_EQ(indicesOf(journal.load()), (std::vector<int>{0, 1}));
    EXPECT_TRUE(log.contains("torn entry"));
    // Appending after the repair is read back too.
    addRecords(journal, 7, 1);
  }
  Journal again(path());
  EXPECT_EQ(indicesOf(again.load()), (std::vector<int>{0, 1, 7}));
}

TEST_F(JournalTest, ACorruptEntryEndsTheReadWithALoggedReason) {
  {
    Journal journal(path());
    journal.load();
    addRecords(journal, 0, 3);
  }
  // Change the second record's data in place: its checksum no longer holds.
  std::string bytes;
  {
    std::ifstream in(path(), std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  const size_t at = bytes.find("\"i\":1");
  ASSERT_NE(at, std::string::npos);
  bytes[at + 4] = '5';
  {
    std::ofstream out(path(), std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  LogCapture log;
  Journal journal(path());
  const auto loaded = journal.load();
  EXPECT_EQ(indicesOf(loaded), (std::vector<int>{0}));
  EXPECT_TRUE(log.contains("checksum")) << ::testing::PrintToString(log.lines());
}

TEST_F(JournalTest, AForeignFileReadsAsEmpty) {
  {
    std::ofstream f(path(), std::ios::binary);
    f << "bplist00 an older archive";
  }
  LogCapture log;
  Journal journal(path());
  EXPECT_TRUE(journal.load().queued.empty());
  EXPECT_TRUE(log.contains("not a queue journal"));
  addRecords(journal, 0, 1);
  Journal again(path());
  EXPECT_EQ(indicesOf(again.load()), (std::vector<int>{0}));
}

TEST_F(JournalTest, CompactionKeepsTheFileBoundedAndTheLiveEntries) {
  Journal journal(path());
  journal.load();
  addRecords(journal, -2, 2);  // stay queued throughout
  uint64_t largest = 0;
  uint64_t hung = 0;
  for (int round = 0; round < 400; ++round) {
    const auto ids = addRecords(journal, round * 10, 10);
    const uint64_t batch = journal.nextBatchId();
    journal.appendHandout(batch, ids);
    if (round == 123) {
      hung = batch;  // never answered
    } else {
      journal.appendAnswer(batch, false);
    }
    journal.compactIfWorthwhile();
    largest = std::max<uint64_t>(largest, std::filesystem::file_size(path()));
  }
  ASSERT_NE(hung, 0u);
  // 4000 records went through; the file never held much more than the floor.
  EXPECT_LT(largest, 200u * 1024u);
  EXPECT_EQ(journal.fileBytes(), std::filesystem::file_size(path()));

  Journal again(path());
  const auto loaded = again.load();
  // The unanswered batch survived every compaction, ahead of the queued two.
  EXPECT_EQ(indicesOf(loaded), (std::vector<int>{1230, 1231, 1232, 1233, 1234, 1235, 1236, 1237, 1238, 1239, -2, -1}));
  EXPECT_EQ(loaded.recovered, 10u);
}

}  // namespace
}  // namespace lum::loglum
