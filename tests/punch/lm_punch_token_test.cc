// The check-in token header: its known form, the key setting, parsing, and
// keeping the study day's token out of the defaults file.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include "lum/account/security_token.h"
#include "lum/platform/encoding.h"
#include "lum/platform/keychain.h"
#include "lum/platform/settings.h"
#include "lum/platform/user_defaults.h"
#include "lum/punch/lm_punch_token.h"
#include "lum/store/lm_user_info_store.h"
#include "support/settings_fixture.h"
#include "support/temp_dir.h"

namespace lum {
namespace {

// Bytes counting up from 0, kIvLength long, so the header is fully determined and can be compared
// to a fixed string.
std::string fixedIv() {
  std::string iv(SecurityToken::kIvLength, '\0');
  for (size_t i = 0; i < iv.size(); ++i) iv[i] = static_cast<char>(i);
  return iv;
}

// Each test gets its own temporary data directory with settings built on it; reinstall swaps the
// settings during a test.
class PunchTokenTest : public ::testing::Test {
 protected:
  PunchTokenTest() : settings_(std::make_unique<test::ScopedSettings>(root())) {}
  // Every file the store writes lands under dir_, which is what filesOnDisk searches.
  Json root() const { return test::baseSettings(dir_.path().string()); }
  void reinstall(const Json& root) {
    // The old scoped settings are torn down before the new ones are installed.
    settings_.reset();
    settings_ = std::make_unique<test::ScopedSettings>(root);
  }
  void signIn(int64_t id) {
    LMUser user;
    user.user_id = id;
    ASSERT_TRUE(LMUserInfoStore::storeUser(user, true));
  }
  // Everything under the data directory, as bytes.
  std::string filesOnDisk() const {
    std::string all;
    // Concatenating every regular file's bytes lets a plain substring search find a value in any
    // file, whatever its format.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.path())) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream bytes;
      bytes << in.rdbuf();
      all += bytes.str();
    }
    return all;
  }

  test::TempDir dir_;
  std::unique_ptr<test::ScopedSettings> settings_;
};

TEST_F(PunchTokenTest, CheckinHeaderMatchesTheKnownVector) {
  // App id "com.lumio.lexio", vector 00 01 .. 17, token "t-1", key text the
  // MD5 text of the app id; the cipher text was computed apart from this
  // code (BLAKE2b key, HChaCha20 subkey, ChaCha20-Poly1305).
  ASSERT_EQ(md5Hex("com.lumio.lexio"), "35c43e8f7593b42287bb96fbb85e4dc2");
  // With a fixed vector the header is fully determined: the "i" prefix, the app id, the encoded
  // vector and the cipher text, separated by colons.
  auto header = LMPunchToken::checkinTokenHeader("t-1", fixedIv());
  ASSERT_TRUE(header);
  EXPECT_EQ(*header, "i:com.lumio.lexio:AAECAwQFBgcICQoLDA0ODxAREhMUFRYX:"
                     "FI6EgXV07ZHCo3bkjwwf/3lXaQ==");
  // Parsing gives back the app id and the raw vector, and decrypting recovers the token.
  auto parts = LMPunchToken::parseHeader(*header);
  ASSERT_TRUE(parts);
  EXPECT_EQ(parts->appId, "com.lumio.lexio");
  EXPECT_EQ(parts->iv, fixedIv());
  EXPECT_EQ(LMPunchToken::decrypt(*parts), "t-1");
  // The time-zone form carries the vector only.
  EXPECT_EQ(LMPunchToken::encryptedTimeZoneHeaderWithIv(fixedIv()),
            "i:com.lumio.lexio:AAECAwQFBgcICQoLDA0ODxAREhMUFRYX");
}

TEST_F(PunchTokenTest, FreshVectorsAndAnyTokenKeepTheHeaderSplittable) {
  std::set<std::string> vectors;
  for (const std::string& token : std::vector<std::string>{"t", "a:b:c", "line\nbreak\r\n", std::string(300, ':'), "令牌"}) {
    // An empty vector argument makes the function draw a fresh one, so five tokens give five
    // distinct vectors.
    auto header = LMPunchToken::checkinTokenHeader(token, {});
    ASSERT_TRUE(header);
    EXPECT_EQ(header->find('\n'), std::string::npos);
    EXPECT_EQ(header->find('\r'), std::string::npos);
    // Colons and line breaks inside the token never add fields: the header always keeps exactly
    // three colons and no CR or LF.
    EXPECT_EQ(std::count(header->begin(), header->end(), ':'), 3) << *header;
    auto parts = LMPunchToken::parseHeader(*header);
    ASSERT_TRUE(parts);
    vectors.insert(parts->iv);
    EXPECT_EQ(LMPunchToken::decrypt(*parts), token);
  }
  EXPECT_EQ(vectors.size(), 5u);  // a new vector every time
  // An empty token gives no header.
  EXPECT_FALSE(LMPunchToken::checkinTokenHeader("", {}));
}

TEST_F(PunchTokenTest, KeySettingAndInhouseIdentifier) {
  Json root = this->root();
  // An inhouse bundle id still reports the base app id, and the tokenKey setting replaces the
  // default key text.
  root["app"]["bundleIdentifier"] = "com.lumio.lexio.inhouse";
  root["checkin"] = {{"tokenKey", "another key text"}};
  reinstall(root);
  auto header = LMPunchToken::checkinTokenHeader("t-1", fixedIv());
  ASSERT_TRUE(header);
  EXPECT_TRUE(header->starts_with("i:com.lumio.lexio:")) << *header;
  auto parts = LMPunchToken::parseHeader(*header);
  ASSERT_TRUE(parts);
  EXPECT_EQ(SecurityToken::decrypt(*parts->cipher, "another key text", parts->iv), "t-1");
  // The default key text no longer decrypts, while LMPunchToken::decrypt follows the setting.
  EXPECT_FALSE(SecurityToken::decrypt(*parts->cipher, md5Hex("com.lumio.lexio"), parts->iv));
  EXPECT_EQ(LMPunchToken::decrypt(*parts), "t-1");
}

TEST_F(PunchTokenTest, MalformedHeadersDoNotParse) {
  const std::string iv = base64Encode(fixedIv());
  // Each header is refused: empty, missing fields, a wrong prefix, an empty app id, a trailing
  // colon, a short vector, extra fields, a bad character, or padding alone.
  for (const std::string& header : std::vector<std::string>{std::string(), std::string("i:"), "x:app:" + iv, "i::" + iv, "i:app:" + iv + ":",
                                   "i:app:" + iv.substr(1), "i:app:" + iv + ":a:b", "i:app:!" + iv.substr(1),
                                   "i:app:" + std::string(32, '=')}) {
    SCOPED_TRACE(header);
    EXPECT_FALSE(LMPunchToken::parseHeader(header));
  }
  // A well-formed header whose cipher text does not decrypt still parses, but decrypt yields
  // nothing.
  auto tampered = LMPunchToken::parseHeader("i:com.lumio.lexio:" + iv + ":AAAAAAAAAAAAAAAAAAAAAAAA");
  ASSERT_TRUE(tampered);
  EXPECT_FALSE(LMPunchToken::decrypt(*tampered));
}

TEST_F(PunchTokenTest, TheStudyDayTokenNeverReachesTheDefaultsFile) {
  signIn(42);
  LMSessionDate day;
  day.session_date = "2026-12-12";
  day.token = "secret-token-123";
  ASSERT_TRUE(LMUserInfoStore::cacheSessionDate(day));
  // The token is cached, yet no file under the data directory contains it.
  EXPECT_EQ(filesOnDisk().find("secret-token-123"), std::string::npos);
  auto cached = LMUserInfoStore::cachedSessionDate();
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->token, "secret-token-123");
  EXPECT_EQ(cached->session_date, "2026-12-12");
  // The no-argument form reads the cached day's token for the signed-in account.
  auto header = LMPunchToken::checkinTokenHeader();
  ASSERT_TRUE(header);
  EXPECT_EQ(LMPunchToken::decrypt(*LMPunchToken::parseHeader(*header)), "secret-token-123");

