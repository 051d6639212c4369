// The purchase-log copies: sealed on disk, keyed uniquely, removed only when
// the purchase-log host acknowledges them, sent again as retries.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "lum/analytics/lm_analytics_manager.h"
#include "lum/platform/log.h"
#include "lum/platform/sealed_file.h"
#include "lum/purchase/lum_purchase_retry_logger.h"
#include "purchase/purchase_fixture.h"

using namespace std::chrono_literals;

namespace lum {
namespace {

using test::ScriptedResponse;

class RetryLoggerTest : public test::PurchaseTest {
 protected:
  RetryLoggerTest() {
    Json root = settingsRoot();
    root["service"]["purchaseLogHost"] = "log.lumio.test";
    Settings::install(std::make_shared<Settings>(root));
  }
  std::string path() const { return dir_.path().string() + "/purchase/receipt_log.sealed"; }
  std::shared_ptr<LumPurchaseRetryLogger> logger_ = LumPurchaseRetryLogger::sharedInstance();
  std::vector<test::RecordedRequest> logRequests() const {
    std::vector<test::RecordedRequest> out;
    for (const auto& r : service_.requests()) {
      if (r.path == "/iap") out.push_back(r);
    }
    return out;
  }
};

// A 500 from the log host leaves the copy stored with the user it was made for, then a later send
// posts it again with retry true and, once answered with status_code 0, drops it.
TEST_F(RetryLoggerTest, RefusedCopyStaysAndIsSentAgainAsARetry) {
  service_.on("POST", "/iap", ScriptedResponse{500, {}, "no"});
  LMAnalyticsManager::logPurchaseMessage("UkVDRUlQVC0x");
  ASSERT_TRUE(service_.waitForRequests(1));
  // A zero step pumps the main queue without moving the clock, so no timed retry can fire before
  // the stored copies are read.
  ASSERT_TRUE(settle([&] { return logger_->idle(); }, 0ns));
  auto copies = logger_->storedCopies();
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(copies.begin()->second.userId, 42);
  // The first post is not a retry and carries the user id as a string, 42 being the fixture's
  // signed-in user.
  auto first = parseJson(logRequests().at(0).body).value();
  EXPECT_EQ(first, (Json{{"receipt", "UkVDRUlQVC0x"}, {"retry", false}, {"user_id", "42"}}));
  EXPECT_FALSE(logRequests().at(0).header("User-Agent").empty());

  // The copy keeps the user it was made for, whoever is signed in now.
  LMUserInfoStore::setCurrentUserId(7);
  // The acknowledgement body with status_code 0; only after it is the store expected to become
  // empty.
  service_.on("POST", "/iap", ScriptedResponse{200, {}, R"({"status_code":0})"});
  LMAnalyticsManager::sendLoggedPurchaseMessages();
  ASSERT_TRUE(service_.waitForRequests(2));
  ASSERT_TRUE(settle([&] { return logger_->idle() && logger_->storedCopies().empty(); }, 0ns));
  auto second = parseJson(logRequests().at(1).body).value();
  EXPECT_EQ(second, (Json{{"receipt", "UkVDRUlQVC0x"}, {"retry", true}, {"user_id", "42"}}));
}

// Two copies of one receipt get distinct keys, the file holds no plain receipt text and has mode
// 0600, a second logger reads it back, and a refused retry keeps what is left.
TEST_F(RetryLoggerTest, CopiesAreSealedPrivateAndKeyedUniquely) {
  service_.on("POST", "/iap", ScriptedResponse{503, {}, "later"});
  LogCapture log;
  // The same second on the clock: keys still differ.
  const std::string a = logger_->storeReceipt("U0VDUkVULVJFQ0VJUFQ=");
  const std::string b = logger_->storeReceipt("U0VDUkVULVJFQ0VJUFQ=");
  EXPECT_NE(a, b);
  // The key begins with the clock time to the second in the 19-character form YYYY-MM-DDTHH:MM:SS,
  // so its uniqueness has to come from what follows that prefix.
  EXPECT_EQ(a.substr(0, 19), "2023-11-14T22:13:20");
  // flush makes the write land on disk so the raw bytes can be read back below.
  logger_->flush();
  std::ifstream in(path(), std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  ASSERT_FALSE(bytes.str().empty());
  EXPECT_EQ(bytes.str().find("U0VDUkVULVJFQ0VJUFQ="), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat(path().c_str(), &st), 0);
  // Only the owner's read and write bits may be set.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A new logger over the same file reads them back.
  LumPurchaseRetryLogger again(path());
  EXPECT_EQ(again.storedCopies().size(), 2u);
  // Removing by key leaves the other copy of the same receipt, since the two keys differ.
  logger_->removeReceiptForKey(a);
  EXPECT_EQ(logger_->storedCopies().size(), 1u);
  // The 503 set at the top of this test refuses the retry.
  logger_->retryLogReceipt();
  ASSERT_TRUE(service_.waitForRequests(1));
  ASSERT_TRUE(settle([&] { return logger_->idle(); }, 0ns));
  EXPECT_EQ(logger_->storedCopies().size(), 1u);  // refused: kept
  // No log line may carry the receipt text; the streamed line names the offender.
  for (const auto& line : log.lines()) EXPECT_EQ(line.find("U0VDUkVULVJFQ0VJUFQ="), std::string::npos) << line;
}

// Unreadable sealed bytes give an empty store plus a non-empty log line; the decoder also rejects
// an empty receipt and any version but 1.
TEST_F(RetryLoggerTest, DamagedFileReadsAsEmptyWithAReason) {
  ASSERT_TRUE(ensurePrivateDirectory(dir_.path().string() + "/purchase"));
  ASSERT_TRUE(writeFileAtomically(path(), "not sealed at all"));
  LogCapture log;
  LumPurchaseRetryLogger logger(path());
  EXPECT_TRUE(logger.storedCopies().empty());
  bool reason = false;
  for (const auto& line : log.lines()) reason = reason || !line.empty();
  EXPECT_TRUE(reason);
  EXPECT_EQ(decodePurchaseLogCopies(R"({"version":1,"copies":{"k":{"receipt":""}}})"), std::nullopt);
  EXPECT_EQ(decodePurchaseLogCopies(R"({"version":2,"copies":{}})"), std::nullopt);
  auto ok = decodePurchaseLogCopies(R"({"version":1,"copies":{"k":{"receipt":"r","user_id":5}}})");
  ASSERT_TRUE(ok);
  // user_id given as a number is read into userId.
  EXPECT_EQ(ok->at("k").userId, 5);
}

TEST_F(RetryLoggerTest, PurchaseLogHostIsReachedOnlyOverHttps) {
  struct Case {
    const char* host;
    const char* url;
  };
  const Case cases[] = {
      {"log.lumio.test", "https://log.lumio.test/iap"},
      {"https://iap.lumio.test/", "https://iap.lumio.test/iap"},
      {"http://iap.lumio.test", ""},
      {"iap.lumio.test/x?y", ""},
  };
  for (const Case& c : cases) {
    Json root = settingsRoot();
    root["service"]["purchaseLogHost"] = c.host;
    Settings::install(std::make_shared<Settings>(root));
    // Streaming c.host names the failing case.
    EXPECT_EQ(LumPurchaseRetryLogger::endpointURL(), c.url) << c.host;
  }
}

}  // namespace
}  // namespace lum
