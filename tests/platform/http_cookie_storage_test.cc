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

std::vector<std::string> names(const std::vector<HTTPCookie>& cookies) {
  std::vector<std::string> out;
  for (const auto& c : cookies) out.push_back(c.name);
  return out;
}

std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

class CookieStorageTest : public ::testing::Test {
 protected:
  void SetUp() override { Clock::setShared(clock_); }
  void TearDown() override { Clock::setShared(nullptr); }

  std::string path() const { return temp_.file("data/cookies.sealed"); }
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
  storage.setCookiesFromHeaders({"csrftoken=host; Path=/", "csrftoken=dom; Domain=lumio.test; Path=/"},
                                "https://api.lumio.test/api/v1/user/login/");
  auto all = storage.cookies();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].domain, "api.lumio.test");
  EXPECT_EQ(all[1].domain, ".lumio.test");
  EXPECT_EQ(storage.cookieHeaderForURL("https://www.lumio.test/"), "csrftoken=dom");

  storage.deleteCookie(makeCookie("csrftoken", "", ".LUMIO.test"));
  ASSERT_EQ(storage.cookies().size(), 1u);
  EXPECT_EQ(storage.cookies()[0].value, "host");
}

TEST_F(CookieStorageTest, ReplacingKeepsTheOriginalPlaceAndAnExpiredCookieDeletes) {
  HTTPCookieStorage storage("");
  const std::string url = "https://api.lumio.test/";
  storage.setCookiesFromHeaders({"a=1; Path=/", "b=2; Path=/", "c=3; Path=/"}, url);
  storage.setCookiesFromHeaders({"a=10; Path=/"}, url);
  EXPECT_EQ(storage.cookieHeaderForURL(url), "a=10; b=2; c=3");

  storage.setCookiesFromHeaders({"b=gone; Path=/; Max-Age=0"}, url);
  EXPECT_EQ(storage.cookieHeaderForURL(url), "a=10; c=3");

  HTTPCookie past = makeCookie("c", "x", "api.lumio.test");
  past.expiresDate = inSeconds(-1);
  storage.setCookie(past);
  EXPECT_EQ(storage.cookieHeaderForURL(url), "a=10");

  // A different path is a different cookie.
  storage.setCookiesFromHeaders({"a=20; Path=/api"}, url);
  EXPECT_EQ(storage.cookieHeaderForURL("https://api.lumio.test/api/x"), "a=20; a=10");
}

TEST_F(CookieStorageTest, CookiesExpireOnTheSharedClock) {
  HTTPCookieStorage storage("");
  const std::string url = "https://api.lumio.test/";
  storage.setCookiesFromHeaders({"short=1; Path=/; Max-Age=60", "session=2; Path=/"}, url);
  clock_->advance(std::chrono::seconds(59));
  EXPECT_EQ(storage.cookieHeaderForURL(url), "short=1; session=2");
  clock_->advance(std::chrono::seconds(1));
  EXPECT_EQ(storage.cookieHeaderForURL(url), "session=2");
  EXPECT_EQ(names(storage.cookies()), std::vector<std::string>{"session"});
}

