/*
 * Tests the HTTP DNS resolver. It checks how a record is parsed and when it should be refreshed.
 * On a fixture that points the resolver at a scripted service double and drives a manual clock, it
 * checks lookups of registered domains, refresh timers, cache resets, request rewriting with TLS
 * still checked against the URL's host, concurrent reads, and the two failure paths. Each fixture
 * builds settings in a temporary directory, installs the manual clock and takes the shared
 * resolver. Timers fire only after a test advances the clock and lets the main queue run. The
 * derived fixtures change only the certificate or the server address.
 */
#include "lum/dnspod/dpd_plus.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "lum/platform/clock.h"
#include "lum/platform/http_session.h"
#include "lum/platform/main_queue.h"
#include "lum/platform/url_error.h"
#include "support/service_double.h"
#include "support/settings_fixture.h"
#include "support/temp_dir.h"

namespace lum {
namespace {

using namespace std::chrono_literals;

// Builds an untouched request, used when the resolver declines to rewrite and by the reader
// threads.
HttpRequest requestFor(const std::string& url) {
  HttpRequest request;
  request.url = url;
  return request;
}

// Each case pairs an answer with the kept addresses, TTL and refresh delay. A TTL of 120 gives
// 108, which is 90%. A TTL that is zero, negative, unparsable, or overflowing (1e999 reads as 0)
// gives the fixed 13.5 s. The huge 999999999 expects 77760 rather than 90% of itself, so the delay
// has an upper bound.
TEST(DPDPRecordTest, ParsesAnswersAndKeepsOnlyAddressLiterals) {
  struct Case {
    const char* answer;
    std::vector<std::string> ips;
    double ttl;
    double refresh;
  };
  // Addresses before the comma are split on ';' and kept only when they are IPv4 or bare IPv6
  // literals. Host names, bracketed IPv6 and empty entries are dropped. An answer with no comma,
  // or with more than one, keeps no addresses at all.
  const Case cases[] = {
      {"1.1.1.1;2.2.2.2,120", {"1.1.1.1", "2.2.2.2"}, 120, 108},
      {"1.1.1.1", {}, 0, 13.5},  // no comma: no record worth keeping
      {"1.1.1.1,2,3", {}, 0, 13.5},
      {"1.2.3.4;;,60\n", {"1.2.3.4"}, 60, 54},
      {"evil.example;1.2.3.4;[::1];2001:db8::1,60", {"1.2.3.4", "2001:db8::1"}, 60, 54},
      {"1.2.3.4,abc", {"1.2.3.4"}, 0, 13.5},
      {"1.2.3.4,0", {"1.2.3.4"}, 0, 13.5},
      {"1.2.3.4,-5", {"1.2.3.4"}, -5, 13.5},
      {"1.2.3.4,1e999", {"1.2.3.4"}, 0, 13.5},
      {"1.2.3.4,999999999", {"1.2.3.4"}, 999999999, 77760},
      {",60", {}, 60, 54},
      {"", {}, 0, 13.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    const DPDPRecord record = DPDPRecord::initWithResponseString(c.answer);
    EXPECT_EQ(record.ips, c.ips);
    EXPECT_DOUBLE_EQ(record.ttl, c.ttl);
    EXPECT_DOUBLE_EQ(record.refreshDelay(), c.refresh);
    // Parsing leaves the host empty whatever the answer.
    EXPECT_TRUE(record.host.empty());
  }
}

TEST(DPDPRecordTest, DescriptionListsEachFieldOnItsOwnLine) {
  // The brace order is host, addresses, TTL, timestamp, so 12.5 is printed as the timestamp;
  // doubles print with six decimals.
  DPDPRecord record{"cdn.lumio.test", {"1.2.3.4", "5.6.7.8"}, 600, 12.5};
  EXPECT_EQ(record.description(),
            "DPDPRecord\n\t host: cdn.lumio.test\n\t ips: (1.2.3.4, 5.6.7.8)\n\t timestamp: 12.500000\n\t ttl: "
            "600.000000\n");
}

// A resolver service on the double, a manual clock and a fresh resolver.
class DPDPlusTest : public ::testing::Test {
 protected:
  // The defaults give a trusted certificate and a resolver server on the double; subclasses pass
  // an untrusted certificate or an unreachable address.
  explicit DPDPlusTest(test::ServiceDouble::Certificate certificate = test::ServiceDouble::Certificate::Trusted,
                       std::string server = "https://dns.lumio.test")
      : service_(certificate) {
    Json root = test::baseSettings(dir_.path().string());
    // The double's settings route both host names to it, overriding what the base settings hold
    // for them.
    root.merge_patch(service_.settings({"api.lumio.test", "dns.lumio.test"}).root());
    // Assigning the whole httpdns object last replaces whatever the merge put there.
    root["httpdns"] = {{"server", server}};
    settings_ = std::make_unique<test::ScopedSettings>(root);
    // The manual clock is installed before the shared resolver is taken, and the destructor clears
    // it so later tests see no manual clock.
    Clock::setShared(clock_);
    resolver_ = DPDPlus::sharedInstance();
  }
  ~DPDPlusTest() override { Clock::setShared(nullptr); }

  // Lets the main queue run until `done` (real time bounds only a failure).
  bool waitFor(const std::function<bool()>& done) { return MainQueue::shared()->runUntil(done, 20s); }
  // True only once the first cached address equals `address`; an absent or empty list counts as
  // not cached.
  bool cached(const std::string& domain, const std::string& address) {
    const auto ips = DPDPlus::ipAddressesForDomain(domain);
    return ips && !ips->empty() && ips->front() == address;
  }
  // Scripts answers from `answers` in turn (the last one repeats).
  void scriptAnswers(std::vector<std::string> answers) {
    // Both the answers and the counter live behind shared pointers, so the handler copied into the
    // double keeps them after this call returns.
    auto shared = std::make_shared<std::vector<std::string>>(std::move(answers));
    auto next = std::make_shared<std::atomic<size_t>>(0);
    service_.on("GET", "/d", [shared, next](const test::RecordedRequest&) {
      // Each request takes the next index atomically, and std::min pins it to the last answer.
      // With two answers, the third and later requests get the second one again.
      const size_t i = std::min(next->fetch_add(1), shared->size() - 1);
      test::ScriptedResponse response;
      response.contentType = "text/plain";
      response.body = (*shared)[i];
      return response;
    });
  }

  // Members are built in this order: the directory and the double exist before the constructor
  // body reads them. Destruction runs in reverse, releasing the resolver before the settings and
  // the double.
  test::TempDir dir_;
  test::ServiceDouble service_;
  std::unique_ptr<test::ScopedSettings> settings_;
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  std::shared_ptr<DPDPlus> resolver_;
};

TEST_F(DPDPlusTest, LooksUpRegisteredDomainsAndRefreshesAtNinetyPercentOfTheTTL) {
  // The first answer has two addresses and the refresh answer only one, so a list of size one
  // later shows the cache was replaced.
  scriptAnswers({"127.0.0.1;10.0.0.2,120", "127.0.0.1,120"});
  DPDPlus::registerDomains({"cdn.lumio.test"});
  ASSERT_TRUE(waitFor([&] { return cached("cdn.lumio.test", "127.0.0.1"); }));
  const auto first = service_.requests().at(0);
  EXPECT_EQ(first.queryParam("dn"), "cdn.lumio.test");
  EXPECT_EQ(first.queryParam("ttl"), "1");
  EXPECT_EQ(*DPDPlus::ipAddressesForDomain("cdn.lumio.test"), (std::vector<std::string>{"127.0.0.1", "10.0.0.2"}));
  // The reverse map covers every returned address, not only the first.
  EXPECT_EQ(resolver_->domainForAddress("10.0.0.2"), "cdn.lumio.test");
  // The timer may be armed after the cache becomes visible, so the test waits for it too before
  // moving the clock.
  ASSERT_TRUE(waitFor([&] { return resolver_->hasTimer("cdn.lumio.test"); }));

  // 107.9 s is just short of 108 s; draining the queue then shows the refresh timer has not fired
  // early.
  clock_->advance(107900ms);
  MainQueue::shared()->drain();
  EXPECT_EQ(service_.requestCount(), 1u);
  clock_->advance(200ms);  // 108 s: 90% of 120
  ASSERT_TRUE(waitFor([&] { return service_.requestCount() == 2; }));
  ASSERT_TRUE(waitFor([&] {
    const auto ips = DPDPlus::ipAddressesForDomain("cdn.lumio.test");
    return ips && ips->size() == 1;
  }));
}

TEST_F(DPDPlusTest, AnswersWithoutAddressesAndEmptyAnswersKeepTheCacheAndRetryAfterThirteenAndAHalfSeconds) {
  // Answers in turn: a good one with TTL 30 (refresh at 27 s), one without a comma, an empty one,
  // and a new address with TTL 30.
  scriptAnswers({"127.0.0.1,30", "1.1.1.1", "", "10.9.8.7,30"});
  DPDPlus::registerDomains({"cdn.lumio.test"});
  ASSERT_TRUE(waitFor([&] { return cached("cdn.lumio.test", "127.0.0.1") && resolver_->hasTimer("cdn.lumio.test"); }));

  // 27 s (90% of 30): the answer without a comma keeps the cached record.
  clock_->advance(27s);
  ASSERT_TRUE(waitFor([&] { return service_.requestCount() == 2 && resolver_->hasTimer("cdn.lumio.test"); }));
  EXPECT_TRUE(cached("cdn.lumio.test", "127.0.0.1"));

  // The empty answer comes 13.5 s later and is retried like a network error.
  clock_->advance(13400ms);
  // At 13.4 s of the 13.5 s retry the timer must not have fired, so still only two requests.
  MainQueue::shared()->drain();
  EXPECT_EQ(service_.requestCount(), 2u);
  clock_->advance(100ms);
  ASSERT_TRUE(waitFor([&] { return service_.requestCount() == 3 && resolver_->hasTimer("cdn.lumio.test"); }));
  EXPECT_TRUE(cached("cdn.lumio.test", "127.0.0.1"));

  // Another 13.5 s brings the fourth request, whose answer replaces the cached address.
  clock_->advance(13500ms);
  ASSERT_TRUE(waitFor([&] { return cached("cdn.lumio.test", "10.9.8.7"); }));
}

TEST_F(DPDPlusTest, UpdateCacheForgetsEverythingAndResolvesAgain) {
  scriptAnswers({"127.0.0.1,600", "10.0.0.1,600"});
  DPDPlus::registerDomains({"cdn.lumio.test"});
  ASSERT_TRUE(waitFor([&] { return cached("cdn.lumio.test", "127.0.0.1"); }));
  // Empties the forward and reverse maps together but keeps the registered domains and starts new
  // lookups, which receive the second answer.
  DPDPlus::updateCache();
  EXPECT_EQ(DPDPlus::ipAddressesForDomain("cdn.lumio.test"), std::nullopt);
  EXPECT_EQ(resolver_->domainForAddress("127.0.0.1"), std::nullopt);
  EXPECT_EQ(resolver_->domains(), std::set<std::string>{"cdn.lumio.test"});
  ASSERT_TRUE(waitFor([&] { return cached("cdn.lumio.test", "10.0.0.1"); }));
  // An empty domain gets an empty list rather than nullopt, while an unregistered one gets
  // nullopt.
  EXPECT_EQ(DPDPlus::ipAddressesForDomain(""), std::vector<std::string>{});
  EXPECT_EQ(DPDPlus::ipAddressesForDomain("other.lumio.test"), std::nullopt);
}

// The rewritten request keeps its URL: it reaches the cached address, and TLS
// checks the certificate against the URL's host, not against the address
// (the double's certificate also covers 127.0.0.1, so checking the address
// would wrongly pass).
TEST_F(DPDPlusTest, RewrittenRequestsReachTheAddressWhileTLSVerifiesTheRealHost) {
  scriptAnswers({"127.0.0.1,600"});
  // This route serves the payload that the rewritten requests should reach.
  service_.on("GET", "/x", test::ScriptedResponse{200, {}, "audio", "audio/mpeg"});
  DPDPlus::registerDomains({"cdn.lumio.test", "cdn.elsewhere.example"});
  ASSERT_TRUE(waitFor([&] {
    return cached("cdn.lumio.test", "127.0.0.1") && cached("cdn.elsewhere.example", "127.0.0.1");
  }));

  // Applies the rewrite, checks whether it happened and that the URL is unchanged either way, then
  // sends through the shared session and waits. A declined request is rebuilt from the URL. On a
  // timeout it returns a default response with no error.
  auto send = [&](const std::string& url, bool rewrite) {
    HttpRequest request;
    request.url = url;
    EXPECT_EQ(DPDPlus::applyHTTPDNSForRequest(request), rewrite);
    if (!rewrite) request = requestFor(url);
    EXPECT_EQ(request.url, url);
    std::optional<std::pair<HttpResponse, OptionalError>> outcome;
    HttpSession::shared()->send(request, [&](HttpResponse r, OptionalError e) { outcome.emplace(r, e); });
    EXPECT_TRUE(waitFor([&] { return outcome.has_value(); }));
    return outcome.value_or(std::pair<HttpResponse, OptionalError>{});
  };
  // Every URL carries the double's port, so after the rewrite the connection reaches it at
  // 127.0.0.1.
  const std::string port = std::to_string(service_.port());

  const auto good = send("https://cdn.lumio.test:" + port + "/x?y=1", true);
  ASSERT_FALSE(good.second) << describe(*good.second);
  EXPECT_EQ(good.first.body, "audio");
  const auto recorded = service_.requests().back();
  EXPECT_EQ(recorded.path, "/x");
  EXPECT_EQ(recorded.query, "y=1");
  // The Host header keeps the original name and port, so the double sees the URL's host although
  // the connection went to an address.
  EXPECT_EQ(recorded.header("Host"), "cdn.lumio.test:" + port);

  const auto wrongName = send("https://cdn.elsewhere.example:" + port + "/x", true);
  ASSERT_TRUE(wrongName.second);
  // Same address and same server, but the name is not on the certificate, so TLS refuses it.
  EXPECT_EQ(wrongName.second->code, kURLErrorServerCertificateUntrusted);

  // Without the resolver the name does not resolve at all.
  const size_t before = service_.requestCount();
  const auto unresolved = send("https://uncached.lumio.test:" + port + "/x", false);
  ASSERT_TRUE(unresolved.second);
  // The count is unchanged, so the failure happened before the double was reached.
  EXPECT_EQ(service_.requestCount(), before);

  // The entry pairs the host with the cached address and leaves both port fields empty, even
  // though the URL names a port.
  EXPECT_EQ(DPDPlus::connectToEntryForURL("https://cdn.lumio.test:" + port + "/x"), "cdn.lumio.test::127.0.0.1:");
  EXPECT_EQ(DPDPlus::connectToEntryForURL("https://uncached.lumio.test/x"), std::nullopt);
}

TEST_F(DPDPlusTest, CacheReadsAreSafeFromAnyThreadWhileTheMainThreadUpdates) {
  scriptAnswers({"127.0.0.1,600"});
  DPDPlus::registerDomains({"cdn.lumio.test"});
  ASSERT_TRUE(waitFor([&] { return cached("cdn.lumio.test", "127.0.0.1"); }));

  std::atomic<bool> stop{false};
  std::atomic<int> misses{0};
  std::vector<std::thread> readers;
  // Four readers loop over the rewrite and the lookup; any moment where either finds no address
  // counts as a miss.
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        HttpRequest request = requestFor("https://cdn.lumio.test/a.mp3");
        if (!DPDPlus::applyHTTPDNSForRequest(request)) misses.fetch_add(1);
        const auto ips = DPDPlus::ipAddressesForDomain("cdn.lumio.test");
        if (!ips || ips->empty()) misses.fetch_add(1);
      }
    });
  }
  for (int i = 0; i < 2000; ++i) {
    const std::string second = "10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250);
    resolver_->updateTTLTimerForRecord(DPDPRecord{"cdn.lumio.test", {"127.0.0.1", second}, 600, DPDPlus::now()});
  }
  stop = true;
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(misses.load(), 0);
  EXPECT_EQ(resolver_->domainForAddress("10.0.7.249"), "cdn.lumio.test");
}

