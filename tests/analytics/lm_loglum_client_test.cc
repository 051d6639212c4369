/*
 * Tests LMLoglumClient against the fixture's test logging host. Queued actions are sent in signed
 * form posts of at most ten entries each, either once twenty are queued or when a send is marked
 * immediate, as when a timer fires or the app changes state. Refused batches and transport
 * failures put entries back in the queue and start a back-off that doubles up to a cap; any answer
 * from the host ends the back-off. The queue is kept in a private journal file, bounded by both
 * entry count and bytes, so a restarted client re-reads whatever was never answered.
 */
#include "lum/analytics/lm_loglum_client.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "analytics/loglum_fixture.h"
#include "lum/platform/app_lifecycle.h"
#include "lum/platform/encoding.h"
#include "lum/platform/http_cookie_storage.h"
#include "lum/platform/log.h"
#include "lum/platform/main_queue.h"
#include "lum/store/lm_user_info_store.h"

namespace lum::test {
namespace {

// Sorts the sizes because batches of one send upload concurrently and can arrive in any order, so
// {10, 5} and {5, 10} must compare equal.
std::vector<size_t> entrySizes(const std::vector<LoglumDouble::Upload>& uploads) {
  std::vector<size_t> sizes;
  for (const auto& u : uploads) sizes.push_back(u.entryCount);
  std::sort(sizes.begin(), sizes.end());
  return sizes;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads the file's raw bytes, so the tests can search the journal for text that must or must not
  // appear in it.
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The single entry of a one-entry upload.
Json onlyEntry(const LoglumDouble::Upload& upload, const std::string& action) {
  // Records the check that the action holds exactly one entry, then returns its first entry.
  const Json& list = upload.fieldData.at(action);
  EXPECT_EQ(list.size(), 1u);
  return list.at(0);
}

// Nineteen events stay queued with nothing in flight. The twentieth event reaches the threshold,
// and the twenty entries leave as two accepted batches of ten, emptying the queue.
TEST_F(LoglumTest, NineteenWaitAndTheTwentiethSendsTwoSignedBatchesOfTen) {
  auto client = makeClient();
  track(*client, 19);
  client->waitUntilIdle();
  EXPECT_EQ(client->uploadsInFlight(), 0u);
  EXPECT_EQ(client->actions().size(), 19u);

  // Tracks one more event, starting at index 19.
  track(*client, 1, 19);
  ASSERT_TRUE(double_.waitForUploads(2));
  ASSERT_TRUE(settle(*client));
  EXPECT_EQ(double_.rejectedCount(), 0u) << ::testing::PrintToString(double_.rejections());
  EXPECT_EQ(entrySizes(double_.uploads()), (std::vector<size_t>{10, 10}));
  EXPECT_EQ(double_.acceptedEntries(), 20u);
  EXPECT_TRUE(client->actions().empty());
  EXPECT_EQ(double_.uploadCount(), 2u);
}

// While the host is unreachable, nothing is sent even though 25 events are past the threshold.
// When the host comes back, the held send goes out immediately and splits 25 into 10, 10 and 5.
TEST_F(LoglumTest, UnreachableHostHoldsEverythingAndItsReturnSendsTenTenFive) {
  Reachability::setOverride(LoglumDouble::kHost, NetworkStatus::NotReachable);
  auto client = makeClient();
  track(*client, 25);
  client->waitUntilIdle();
  EXPECT_EQ(client->uploadsInFlight(), 0u);
  EXPECT_EQ(double_.uploadCount(), 0u);

  // Sends are marked immediate while the host is away: all 25 go at once.
  Reachability::setOverride(LoglumDouble::kHost, NetworkStatus::ReachableViaWWAN);
  ASSERT_TRUE(double_.waitForUploads(3));
  ASSERT_TRUE(settle(*client));
  EXPECT_EQ(entrySizes(double_.uploads()), (std::vector<size_t>{5, 10, 10}));
  EXPECT_EQ(double_.acceptedEntries(), 25u);
  EXPECT_EQ(double_.rejectedCount(), 0u);
}

// diff is the number of seconds from recording to sending: 90 after the clock is advanced. With no
// current user, the entry has no user_id, and the User-Agent header is the one set on the client.
TEST_F(LoglumTest, AnEntryCarriesDiffDeviceIdAndNoUserWithoutOne) {
  auto client = makeClient();
  client->setUserAgent("lumAgent/1.1 test");
  client->trackAction("read", Json{{"book", "b1"}});
  client->waitUntilIdle();
  clock_->advance(std::chrono::seconds(90));
  AppLifecycle::post(AppLifecycleEvent::didEnterBackground);  // an immediate send
  ASSERT_TRUE(double_.waitForUploads(1));
  ASSERT_TRUE(settle(*client));

  const auto upload = double_.uploads().at(0);
  const Json entry = onlyEntry(upload, "read");
  EXPECT_EQ(entry.at("diff"), 90);
  EXPECT_EQ(entry.at("book"), "b1");
  EXPECT_EQ(entry.at("device_id"), "6B29FC40-CA47-1067-B31D-00DD010662DA");
  EXPECT_FALSE(entry.contains("user_id"));
  EXPECT_EQ(upload.headers.value("User-Agent"), "lumAgent/1.1 test");
}

// The user_id is taken at record time. Entries 0 and 1 get the store's ids 42 and 7, and entry 2
// gets the client's own "u-9", which wins over the store. The change to user 8 is delivered
// through the main queue and clears the client's id, so entry 3 gets 8.
TEST_F(LoglumTest, TheUserIsStampedWhenTheEventIsRecorded) {
  ASSERT_TRUE(LMUserInfoStore::setCurrentUserId(42));
  auto client = makeClient();
  client->trackAction("read", Json{{"i", 0}});
  ASSERT_TRUE(LMUserInfoStore::setCurrentUserId(7));
  client->trackAction("read", Json{{"i", 1}});
  client->setUserId(std::string("u-9"));
  client->trackAction("read", Json{{"i", 2}});
  // A new account clears the client's own user id.
  ASSERT_TRUE(LMUserInfoStore::setCurrentUserId(8));
  MainQueue::shared()->drain();
  EXPECT_EQ(client->userId(), std::nullopt);
  client->trackAction("read", Json{{"i", 3}}, true);
  ASSERT_TRUE(double_.waitForUploads(1));
  ASSERT_TRUE(settle(*client));

  std::map<int, Json> users;
  const auto uploads = double_.uploads();
  for (const Json& entry : uploads.at(0).fieldData.at("read")) users[entry.at("i")] = entry.at("user_id");
  EXPECT_EQ(users.at(0), 42);
  EXPECT_EQ(users.at(1), 7);
  EXPECT_EQ(users.at(2), "u-9");
  EXPECT_EQ(users.at(3), 8);
}

// The value contains &, =, +, % and non-ASCII text. It must be form-encoded inside field_data so
// the raw body carries no extra app_key field, and the signature must still verify.
TEST_F(LoglumTest, OutsideTextCannotAddOrOverrideFormFields) {
  auto client = makeClient();
  const std::string hostile = "a+b@x.com&app_key=evil&signature=00&field_data={} 你好%26";
  client->trackAction("app_trace", Json{{"value", hostile}}, true);
  ASSERT_TRUE(double_.waitForUploads(1));
  ASSERT_TRUE(settle(*client));

  EXPECT_EQ(double_.rejectedCount(), 0u) << ::testing::PrintToString(double_.rejections());
  const auto upload = double_.uploads().at(0);
  EXPECT_EQ(onlyEntry(upload, "app_trace").at("value"), hostile);
  EXPECT_EQ(upload.rawBody.find("&app_key=evil"), std::string::npos);
  EXPECT_EQ(double_.acceptedEntries(), 1u);
}

// The signature is the MD5 hex of appKey||ios||codename||message||secret. The form has three
// fields: the second is the field_data JSON, grouped by action name with each action's data fields
// flattened into its entry, and the third signs that exact text.
TEST_F(LoglumTest, TheSignatureCoversTheRawFieldData) {
  auto client = makeClient();
  EXPECT_EQ(client->signatureForMessage("{}"),
            md5Hex(std::string(kTestAppKey) + "||ios||" + kTestCodename + "||{}||" + kTestSecret));
  HttpRequest request = client->requestWithActions(
      {Json{{"action", "read"}, {"data", {{"q", "a&b"}}}, {"timestamp", 1'700'000'000.0}}});
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.url, "https://log.lumio.test/eslog/log/");
  const Pairs form = decodeForm(request.body);
  ASSERT_EQ(form.size(), 3u);
  EXPECT_EQ(form[2].second, client->signatureForMessage(form[1].second));
  EXPECT_EQ(parseJson(form[1].second)->at("read").at(0).at("q"), "a&b");
}

// mode is how the host answers the first batch to arrive. comesBack says whether that batch should
// be back in the queue afterwards.
struct OutcomeCase {
  LoglumDouble::Mode mode;
  bool comesBack;
};

class LoglumOutcomeTest : public LoglumTest, public ::testing::WithParamInterface<OutcomeCase> {};

// Only a refusal puts the batch back. A failure answer or an unreadable answer drops it, and in
// every case the other batch of ten is accepted.
TEST_P(LoglumOutcomeTest, OnlyARefusedBatchComesBack) {
  double_.script({GetParam().mode});  // the first batch to arrive; the other is accepted
  auto client = makeClient();
  track(*client, 20);
  ASSERT_TRUE(double_.waitForUploads(2));
  ASSERT_TRUE(settle(*client));

  const auto uploads = double_.uploads();
  const std::vector<Json> queued = client->actions();
  if (GetParam().comesBack) {
    EXPECT_EQ(indices(queued), indices(uploads.at(0)));
  } else {
    EXPECT_TRUE(queued.empty());
  }
  EXPECT_EQ(double_.acceptedEntries(), 10u);
}

INSTANTIATE_TEST_SUITE_P(Answers, LoglumOutcomeTest,
                         ::testing::Values(OutcomeCase{LoglumDouble::Mode::Refuse, true},    // -98
                                           OutcomeCase{LoglumDouble::Mode::Fail, false},     // -97
                                           OutcomeCase{LoglumDouble::Mode::Garbage, false}),   // -100
                         [](const ::testing::TestParamInfo<OutcomeCase>& param) {
                           switch (param.param.mode) {
                             case LoglumDouble::Mode::Refuse: return std::string("Refused");
                             case LoglumDouble::Mode::Fail: return std::string("Failed");
                             case LoglumDouble::Mode::Garbage: return std::string("Unreadable");
                             default: return "Mode" + std::to_string(param.index);
                           }
                         });

TEST_F(LoglumTest, ARefusedBatchGoesOutAgainWithTheNextSend) {
  double_.script({LoglumDouble::Mode::Refuse});
  auto client = makeClient();
  track(*client, 14);
  // Fourteen queued events plus one immediate event make one send of fifteen, split into batches
  // of ten and five.
  track(*client, 1, 14, true);  // one send: batches of 10 and 5
  ASSERT_TRUE(double_.waitForUploads(2));
  ASSERT_TRUE(settle(*client));
  const auto first = double_.uploads();
  const LoglumDouble::Upload& refused =
      first.at(0).answeredWith == LoglumDouble::Mode::Refuse ? first.at(0) : first.at(1);
  EXPECT_EQ(double_.acceptedEntries(), 15u - refused.entryCount);
  EXPECT_EQ(indices(client->actions()), indices(refused));
  // The refusal started a back-off: the next event waits with it.
  client->trackAction("read", Json{{"i", 99}}, true);
  client->waitUntilIdle();
  EXPECT_EQ(client->uploadsInFlight(), 0u);
  EXPECT_EQ(double_.uploadCount(), 2u);
  clock_->advance(secondsToDuration(kLMLoglumBackoffInitial));
  ASSERT_TRUE(double_.waitForUploads(3));
  client->waitUntilIdle();
  ASSERT_TRUE(settle(*client));
  std::multiset<int> expected = indices(refused);
  expected.insert(99);
  std::multiset<int> resent;
  const auto all = double_.uploads();
  for (size_t k = 2; k < all.size(); ++k) resent.merge(indices(all[k]));
  EXPECT_EQ(resent, expected);
  EXPECT_EQ(double_.acceptedEntries(), 16u);
  EXPECT_TRUE(client->actions().empty());
}

TEST_F(LoglumTest, ATransportFailurePutsTheBatchBack) {
  int closedPort = 0;
  {
    // Opens a test service only to learn a free port, then closes it when the scope ends, so
    // connecting to that port is refused.
    ServiceDouble gone;
    closedPort = gone.port();
  }
  // Routes the logging host's port 443 to the closed local port, so every upload fails in
  // transport and all twenty entries stay queued.
  Json root = root_;
  root["network"]["connectTo"] =
      Json::array({{{"host", LoglumDouble::kHost}, {"port", 443}, {"address", "127.0.0.1"}, {"toPort", closedPort}}});
  Settings::install(std::make_shared<const Settings>(root));
  auto client = makeClient();
  track(*client, 20);
  client->waitUntilIdle();
  ASSERT_TRUE(settle(*client));
  const std::vector<Json> queued = client->actions();
  EXPECT_EQ(queued.size(), 20u);
  std::multiset<int> all;
  for (int i = 0; i < 20; ++i) all.insert(i);
  EXPECT_EQ(indices(queued), all);
}

TEST_F(LoglumTest, AKilledClientLosesNothingAndResendsOnlyUnansweredBatches) {
  // The first batch to arrive is accepted and the second hangs with no answer.
  double_.script({LoglumDouble::Mode::Accept, LoglumDouble::Mode::Hang});
  {
    auto client = makeClient();
    track(*client, 20);
    ASSERT_TRUE(double_.waitForUploads(2));
    // Wait until the accepted batch's answer is on record, then end the
    // "process" while the other upload hangs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Polls for up to twenty seconds until only the hanging upload is left in flight, meaning the
    // accepted answer is recorded, before the client is destroyed.
    while (client->uploadsInFlight() != 1 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(client->uploadsInFlight(), 1u);
  }
  const auto first = double_.uploads();
  const auto hung = first.at(0).answeredWith == LoglumDouble::Mode::Hang ? first.at(0) : first.at(1);
  // Releasing the host lets the hung request finish. The restarted client's resend is then the
  // third upload, holding exactly the hung batch's entries.
  double_.release();

  auto restarted = makeClient();
  EXPECT_EQ(indices(restarted->actions()), indices(hung));
  restarted->start();
  ASSERT_TRUE(double_.waitForUploads(3));
  ASSERT_TRUE(settle(*restarted));
  EXPECT_EQ(indices(double_.uploads().at(2)), indices(hung));
  EXPECT_TRUE(restarted->actions().empty());

  // Everything is answered now: a third client has nothing to send.
  restarted.reset();
  auto third = makeClient();
  EXPECT_TRUE(third->actions().empty());
}

// Seven queued events outlive the client. Because seven is below the threshold, start() sends
// nothing.
TEST_F(LoglumTest, QueuedRecordsSurviveARestart) {
  {
    auto client = makeClient();
    track(*client, 7);
  }
  auto restarted = makeClient();
  EXPECT_EQ(restarted->actions().size(), 7u);
  restarted->start();  // fewer than 20, nothing pending: nothing goes out
  restarted->waitUntilIdle();
  EXPECT_EQ(restarted->uploadsInFlight(), 0u);
}

TEST_F(LoglumTest, TheTimerAndTheForegroundSendWhatGathered) {
  auto client = makeClient();
  track(*client, 19);
  // insertActions fills the queue to twenty without starting a send. Only the timer firing after
  // 300 seconds sends them, and the foreground event does the same for the second twenty.
  client->insertActions({Json{{"action", "read"}, {"data", {{"i", 19}}}, {"timestamp", 1'700'000'000.0}}});
  client->waitUntilIdle();
  EXPECT_EQ(client->actions().size(), 20u);
  EXPECT_EQ(double_.uploadCount(), 0u);
  clock_->advance(std::chrono::seconds(300));
  ASSERT_TRUE(double_.waitForUploads(2));
  ASSERT_TRUE(settle(*client));

  // Tracks indices 100 to 118, so the inserted entry 119 completes a second set of twenty.
  track(*client, 19, 100);
  client->insertActions({Json{{"action", "read"}, {"data", {{"i", 119}}}, {"timestamp", 1'700'000'000.0}}});
  client->waitUntilIdle();
  AppLifecycle::post(AppLifecycleEvent::willEnterForeground);
  ASSERT_TRUE(double_.waitForUploads(4));
  ASSERT_TRUE(settle(*client));
  EXPECT_EQ(double_.acceptedEntries(), 40u);
}

TEST_F(LoglumTest, TheServiceGetsNoCookiesAndTheQueueFileIsPrivateAndHoldsNoSecret) {
  // A session cookie for the logging host's domain is put in the shared cookie store, yet the
  // upload must carry no Cookie header.
  auto cookie = HTTPCookie::fromProperties(
      Json{{"name", "sessionid"}, {"value", "abc123"}, {"domain", ".lumio.test"}, {"path", "/"}});
  ASSERT_TRUE(cookie);
  HTTPCookieStorage::shared()->setCookie(*cookie);

  LogCapture log;
  auto client = makeClient();
  track(*client, 3);
  client->trackAction("read", Json{{"i", 3}}, true);
  ASSERT_TRUE(double_.waitForUploads(1));
  ASSERT_TRUE(settle(*client));
  EXPECT_FALSE(double_.uploads().at(0).headers.contains("Cookie"));

  // The journal at dir_/LMLoglumActions must have mode 0600 and hold the event data, but never the
  // secret or the app key.
  struct stat st {};
  ASSERT_EQ(::stat(client->persistentPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(client->persistentPath(), dir_.file("LMLoglumActions"));
  const std::string bytes = readFile(client->persistentPath());
  EXPECT_NE(bytes.find("\"i\""), std::string::npos);
  EXPECT_EQ(bytes.find(kTestSecret), std::string::npos);
  EXPECT_EQ(bytes.find(kTestAppKey), std::string::npos);
  for (const auto& line : log.lines()) {
    EXPECT_EQ(line.find(kTestSecret), std::string::npos) << line;
  }
}

// Counts log lines containing the fragment; the bool adds 0 or 1 per line.
size_t linesContaining(const LogCapture& log, const std::string& fragment) {
  size_t n = 0;
  for (const std::string& line : log.lines()) n += line.find(fragment) != std::string::npos;
  return n;
}

// A logging host that keeps refusing: every batch comes back, and only the
// bound keeps the queue (and its journal) from growing without end.
TEST_F(LoglumTest, AHostThatKeepsRefusingCannotGrowTheQueuePastItsBound) {
  // The queue is capped at thirty entries and every batch is refused. After every tenth event, the
  // test settles and moves the clock past the longest back-off so that a retry happens.
  Json root = root_;
  root["loglum"]["maxQueuedActions"] = 30;
  Settings::install(std::make_shared<const Settings>(root));
  double_.setMode(LoglumDouble::Mode::Refuse);
  LogCapture log;
  std::vector<Json> kept;
  {
    auto client = makeClient();
    for (int i = 0; i < 100; ++i) {
      client->trackAction("read", Json{{"i", i}});
      if (i % 10 == 9) {
        client->waitUntilIdle();
        ASSERT_TRUE(settle(*client));
        clock_->advance(secondsToDuration(kLMLoglumBackoffMax));  // past any back-off
        client->waitUntilIdle();
        ASSERT_TRUE(settle(*client));
      }
    }
    kept = client->actions();
    // Of 100 events, only the newest thirty (70 to 99) remain and 70 are counted as dropped. The
    // "queue is full" line is logged once for the whole run of drops.
    EXPECT_EQ(kept.size(), 30u);
    EXPECT_EQ(client->droppedActionCount(), 70u);
    std::multiset<int> newest;
    for (int i = 70; i < 100; ++i) newest.insert(i);
    EXPECT_EQ(indices(kept), newest);  // the oldest went
    EXPECT_GT(double_.uploadCount(), 10u);
  }
  EXPECT_EQ(linesContaining(log, "the queue is full"), 1u);  // once for the whole run of drops

  // The journal recorded the drops: a new client reads the same queue.
  auto restarted = makeClient();
  EXPECT_EQ(indices(restarted->actions()), indices(kept));
  // Ten more events on the restarted client drop the ten oldest, leaving 80 to 109. The restarted
  // client counts only its own ten drops.
  track(*restarted, 10, 100);
  restarted->waitUntilIdle();
  ASSERT_TRUE(settle(*restarted));
  std::multiset<int> newest;
  for (int i = 80; i < 110; ++i) newest.insert(i);
  EXPECT_EQ(indices(restarted->actions()), newest);
  EXPECT_EQ(restarted->droppedActionCount(), 10u);

  // The host takes uploads again: what was kept goes out and the run ends.
  double_.setMode(LoglumDouble::Mode::Accept);
  clock_->advance(secondsToDuration(kLMLoglumBackoffMax));  // the back-off ends
  restarted->start();
  restarted->waitUntilIdle();
  ASSERT_TRUE(settle(*restarted));
  EXPECT_TRUE(restarted->actions().empty());
  EXPECT_EQ(double_.acceptedEntries(), 30u);
  // The second "queue is full" line comes from the restarted client's own run of drops. The
  // summary line reports the ten events it dropped.
  EXPECT_EQ(linesContaining(log, "the queue is full"), 2u);
  EXPECT_TRUE(log.contains("10 events were dropped while the queue was full"));
}

TEST_F(LoglumTest, TheQueueIsAlsoBoundByTheBytesOfItsJournal) {
  Json root = root_;
  // The journal is capped at 16 KiB. Every record carries a 1000-byte text, so at most sixteen can
  // fit, and kept plus dropped must still add up to sixty.
  root["loglum"]["maxQueuedBytes"] = 16 << 10;
  Settings::install(std::make_shared<const Settings>(root));
  double_.setMode(LoglumDouble::Mode::Refuse);
  auto client = makeClient();
  const std::string text(1000, 'x');
  for (int i = 0; i < 60; ++i) client->trackAction("read", Json{{"i", i}, {"text", text}});
  client->waitUntilIdle();
  ASSERT_TRUE(settle(*client));
  const size_t kept = client->actions().size();
  EXPECT_LE(kept, 16u);  // each record takes over 1000 bytes of journal
  EXPECT_GE(kept, 10u);
  EXPECT_EQ(kept + client->droppedActionCount(), 60u);
}

// A host that refuses connections: nothing is handed out while backing off,
// the back-off doubles up to its cap, a reachability change ends it, and
// every event stays queued throughout.
TEST_F(LoglumTest, ARefusingHostIsTriedAfterADoublingBackoff) {
  // As above, the host is routed to a closed port, so every attempt fails.
  int closedPort = 0;
  {
    ServiceDouble gone;
    closedPort = gone.port();
  }
  Json root = root_;
  root["network"]["connectTo"] =
      Json::array({{{"host", LoglumDouble::kHost}, {"port", 443}, {"address", "127.0.0.1"}, {"toPort", closedPort}}});
  Settings::install(std::make_shared<const Settings>(root));
  auto client = makeClient();
  track(*client, 20);
  client->waitUntilIdle();
  ASSERT_TRUE(settle(*client));
  EXPECT_EQ(client->backoffSeconds(), kLMLoglumBackoffInitial);

  std::vector<double> delays;
  int next = 20;
  // Each round adds five immediate events. Half a second before the delay ends, nothing is in
  // flight and the queue has only grown; at the delay, the attempt fails and the delay doubles, so
  // after 160 the next value, 320, is capped at 300.
  for (int attempt = 0; attempt < 8; ++attempt) {
    const double delay = client->backoffSeconds();
    delays.push_back(delay);
    // Events, immediate ones too, wait; so does everything just short of the end.
    track(*client, 5, next, true);
    next += 5;
    clock_->advance(secondsToDuration(delay - 0.5));
    client->waitUntilIdle();
    EXPECT_EQ(client->uploadsInFlight(), 0u);
    EXPECT_EQ(client->actions().size(), static_cast<size_t>(next));
    clock_->advance(std::chrono::milliseconds(500));
    client->waitUntilIdle();
    ASSERT_TRUE(settle(*client));
  }
  EXPECT_EQ(delays, (std::vector<double>{5, 10, 20, 40, 80, 160, 300, 300}));

  // A reachability change ends the back-off: the next attempt is at once.
  const double before = client->backoffSeconds();
  EXPECT_EQ(before, kLMLoglumBackoffMax);
  // Flipping reachability away and back ends the back-off and triggers an attempt at once. That
  // attempt also fails, so the delay restarts at the initial value.
  Reachability::setOverride(LoglumDouble::kHost, NetworkStatus::NotReachable);
  Reachability::setOverride(LoglumDouble::kHost, NetworkStatus::ReachableViaWiFi);
  client->waitUntilIdle();
  ASSERT_TRUE(settle(*client));
  EXPECT_EQ(client->backoffSeconds(), kLMLoglumBackoffInitial);  // failed again, from the start

  std::multiset<int> all;
  for (int i = 0; i < next; ++i) all.insert(i);
  EXPECT_EQ(indices(client->actions()), all);
}

// A refused batch (500) backs off too; the host's next answer ends the
// back-off, so a later failure starts again from the first delay.
TEST_F(LoglumTest, AnAnswerEndsTheBackoff) {
  // Both batches of one send are refused, which counts as one failure and sets a 5 s back-off. The
  // retry after 5 s is refused and doubles it to 10. An accepted retry resets it to 0, so the next
  // refusal starts again at 5.
  double_.setMode(LoglumDouble::Mode::Refuse);
  auto client = makeClient();
  track(*client, 20);
  client->waitUntilIdle();
  ASSERT_TRUE(settle(*client));
  EXPECT_EQ(double_.uploadCount(), 2u);  // the two batches of one send count once
  EXPECT_EQ(client->backoffSeconds(), 5);
  clock_->advance(std::chrono::seconds(5));
  client->waitUntilIdle();
  ASSERT_TRUE(settle(*client));
  EXPECT_EQ(client->backoffSeconds(), 10);

  double_.setMode(LoglumDouble::Mode::Accept);
  clock_->advance(std::chrono::seconds(10));
  client->waitUntilIdle();
  ASSERT_TRUE(settle(*client));
  EXPECT_EQ(client->backoffSeconds(), 0);
  EXPECT_TRUE(client->actions().empty());
  EXPECT_EQ(double_.acceptedEntries(), 20u);

  double_.setMode(LoglumDouble::Mode::Refuse);
  track(*client, 1, 100, true);
  client->waitUntilIdle();
  ASSERT_TRUE(settle(*client));
  EXPECT_EQ(client->backoffSeconds(), 5);
}

// A long queue leaves only as fast as the upload queue runs: the rest stays
// queued and follows as answers come back.
TEST_F(LoglumTest, ASendHandsOutOnlyWhatTheUploadQueueRuns) {
  // No upload is ever answered, so only kLMLoglumConcurrentUploads batches of ten are handed out
  // and 45 entries stay queued. After release, those 45 follow as five more batches: four of ten
  // and one of five.
  double_.setMode(LoglumDouble::Mode::Hang);
  auto client = makeClient();
  const int total = kLMLoglumConcurrentUploads * 10 + 45;
  track(*client, total);
  client->waitUntilIdle();
  ASSERT_TRUE(double_.waitForUploads(kLMLoglumConcurrentUploads));
  EXPECT_EQ(client->uploadsInFlight(), static_cast<size_t>(kLMLoglumConcurrentUploads));
  EXPECT_EQ(client->actions().size(), 45u);
  double_.release();
  ASSERT_TRUE(double_.waitForUploads(kLMLoglumConcurrentUploads + 5));
  ASSERT_TRUE(settle(*client));
  EXPECT_EQ(double_.acceptedEntries(), static_cast<size_t>(total));
  EXPECT_TRUE(client->actions().empty());
}

TEST_F(LoglumTest, ActionsWithoutANameOrDataAreIgnored) {
  auto client = makeClient();
  // An empty action name, null data or data that is not an object are each ignored without being
  // queued.
  client->trackAction("", Json{{"i", 1}});
  client->trackAction("read", Json());
  client->trackAction("read", Json("text"));
  EXPECT_TRUE(client->actions().empty());
}

}  // namespace
}  // namespace lum::test