TEST_F(CookieStorageTest, CookiesWithAnExpirySurviveARestartSealed) {
  {
    HTTPCookieStorage storage(path());
    storage.setCookiesFromHeaders({"auth_token=Zq81xA; Domain=lumio.test; Path=/; Max-Age=86400; Secure; HttpOnly",
                                   "csrftoken=p0p0p0; Path=/api; Max-Age=10; SameSite=Lax",
                                   "sessionid=only-in-memory; Path=/"},
                                  "https://api.lumio.test/api/v1/user/login/");
  }
  std::string sealed = readBytes(path());
  EXPECT_FALSE(sealed.empty());
  EXPECT_EQ(sealed.find("Zq81xA"), std::string::npos);
  EXPECT_EQ(sealed.find("auth_token"), std::string::npos);

  {
    HTTPCookieStorage restarted(path());
    auto all = restarted.cookies();
    ASSERT_EQ(names(all), (std::vector<std::string>{"auth_token", "csrftoken"}));
    EXPECT_EQ(all[0].value, "Zq81xA");
    EXPECT_EQ(all[0].domain, ".lumio.test");
    EXPECT_EQ(all[0].path, "/");
    EXPECT_TRUE(all[0].secure);
    EXPECT_TRUE(all[0].httpOnly);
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
    storage.setCookiesFromHeaders({"a=1; Path=/; Max-Age=600", "b=2; Path=/; Max-Age=600", "c=3; Path=/"}, url);
    storage.deleteCookie(makeCookie("a", "", "api.lumio.test"));
  }
  {
    HTTPCookieStorage storage(path());
    EXPECT_EQ(storage.cookieHeaderForURL(url), "b=2");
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
  sealed[sealed.size() / 2] = static_cast<char>(sealed[sealed.size() / 2] ^ 0x20);
  std::ofstream(path(), std::ios::binary | std::ios::trunc) << sealed;

  LogCapture log;
  HTTPCookieStorage damaged(path());
  EXPECT_TRUE(damaged.cookies().empty());
  EXPECT_TRUE(log.contains("cookies.sealed"));

  damaged.setCookiesFromHeaders({"b=2; Path=/; Max-Age=600"}, "https://api.lumio.test/");
  HTTPCookieStorage reread(path());
  EXPECT_EQ(names(reread.cookies()), std::vector<std::string>{"b"});
}

TEST_F(CookieStorageTest, AMemoryStoreWritesNothing) {
  HTTPCookieStorage storage("");
  storage.setCookiesFromHeaders({"a=1; Path=/; Max-Age=600"}, "https://api.lumio.test/");
  EXPECT_EQ(storage.cookies().size(), 1u);
  EXPECT_TRUE(fs::is_empty(temp_.path()));
}

TEST_F(CookieStorageTest, PropertyCookiesAreStoredAndRefusedOnesAreNot) {
  HTTPCookieStorage storage("");
  auto cookie = HTTPCookie::fromProperties(
      Json{{"name", "auth_token"}, {"value", "t0k"}, {"domain", ".lumio.test"}, {"path", "/"}});
  ASSERT_TRUE(cookie);
  storage.setCookie(*cookie);
  EXPECT_EQ(storage.cookieHeaderForURL("https://www.lumio.test/account/"), "auth_token=t0k");

  LogCapture log;
  storage.setCookie(makeCookie("evil", "1\r\nX-Injected: yes", ".lumio.test"));
  storage.setCookie(makeCookie("", "1", ".lumio.test"));
  storage.setCookie(makeCookie("nodomain", "1", ""));
  EXPECT_EQ(storage.cookies().size(), 1u);
  EXPECT_FALSE(log.contains("X-Injected"));
}

TEST_F(CookieStorageTest, CookieValuesNeverReachTheLog) {
  LogCapture log;
  HTTPCookieStorage storage(path());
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
  resetSingletons();

  auto first = HTTPCookieStorage::shared();
  EXPECT_EQ(first, HTTPCookieStorage::shared());
  first->setCookiesFromHeaders({"auth_token=t; Domain=lumio.test; Path=/; Max-Age=600"}, "https://api.lumio.test/");
  EXPECT_TRUE(fs::exists(dataDir + "/cookies.sealed"));
  EXPECT_TRUE(fs::exists(dataDir + "/sealed.key"));

  resetSingletons();
  auto second = HTTPCookieStorage::shared();
  EXPECT_NE(first, second);
  EXPECT_EQ(second->cookieHeaderForURL("https://www.lumio.test/"), "auth_token=t");

  resetSingletons();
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
        EXPECT_NE(header.find(name + "=v"), std::string::npos);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(storage.cookies().size(), static_cast<size_t>(kThreads * kPerThread));
  // The file holds the final state, not an earlier snapshot.
  HTTPCookieStorage reread(path());
  EXPECT_EQ(reread.cookies().size(), static_cast<size_t>(kThreads * kPerThread));
}

}  // namespace
}  // namespace lum