  // Another account has its own token; a day without one forgets it.
  signIn(43);
  // Account 43 has no cached day, so no header can be built.
  EXPECT_FALSE(LMUserInfoStore::cachedSessionDate());
  EXPECT_FALSE(LMPunchToken::checkinTokenHeader());
  signIn(42);
  day.token.reset();
  // Caching a day without a token clears the token stored for account 42.
  ASSERT_TRUE(LMUserInfoStore::cacheSessionDate(day));
  ASSERT_TRUE(LMUserInfoStore::cachedSessionDate());
  EXPECT_FALSE(LMUserInfoStore::cachedSessionDate()->token);
  EXPECT_FALSE(LMPunchToken::checkinTokenHeader());
}

TEST_F(PunchTokenTest, ATokenStoredInTheClearMovesToTheKeyStoreOnFirstRead) {
  signIn(42);
  // What an earlier version wrote: the whole record, token included.
  auto defaults = UserDefaults::standardUserDefaults();
  // The test writes the token in plain text into account 42's record under the defaults key and
  // checks that it reached disk.
  auto stored = defaults->objectForKey(kLumioDefaultsKey);
  ASSERT_TRUE(stored && stored->isDictionary());
  PropertyValue::Dictionary root = stored->dictionary();
  PropertyValue::Dictionary users = root["kUsersInformation"].dictionary();
  PropertyValue::Dictionary account = users["42"].dictionary();
  account["kCachedSessionDate"] = PropertyValue::data(R"({"session_date":"2026-12-12","token":"old-clear-token"})");
  users["42"] = PropertyValue(account);
  root["kUsersInformation"] = PropertyValue(users);
  ASSERT_TRUE(defaults->setObject(PropertyValue(root), kLumioDefaultsKey));
  ASSERT_TRUE(defaults->synchronize());
  ASSERT_NE(filesOnDisk().find("old-clear-token"), std::string::npos);

  // The first read returns the token, removes it from the files and puts it in the keychain under
  // the service name and the account id.
  auto cached = LMUserInfoStore::cachedSessionDate();
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->token, "old-clear-token");
  EXPECT_EQ(filesOnDisk().find("old-clear-token"), std::string::npos);
  EXPECT_EQ(Keychain::shared()->passwordForService("com.lumio.checkin.token", "42"), "old-clear-token");
  // Read again, from the key store.
  EXPECT_EQ(LMUserInfoStore::cachedSessionDate()->token, "old-clear-token");
}

}  // namespace
}  // namespace lum
