// Soak: the event client against a logging host that accepts, refuses (500),
// fails ("status_code" 1), answers garbage or hangs, at random, round after
// round. Every event must end delivered, still queued, or dropped because
// its batch was answered with a failure or garbage (the only answers after
// which the client lets records go); none may be delivered twice, since no
// answer is lost here; the queue and its journal stay within their bounds.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>

#include "analytics/loglum_fixture.h"

namespace lum::test {
namespace {

using Mode = LoglumDouble::Mode;

TEST_F(LoglumTest, SoakAgainstAnUnreliableHostLosesAndDuplicatesNothing) {
  std::mt19937 random(20261213);
  const Mode modes[] = {Mode::Accept, Mode::Accept, Mode::Refuse, Mode::Fail, Mode::Garbage, Mode::Hang};
  auto client = makeClient();
  int next = 0;
  constexpr int kRounds = 200;

  auto settleRound = [&] {
    client->waitUntilIdle();
    double_.release();
    ASSERT_TRUE(settle(*client));
    double_.hangAgain();
  };
  for (int round = 0; round < kRounds; ++round) {
    std::vector<Mode> script;
    for (int k = 0; k < 3; ++k) script.push_back(modes[std::uniform_int_distribution<size_t>(0, 5)(random)]);
    double_.script(script);
    const int n = std::uniform_int_distribution<int>(1, 25)(random);
    track(*client, n - 1, next);
    track(*client, 1, next + n - 1, true);
    next += n;
    settleRound();
    // Past any back-off: what came back goes out again.
    clock_->advance(secondsToDuration(kLMLoglumBackoffMax + 1));
    settleRound();
  }
  // The host recovers; everything still queued is delivered.
  double_.setMode(Mode::Accept);
  for (int k = 0; k < 20 && !client->actions().empty(); ++k) {
    clock_->advance(secondsToDuration(kLMLoglumBackoffMax + 1));
    client->trackAction("flush", Json{{"i", -1}}, true);
    settleRound();
  }
  EXPECT_TRUE(client->actions().empty());

  std::map<int, int> delivered;
  std::set<int> droppedWithAnswer;
  for (const LoglumDouble::Upload& upload : double_.uploads()) {
    for (int i : indices(upload)) {
      if (i < 0) continue;
      if (upload.answeredWith == Mode::Accept) ++delivered[i];
      if (upload.answeredWith == Mode::Fail || upload.answeredWith == Mode::Garbage) droppedWithAnswer.insert(i);
    }
  }
  int lost = 0;
  int duplicated = 0;
  int dropped = 0;
  for (int i = 0; i < next; ++i) {
    const int times = delivered.count(i) ? delivered[i] : 0;
    if (times > 1) ++duplicated;
    if (times == 0) {
      if (droppedWithAnswer.count(i)) {
        ++dropped;
      } else {
        ++lost;
      }
    }
  }
  EXPECT_EQ(lost, 0) << "events neither delivered, queued nor dropped by a failure answer";
  EXPECT_EQ(duplicated, 0);
  EXPECT_EQ(double_.rejectedCount(), 0u);
  EXPECT_GT(dropped, 0);  // the seed's failures did reach the client
  std::printf("soak: %d events, %zu uploads, %d delivered, %d dropped by failure answers, %d duplicated, %d lost\n",
              next, double_.uploadCount(), static_cast<int>(delivered.size()), dropped, duplicated, lost);
  // Everything answered: compaction has cut the journal down to its header
  // and the few entries since.
  const auto journal = std::filesystem::path(dir_.path()) / "LMLoglumActions";
  ASSERT_TRUE(std::filesystem::exists(journal));
  const auto journalBytes = std::filesystem::file_size(journal);
  std::printf("soak: journal %ju bytes at the end\n", static_cast<uintmax_t>(journalBytes));
  EXPECT_LT(journalBytes, 64u * 1024);
}

}  // namespace
}  // namespace lum::test