class DPDPlusUnreachableTest : public DPDPlusTest {
 protected:
  // Port 1 on the loopback address gives a resolver server that cannot be connected to, so each
  // lookup fails as a connection error.
  DPDPlusUnreachableTest() : DPDPlusTest(test::ServiceDouble::Certificate::Trusted, "https://127.0.0.1:1") {}
};

TEST_F(DPDPlusUnreachableTest, ConnectionFailuresRetryAfterThirteenAndAHalfSeconds) {
  DPDPlus::registerDomains({"cdn.lumio.test"});
  // Once the failed lookup has finished, a connection failure has left a retry timer armed.
  ASSERT_TRUE(waitFor([&] { return resolver_->lookupsInFlight() == 0; }));
  EXPECT_TRUE(resolver_->hasTimer("cdn.lumio.test"));
  // 13.4 s does not yet reach the 13.5 s retry, so the first timer is still pending.
  clock_->advance(13400ms);
  MainQueue::shared()->drain();
  EXPECT_TRUE(resolver_->hasTimer("cdn.lumio.test"));
  clock_->advance(100ms);
  // The timer fires (and is forgotten), the lookup fails again and re-arms it.
  ASSERT_TRUE(waitFor([&] { return !resolver_->hasTimer("cdn.lumio.test"); }));
  ASSERT_TRUE(waitFor([&] { return resolver_->hasTimer("cdn.lumio.test"); }));
  // Failures never fill the cache.
  EXPECT_EQ(DPDPlus::ipAddressesForDomain("cdn.lumio.test"), std::nullopt);
}

class DPDPlusUntrustedTest : public DPDPlusTest {
 protected:
  // The untrusted certificate makes every TLS handshake with the double fail.
  DPDPlusUntrustedTest() : DPDPlusTest(test::ServiceDouble::Certificate::Untrusted) {}
};

TEST_F(DPDPlusUntrustedTest, OtherErrorsStopTheDomainsCycle) {
  scriptAnswers({"127.0.0.1,600"});
  DPDPlus::registerDomains({"cdn.lumio.test"});
  ASSERT_TRUE(waitFor([&] { return resolver_->lookupsInFlight() == 0; }));
  // A certificate failure is not treated as a connection failure, so no retry timer is armed and
  // the domain's cycle ends.
  EXPECT_FALSE(resolver_->hasTimer("cdn.lumio.test"));
  // A minute of clock time later there is still no lookup, and the double has counted no request
  // at all.
  clock_->advance(60s);
  MainQueue::shared()->drain();
  EXPECT_EQ(resolver_->lookupsInFlight(), 0u);
  EXPECT_EQ(service_.requestCount(), 0u);
  EXPECT_EQ(DPDPlus::ipAddressesForDomain("cdn.lumio.test"), std::nullopt);
}

}  // namespace
}  // namespace lum
