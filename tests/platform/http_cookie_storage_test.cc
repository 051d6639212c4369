/*
 * Tests the cookie store: matching cookies to URLs by domain, path and scheme, replacing and
 * expiring them, persisting cookies that carry an expiry in a sealed file plus a sealed journal
 * beside it, recovering from damage, keeping values out of the log, and enforcing per-domain and
 * total limits while counting file writes. Each test gets a ManualClock installed as the shared
 * clock, removed again in TearDown, so expiry follows advance() rather than real time. A store
 * built with an empty path keeps cookies only in memory.
 */
#include "lum/platform/http_cookie_storage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "lum/platform/log.h"
#include "lum/platform/settings.h"
#include "support/temp_dir.h"

namespace lum {
namespace {

namespace fs = std::filesystem;

// Builds a cookie directly, without header parsing; as the matching cases show, a leading dot
// makes a domain cookie and no dot a host-only one.
HTTPCookie makeCookie(std::string name, std::string value, std::string domain, std::string path = "/",
                      bool secure = false) {
  HTTPCookie cookie;
  cookie.name = std::move(name);
  cookie.value = std::move(value);
  cookie.domain = std::move(domain);
  cookie.path = std::move(path);
  cookie.secure = secure;
  return cookie;
}

// Names in the order the store returns them, so tests can check both membership and order.
std::vector<std::string> names(const std::vector<HTTPCookie>& cookies) {
  std::vector<std::string> out;
  for (const auto& c : cookies) out.push_back(c.name);
  return out;
}

// Reads the whole file as binary; a file that cannot be opened yields an empty string.
std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Shares the manual clock and a per-test temporary directory among the cookie tests.
class CookieStorageTest : public ::testing::Test {
 protected:
  // The store reads "now" from the shared clock, so expiry in these tests moves only when clock_
  // is advanced.
  void SetUp() override { Clock::setShared(clock_); }
  void TearDown() override { Clock::setShared(nullptr); }

  std::string path() const { return temp_.file("data/cookies.sealed"); }
  // A negative count gives a time already past, used to set an expired cookie.
  WallTime inSeconds(int64_t seconds) const { return clock_->wallNow() + std::chrono::seconds(seconds); }

  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  test::TempDir temp_;
};

TEST_F(CookieStorageTest, MatchesByDomainPathAndScheme) {
  HTTPCookieStorage storage("");
  storage.setCookie(makeCookie("host", "h", "api.lumio.test"));
  storage.setCookie(makeCookie("dom", "d", ".lumio.test"));
  storage.setCookie(makeCookie("deep", "p", ".lumio.test", "/api/v1"));
  storage.setCookie(makeCookie("sec", "s", ".lumio.test", "/", true));
  storage.setCookie(makeCookie("www", "w", "www.lumio.test"));

  // A host-only cookie matches its exact host only; a domain cookie matches that domain and any
  // subdomain, but not a name that merely ends with the same letters or a parent such as "test".
  // Host case is ignored, a path matches whole segments only ("/api/v1x" misses "/api/v1"), secure
  // cookies go only to https, and a relative or unparsable URL gets nothing. Longer paths come
  // first, then the order of setting.
  struct Case {
    const char* url;
    const char* header;
  } cases[] = {
      {"https://api.lumio.test/api/v1/words/", "deep=p; host=h; dom=d; sec=s"},
      {"https://API.LUMIO.TEST/api/v1", "deep=p; host=h; dom=d; sec=s"},
      {"http://api.lumio.test/api/v1/", "deep=p; host=h; dom=d"},
      {"https://api.lumio.test/api/v1x", "host=h; dom=d; sec=s"},
      {"https://api.lumio.test/api", "host=h; dom=d; sec=s"},
      {"https://lumio.test/", "dom=d; sec=s"},
      {"https://sub.api.lumio.test/", "dom=d; sec=s"},
      {"https://www.lumio.test/", "dom=d; sec=s; www=w"},
      {"https://evil-lumio.test/", ""},
      {"https://lumio.test.evil.example/", ""},
      {"https://test/", ""},
      {"/api/v1/", ""},
      {"not a url", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(storage.cookieHeaderForURL(c.url), c.header) << c.url;
}

TEST_F(CookieStorageTest, HostOnlyAndDomainCookiesOfOneNameAreKeptApart) {
  HTTPCookieStorage storage("");
  // The first header has no Domain and becomes host-only for the request host; the second's Domain
  // gains a leading dot. Same name and path but different domains make two cookies.
  storage.setCookiesFromHeaders({"csrftoken=host; Path=/", "csrftoken=dom; Domain=lumio.test; Path=/"},
                                "https://api.lumio.test/api/v1/user/login/");
  auto all = storage.cookies();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].domain, "api.lumio.test");
  EXPECT_EQ(all[1].domain, ".lumio.test");
  // The www host lies outside the host-only cookie's host, so only the domain cookie is sent.
  EXPECT_EQ(storage.cookieHeaderForURL("https://www.lumio.test/"), "csrftoken=dom");

  // Deletion finds the cookie by name, domain (case ignored) and path; the value plays no part.
  storage.deleteCookie(makeCookie("csrftoken", "", ".LUMIO.test"));
  ASSERT_EQ(storage.cookies().size(), 1u);
  EXPECT_EQ(storage.cookies()[0].value, "host");
}

TEST_F(CookieStorageTest, ReplacingKeepsTheOriginalPlaceAndAnExpiredCookieDeletes) {
  HTTPCookieStorage storage("");
  const std::string url = "https://api.lumio.test/";
  storage.setCookiesFromHeaders({"a=1; Path=/", "b=2; Path=/", "c=3; Path=/"}, url);
  // Same name, domain and path replace the stored cookie in its original place, so a=10 still
  // comes first.
  storage.setCookiesFromHeaders({"a=10; Path=/"}, url);
  EXPECT_EQ(storage.cookieHeaderForURL(url), "a=10; b=2; c=3");

  // Max-Age=0 deletes the matching cookie rather than storing it.
  storage.setCookiesFromHeaders({"b=gone; Path=/; Max-Age=0"}, url);
  EXPECT_EQ(storage.cookieHeaderForURL(url), "a=10; c=3");

  HTTPCookie past = makeCookie("c", "x", "api.lumio.test");
  past.expiresDate = inSeconds(-1);
  // Setting an already expired cookie removes the stored cookie of the same identity instead of
  // adding one.
  storage.setCookie(past);
  EXPECT_EQ(storage.cookieHeaderForURL(url), "a=10");

  // A different path is a different cookie.
  storage.setCookiesFromHeaders({"a=20; Path=/api"}, url);
  // Path "/api" is longer than "/", so its cookie comes before the older one of the same name.
  EXPECT_EQ(storage.cookieHeaderForURL("https://api.lumio.test/api/x"), "a=20; a=10");
}

TEST_F(CookieStorageTest, CookiesExpireOnTheSharedClock) {
  HTTPCookieStorage storage("");
  const std::string url = "https://api.lumio.test/";
  // The second header has no Max-Age, making it a session cookie that never expires on the clock.
  storage.setCookiesFromHeaders({"short=1; Path=/; Max-Age=60", "session=2; Path=/"}, url);
  clock_->advance(std::chrono::seconds(59));
  EXPECT_EQ(storage.cookieHeaderForURL(url), "short=1; session=2");
  // Expiry falls at exactly 60 s: sent at 59 s, gone at 60 s.
  clock_->advance(std::chrono::seconds(1));
  EXPECT_EQ(storage.cookieHeaderForURL(url), "session=2");
  // An expired cookie also drops out of cookies(), not just out of the header.
  EXPECT_EQ(names(storage.cookies()), std::vector<std::string>{"session"});
}

TEST_F(CookieStorageTest, CookiesWithAnExpirySurviveARestartSealed) {
  {
    HTTPCookieStorage storage(path());
    // Only the two headers with Max-Age persist; sessionid has no expiry and stays in memory.
    storage.setCookiesFromHeaders({"auth_token=Zq81xA; Domain=lumio.test; Path=/; Max-Age=86400; Secure; HttpOnly",
                                   "csrftoken=p0p0p0; Path=/api; Max-Age=10; SameSite=Lax",
                                   "sessionid=only-in-memory; Path=/"},
                                  "https://api.lumio.test/api/v1/user/login/");
  }
  std::string sealed = readBytes(path());
  EXPECT_FALSE(sealed.empty());
  // The file is sealed: neither the value nor the name appears as plain bytes.
  EXPECT_EQ(sealed.find("Zq81xA"), std::string::npos);
  EXPECT_EQ(sealed.find("auth_token"), std::string::npos);

  {
    HTTPCookieStorage restarted(path());
    auto all = restarted.cookies();
    ASSERT_EQ(names(all), (std::vector<std::string>{"auth_token", "csrftoken"}));
    EXPECT_EQ(all[0].value, "Zq81xA");
    // The Domain attribute was stored with a leading dot, while csrftoken, having no Domain, keeps
    // the request host.
    EXPECT_EQ(all[0].domain, ".lumio.test");
    EXPECT_EQ(all[0].path, "/");
    EXPECT_TRUE(all[0].secure);
    EXPECT_TRUE(all[0].httpOnly);
    // Expiry is held as an absolute time from the shared clock; the clock has not moved, so it
    // still equals now plus 86400 s.
    EXPECT_EQ(all[0].expiresDate, inSeconds(86400));
    EXPECT_EQ(all[1].domain, "api.lumio.test");
    EXPECT_EQ(all[1].path, "/api");
    EXPECT_EQ(all[1].sameSite, "Lax");
  }

  // Cookies that expired while the app was not running are not loaded.
  clock_->advance(std::chrono::seconds(11));
  HTTPCookieStorage later(path());
  EXPECT_EQ(names(later.cookies()), std::vector<std::string>{"auth_token"});
}

TEST_F(CookieStorageTest, DeletionsReachTheFile) {
  const std::string url = "https://api.lumio.test/";
  {
    HTTPCookieStorage storage(path());
    // c has no expiry and never reaches the file; a is deleted before the store closes.
    storage.setCookiesFromHeaders({"a=1; Path=/; Max-Age=600", "b=2; Path=/; Max-Age=600", "c=3; Path=/"}, url);
    storage.deleteCookie(makeCookie("a", "", "api.lumio.test"));
  }
  {
    HTTPCookieStorage storage(path());
    EXPECT_EQ(storage.cookieHeaderForURL(url), "b=2");
    // Clearing the store must also clear the file, so the next open finds nothing.
    storage.deleteAllCookies();
  }
  HTTPCookieStorage storage(path());
  EXPECT_TRUE(storage.cookies().empty());
}

TEST_F(CookieStorageTest, ADamagedFileStartsEmptyAndIsReplacedOnTheNextChange) {
  {
    HTTPCookieStorage storage(path());
    storage.setCookiesFromHeaders({"a=1; Path=/; Max-Age=600"}, "https://api.lumio.test/");
  }
  std::string sealed = readBytes(path());
  // Flips one bit in the middle of the sealed bytes so the file no longer opens.
  sealed[sealed.size() / 2] = static_cast<char>(sealed[sealed.size() / 2] ^ 0x20);
  std::ofstream(path(), std::ios::binary | std::ios::trunc) << sealed;

  LogCapture log;
  HTTPCookieStorage damaged(path());
  EXPECT_TRUE(damaged.cookies().empty());
  // The failure is logged naming the file.
  EXPECT_TRUE(log.contains("cookies.sealed"));

  // This change rewrites the file from the empty in-memory state, so a fresh store reads only b; a
  // is lost.
  damaged.setCookiesFromHeaders({"b=2; Path=/; Max-Age=600"}, "https://api.lumio.test/");
  HTTPCookieStorage reread(path());
  EXPECT_EQ(names(reread.cookies()), std::vector<std::string>{"b"});
}

TEST_F(CookieStorageTest, AMemoryStoreWritesNothing) {
  HTTPCookieStorage storage("");
  storage.setCookiesFromHeaders({"a=1; Path=/; Max-Age=600"}, "https://api.lumio.test/");
  EXPECT_EQ(storage.cookies().size(), 1u);
  // Even a cookie with an expiry leaves the temporary directory empty when the path is empty.
  EXPECT_TRUE(fs::is_empty(temp_.path()));
}

TEST_F(CookieStorageTest, PropertyCookiesAreStoredAndRefusedOnesAreNot) {
  HTTPCookieStorage storage("");
  // fromProperties builds a cookie from a JSON object and returns an empty optional when it
  // refuses one.
  auto cookie = HTTPCookie::fromProperties(
      Json{{"name", "auth_token"}, {"value", "t0k"}, {"domain", ".lumio.test"}, {"path", "/"}});
  ASSERT_TRUE(cookie);
  storage.setCookie(*cookie);
  EXPECT_EQ(storage.cookieHeaderForURL("https://www.lumio.test/account/"), "auth_token=t0k");

  LogCapture log;
  // Refused in turn: a value holding CR/LF, an empty name and an empty domain; none is stored and
  // the injected text is not logged.
  storage.setCookie(makeCookie("evil", "1\r\nX-Injected: yes", ".lumio.test"));
  storage.setCookie(makeCookie("", "1", ".lumio.test"));
  storage.setCookie(makeCookie("nodomain", "1", ""));
  EXPECT_EQ(storage.cookies().size(), 1u);
  EXPECT_FALSE(log.contains("X-Injected"));
}

TEST_F(CookieStorageTest, CookieValuesNeverReachTheLog) {
  LogCapture log;
  HTTPCookieStorage storage(path());
  // Every input is refused: a Domain not covering the request host, a Domain of the bare "test", a
  // header with no "=", and a value containing ";". Refusals are logged, but no line may carry the
  // value.
  storage.setCookiesFromHeaders({"auth_token=SECRETVALUE; Domain=evil.example; Path=/",
                                 "csrftoken=SECRETVALUE; Domain=test", "SECRETVALUE"},
                                "https://api.lumio.test/");
  storage.setCookie(makeCookie("x", "SECRETVALUE;", ".lumio.test"));
  EXPECT_TRUE(storage.cookies().empty());
  EXPECT_FALSE(log.lines().empty());
  for (const auto& line : log.lines()) EXPECT_EQ(line.find("SECRETVALUE"), std::string::npos) << line;
}

TEST_F(CookieStorageTest, SharedStoreLivesInTheDataDirectoryAndResets) {
  const std::string dataDir = temp_.file("shared");
  Settings::install(std::make_shared<const Settings>(Json{{"dataDirectory", dataDir}}));
  // Installs settings naming the data directory, then resets singletons so shared() builds its
  // store from them.
  resetSingletons();

  auto first = HTTPCookieStorage::shared();
  // shared() hands back one instance until the singletons are reset.
  EXPECT_EQ(first, HTTPCookieStorage::shared());
  first->setCookiesFromHeaders({"auth_token=t; Domain=lumio.test; Path=/; Max-Age=600"}, "https://api.lumio.test/");
  EXPECT_TRUE(fs::exists(dataDir + "/cookies.sealed"));
  // The key used for sealing is stored beside the cookie file in the data directory.
  EXPECT_TRUE(fs::exists(dataDir + "/sealed.key"));

  resetSingletons();
  auto second = HTTPCookieStorage::shared();
  EXPECT_NE(first, second);
  // The instance built after the reset reads the cookie back from disk.
  EXPECT_EQ(second->cookieHeaderForURL("https://www.lumio.test/"), "auth_token=t");

  resetSingletons();
  // Clears the installed settings so later tests start without them.
  Settings::install(nullptr);
}

TEST_F(CookieStorageTest, ConcurrentWritersAndReadersSeeWholeCookies) {
  HTTPCookieStorage storage(path());
  constexpr int kThreads = 4;
  constexpr int kPerThread = 25;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        std::string name = "c" + std::to_string(t) + "_" + std::to_string(i);
        storage.setCookiesFromHeaders({name + "=v; Path=/; Max-Age=600"}, "https://api.lumio.test/");
        std::string header = storage.cookieHeaderForURL("https://api.lumio.test/");
        // Each thread must see its own cookie as soon as its set call returns.
        EXPECT_NE(header.find(name + "=v"), std::string::npos);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // Names are unique per thread and index, so all 4 × 25 = 100 are kept.
  EXPECT_EQ(storage.cookies().size(), static_cast<size_t>(kThreads * kPerThread));
  // The file holds the final state, not an earlier snapshot.
  HTTPCookieStorage reread(path());
  EXPECT_EQ(reread.cookies().size(), static_cast<size_t>(kThreads * kPerThread));
}

// Past the domain's limit the expired cookies go first, then the least
// recently used (set or sent); host-only and domain cookies of one domain
// count together, and a subdomain has a limit of its own.
TEST_F(CookieStorageTest, ADomainKeepsItsLimitDroppingExpiredThenLeastRecentlyUsed) {
  HTTPCookieStorage storage("");
  constexpr size_t kLimit = HTTPCookieStorage::kMaxCookiesPerDomain;
  for (size_t i = 0; i < kLimit; ++i) {
    // Even i make host-only cookies and odd i domain cookies of the same domain, each on its own
    // path so none replaces another; together they fill the limit.
    HTTPCookie cookie = makeCookie("c" + std::to_string(i), "v", i % 2 ? ".a.test" : "a.test",
                                   "/p" + std::to_string(i));
    if (i == 7) cookie.expiresDate = inSeconds(10);
    storage.setCookie(cookie);
  }
  // A subdomain counts against its own limit, so the store now holds kLimit + 1.
  storage.setCookie(makeCookie("sub", "v", "x.a.test"));
  clock_->advance(std::chrono::seconds(11));  // c7 expires, still held
  // Sending c0 marks it recently used, moving it behind c1 and c2 for eviction.
  EXPECT_EQ(storage.cookieHeaderForURL("https://a.test/p0"), "c0=v");  // c0 is used now

  auto has = [&](const std::string& name) {
    for (const auto& c : storage.cookies())
      if (c.name == name) return true;
    return false;
  };
  // Over the limit, the expired c7 goes first, so the count stays at kLimit + 1 and c1 survives.
  storage.setCookie(makeCookie("n1", "v", "a.test"));
  EXPECT_EQ(storage.cookies().size(), kLimit + 1);  // the expired one made room
  EXPECT_TRUE(has("c1"));
  // With nothing expired, n2 and n3 each evict the least recently used: c1, then c2, while the
  // freshly sent c0 stays.
  storage.setCookie(makeCookie("n2", "v", ".a.test"));
  storage.setCookie(makeCookie("n3", "v", "a.test"));
  EXPECT_TRUE(has("c0"));  // recently sent
  EXPECT_FALSE(has("c1"));
  EXPECT_FALSE(has("c2"));
  EXPECT_TRUE(has("c3"));
  EXPECT_TRUE(has("sub"));
  EXPECT_TRUE(has("n1") && has("n2") && has("n3"));
  EXPECT_EQ(storage.cookies().size(), kLimit + 1);

  // One response of many more cookies than the limit keeps its last ones.
  std::vector<std::string> headers;
  // 16000 cookies in one response exceed the limit; only the last kLimit, in order, are kept.
  for (int i = 0; i < 16000; ++i) headers.push_back("r" + std::to_string(i) + "=v; Path=/");
  storage.setCookiesFromHeaders(headers, "https://b.test/");
  const auto forB = storage.cookiesForURL("https://b.test/");
  ASSERT_EQ(forB.size(), kLimit);
  EXPECT_EQ(forB.front().name, "r" + std::to_string(16000 - kLimit));
  EXPECT_EQ(forB.back().name, "r15999");
  // The per-domain limit also keeps the header under 4096 bytes.
  EXPECT_LT(storage.cookieHeaderForURL("https://b.test/").size(), 4096u);
}

// The store as a whole keeps kMaxCookies, dropping the least recently used
// of any domain.
TEST_F(CookieStorageTest, TheStoreKeepsItsTotalLimit) {
  HTTPCookieStorage storage("");
  constexpr size_t kTotal = HTTPCookieStorage::kMaxCookies;
  constexpr size_t kPerHost = 100;
  // One more host than kTotal / kPerHost fit, so the last batch pushes the store past kTotal.
  const size_t hosts = kTotal / kPerHost + 1;
  for (size_t h = 0; h < hosts; ++h) {
    std::vector<std::string> headers;
    for (size_t i = 0; i < kPerHost; ++i) headers.push_back("c" + std::to_string(i) + "=v; Path=/");
    storage.setCookiesFromHeaders(headers, "https://h" + std::to_string(h) + ".test/");
    // After h1's batch is set, h0's cookies are used, leaving h1's as the least recently used when
    // the limit is reached.
    if (h == 1) storage.cookieHeaderForURL("https://h0.test/");  // h0's cookies are used after h1's are set
  }
  EXPECT_EQ(storage.cookies().size(), kTotal);
  EXPECT_EQ(storage.cookiesForURL("https://h0.test/").size(), kPerHost);
  EXPECT_TRUE(storage.cookiesForURL("https://h1.test/").empty());  // the least recently used went
  EXPECT_EQ(storage.cookiesForURL("https://h2.test/").size(), kPerHost);
}

// Writes: one per response that changes a cookie with an expiry, none for
// session cookies, one per API call; each change is on disk when its call
// returns.
TEST_F(CookieStorageTest, AResponseCostsOneWriteAndIsDurableWhenItsCallReturns) {
  HTTPCookieStorage storage(path());
  const std::string url = "https://api.lumio.test/";
  std::vector<std::string> headers;
  for (int i = 0; i < 50; ++i) headers.push_back("p" + std::to_string(i) + "=v; Path=/; Max-Age=600");
  storage.setCookiesFromHeaders(headers, url);
  // Fifty cookies with an expiry set by one call cost a single write.
  EXPECT_EQ(storage.fileWriteCount(), 1u);
  storage.setCookiesFromHeaders({"s1=v; Path=/", "s2=v; Path=/"}, url);
  // Session cookies change nothing on disk, so the count stays at 1.
  EXPECT_EQ(storage.fileWriteCount(), 1u);
  // A second store opened on the path shows the change is already durable when the call returns.
  EXPECT_EQ(HTTPCookieStorage(path()).cookies().size(), 50u);

  HTTPCookie api = makeCookie("api", "v", ".lumio.test");
  api.expiresDate = inSeconds(600);
  storage.setCookie(api);
  EXPECT_EQ(storage.fileWriteCount(), 2u);
  EXPECT_EQ(HTTPCookieStorage(path()).cookies().size(), 51u);
  storage.deleteCookie(makeCookie("p0", "", "api.lumio.test"));
  // Deleting a persisted cookie costs one write; deleting a session-only one, below, costs none.
  EXPECT_EQ(storage.fileWriteCount(), 3u);
  EXPECT_EQ(HTTPCookieStorage(path()).cookies().size(), 50u);
  storage.deleteCookie(makeCookie("s1", "", "api.lumio.test"));  // session only
  EXPECT_EQ(storage.fileWriteCount(), 3u);
}

// Many threads each storing cookies one response at a time: writes are
// shared, and a restart finds every cookie whose call returned.
TEST_F(CookieStorageTest, ARestartAfterABurstKeepsEveryAcknowledgedCookie) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 40;
  {
    HTTPCookieStorage storage(path());
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kPerThread; ++i) {
          // Each thread writes c0 to c39 to its own host, so every cookie is distinct.
          storage.setCookiesFromHeaders({"c" + std::to_string(i) + "=v; Path=/; Max-Age=600"},
                                        "https://t" + std::to_string(t) + ".lumio.test/");
        }
      });
    }
    for (auto& thread : threads) thread.join();
    // Writes may be shared among concurrent calls, so there are at most as many as calls.
    EXPECT_LE(storage.fileWriteCount(), static_cast<uint64_t>(kThreads * kPerThread));
  }
  HTTPCookieStorage restarted(path());
  // Each of the 8 × 40 = 320 acknowledged cookies must be on disk after the threads join.
  EXPECT_EQ(restarted.cookies().size(), static_cast<size_t>(kThreads * kPerThread));
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(restarted.cookiesForURL("https://t" + std::to_string(t) + ".lumio.test/").size(),
              static_cast<size_t>(kPerThread));
  }
}

}  // namespace
}  // namespace lum

namespace lum {
namespace {

// The journal sits beside the sealed file under the same name plus ".journal".
std::string journalOf(const std::string& path) { return path + ".journal"; }

// A change appends one sealed entry to the journal beside the file (the file
// itself is not rewritten); opening folds the journal into the file.
TEST_F(CookieStorageTest, ChangesGoToASealedJournalThatOpeningFoldsIntoTheFile) {
  const std::string url = "https://api.lumio.test/";
  HTTPCookieStorage storage(path());
  storage.setCookiesFromHeaders({"first=one; Path=/; Max-Age=600"}, url);
  // Snapshot after the first change; every later change must leave these bytes untouched.
  const std::string fileBefore = readBytes(path());
  ASSERT_FALSE(fileBefore.empty());

  storage.setCookiesFromHeaders({"sessiontoken=S3cr3tV4lue; Path=/; Max-Age=600", "other=x; Path=/; Max-Age=600"},
                                url);
  storage.deleteCookie(makeCookie("first", "", "api.lumio.test"));
  // An empty value with Max-Age=0 deletes "other".
  storage.setCookiesFromHeaders({"other=; Path=/; Max-Age=0"}, url);  // deletes
  EXPECT_EQ(readBytes(path()), fileBefore);
  const std::string journal = readBytes(journalOf(path()));
  ASSERT_FALSE(journal.empty());
  // Journal entries are sealed like the file: neither value nor name is visible.
  EXPECT_EQ(journal.find("S3cr3tV4lue"), std::string::npos);
  EXPECT_EQ(journal.find("sessiontoken"), std::string::npos);

  {
    HTTPCookieStorage reopened(path());
    // Replay applies the entries in order: first and other are deleted, leaving only sessiontoken.
    EXPECT_EQ(names(reopened.cookies()), std::vector<std::string>{"sessiontoken"});
    EXPECT_EQ(reopened.cookies()[0].value, "S3cr3tV4lue");
  }
  EXPECT_FALSE(fs::exists(journalOf(path())));
  // Opening folds the journal: it is removed and the file rewritten with the replayed state.
  EXPECT_NE(readBytes(path()), fileBefore);
  // The live store goes on appending to a journal that applies to the folded file.
  storage.setCookiesFromHeaders({"later=z; Path=/; Max-Age=600"}, url);
  HTTPCookieStorage again(path());
  EXPECT_EQ(names(again.cookies()), (std::vector<std::string>{"sessiontoken", "later"}));
}

// A write the process did not finish, or damage, ends the replay at that
// entry with a logged reason; the entries before it stand.
TEST_F(CookieStorageTest, ADamagedJournalEntryEndsTheReplayAndKeepsWhatCameBefore) {
  const std::string url = "https://api.lumio.test/";
  struct Case {
    const char* what;
    // The damage step receives the journal bytes and the offsets at which each entry ends.
    std::function<void(std::string& journal, const std::vector<size_t>& ends)> damage;
    std::vector<std::string> kept;
    const char* logged;  // nothing when the replay should be clean
  };
  const std::vector<Case> cases = {
      {"last entry cut short", [](std::string& j, const auto&) { j.resize(j.size() - 5); }, {"a", "b"}, "cut short"},
      {"length torn", [](std::string& j, const auto& ends) { j.resize(ends[1] + 2); }, {"a", "b"}, "cut short"},
      {"middle entry flipped",
       [](std::string& j, const auto& ends) { j[ends[0] + 30] = static_cast<char>(j[ends[0] + 30] ^ 1); },
       {"a"},
       "checksum"},
      {"not a journal", [](std::string& j, const auto&) { j[0] = 'X'; }, {}, "not a cookie journal"},
      {"undamaged", [](std::string&, const auto&) {}, {"a", "b", "c"}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(path());
    fs::remove(journalOf(path()));
    std::vector<size_t> ends;  // where each entry ends
    {
      HTTPCookieStorage storage(path());
      // base is the first change and lands in the file; a, b and c follow as journal entries, each
      // end recorded.
      storage.setCookiesFromHeaders({"base=0; Path=/; Max-Age=600"}, url);  // the file
      for (const char* name : {"a", "b", "c"}) {
        storage.setCookiesFromHeaders({std::string(name) + "=v; Path=/; Max-Age=600"}, url);
        ends.push_back(fs::file_size(journalOf(path())));
      }
    }
    std::string journal = readBytes(journalOf(path()));
    c.damage(journal, ends);
    std::ofstream(journalOf(path()), std::ios::binary | std::ios::trunc) << journal;

    LogCapture log;
    HTTPCookieStorage reopened(path());
    std::vector<std::string> expected{"base"};
    expected.insert(expected.end(), c.kept.begin(), c.kept.end());
    EXPECT_EQ(names(reopened.cookies()), expected);
    if (c.logged) {
      EXPECT_TRUE(log.contains(c.logged));
    } else {
      // A clean replay logs nothing mentioning the journal.
      EXPECT_FALSE(log.contains("journal"));
    }
    // Folded at opening: the next run starts from a whole file.
    EXPECT_FALSE(fs::exists(journalOf(path())));
    EXPECT_EQ(names(HTTPCookieStorage(path()).cookies()), expected);
  }
}

// The journal folds into the file once it outgrows its bound, so it stays
// within about the size of the store however many changes come.
TEST_F(CookieStorageTest, TheJournalStaysWithinItsBound) {
  HTTPCookieStorage storage(path());
  // Each call adds a 1000-byte cookie on a new host, so the store grows to about 400 KB over the
  // loop.
  const std::string value(1000, 'v');
  uintmax_t largest = 0;
  for (int i = 0; i < 400; ++i) {
    storage.setCookiesFromHeaders({"c=" + value + "; Path=/; Max-Age=600"},
                                  "https://h" + std::to_string(i) + ".lumio.test/");
    if (fs::exists(journalOf(path()))) largest = std::max(largest, fs::file_size(journalOf(path())));
    // The journal may reach the larger of 64 KiB and the file's size, plus 2 KiB of slack.
    ASSERT_LE(largest, std::max<uintmax_t>(64 * 1024, fs::file_size(path())) + 2 * 1024) << "after " << i;
  }
  EXPECT_GT(largest, 0u);
  // Each of the 400 calls changes a cookie with an expiry, so each costs exactly one write.
  EXPECT_EQ(storage.fileWriteCount(), 400u);
  EXPECT_EQ(HTTPCookieStorage(path()).cookies().size(), 400u);
}

}  // namespace
}  // namespace lum
