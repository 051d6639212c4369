// The password cipher and the key-store items of the account: the IV/cipher
// layout, round trips through the sealed key store, and every way a stored
// password can fail to read.
#include <gtest/gtest.h>

#include "lum/account/lum_keychain_utility.h"
#include "lum/account/security_token.h"
#include "lum/platform/encoding.h"
#include "lum/platform/log.h"
#include "support/settings_fixture.h"

namespace lum {
namespace {

// Generates one IV, then round-trips empty, short and multibyte text through encrypt and decrypt
// under it. It then checks that decrypt fails on a wrong key, a different IV, one flipped cipher
// bit or non-Base64 input, and that encrypt refuses an empty key text or an IV of the wrong
// length.
TEST(SecurityTokenTest, EncryptAndDecryptAreInverseAndAuthenticated) {
  const std::string iv = SecurityToken::generateIv();
  ASSERT_EQ(iv.size(), SecurityToken::kIvLength);
  // Two calls must give different IVs, so every stored secret gets its own IV rather than a fixed
  // one.
  EXPECT_NE(iv, SecurityToken::generateIv());
  EXPECT_EQ(base64Encode(iv).size(), SecurityToken::kIvBase64Length);

  for (const std::string& plain : {std::string(), std::string("pw"), std::string("密码 with spaces & ;=\n\0x", 22)}) {
    auto cipher = SecurityToken::encrypt(plain, "key text", iv);
    ASSERT_TRUE(cipher);
    EXPECT_TRUE(base64Decode(*cipher)) << "cipher text is Base64";
    EXPECT_EQ(SecurityToken::decrypt(*cipher, "key text", iv), plain);
  }

  // Decrypting under another key or another IV must fail outright rather than yield wrong text,
  // which is what the stored-password checks below rely on.
  auto cipher = *SecurityToken::encrypt("secret", "key text", iv);
  EXPECT_EQ(cipher.find("secret"), std::string::npos);
  EXPECT_FALSE(SecurityToken::decrypt(cipher, "other key", iv));
  EXPECT_FALSE(SecurityToken::decrypt(cipher, "key text", SecurityToken::generateIv()));
  // Flipping the lowest bit of the first decoded cipher byte and re-encoding keeps the text valid
  // Base64, so only the integrity check can reject it.
  std::string flipped = *base64Decode(cipher);
  flipped[0] ^= 1;
  EXPECT_FALSE(SecurityToken::decrypt(base64Encode(flipped), "key text", iv));
  EXPECT_FALSE(SecurityToken::decrypt("not base64!", "key text", iv));
  EXPECT_FALSE(SecurityToken::encrypt("secret", "", iv)) << "an empty key text is refused";
  EXPECT_FALSE(SecurityToken::encrypt("secret", "key text", "short iv"));
}

// Installs settings rooted in a temporary directory, with or without the password key text under
// /account/passwordKey. Because dir_ is declared before settings_, the settings scope is destroyed
// before the directory it points into.
class KeychainUtilityTest : public ::testing::Test {
 protected:
  explicit KeychainUtilityTest(bool withKey = true) {
    Json root = test::baseSettings(dir_.path().string());
    if (withKey) root["account"] = {{"passwordKey", "test key text"}};
    settings_ = std::make_unique<test::ScopedSettings>(root);
  }
  // Writes a secret straight into the account service for user "ann", bypassing the cipher. It
  // clears the service first so that this item is the only one read back.
  void storeRawSecret(const std::string& secret) {
    LumKeychainUtility::removeAccountKeychain();
    ASSERT_TRUE(Keychain::shared()->setPassword(secret, LumKeychainUtility::accountService(), "ann"));
  }

  test::TempDir dir_;
  std::unique_ptr<test::ScopedSettings> settings_;
};

// The stored secret is the Base64 IV, exactly kIvBase64Length characters, followed by the Base64
// cipher of the password under the key text from settings.
TEST_F(KeychainUtilityTest, RememberedPasswordIsIvThenCipherAndSurvivesARestart) {
  ASSERT_TRUE(LumKeychainUtility::saveToKeychainWithUsername("ann", "pa55word"));
  auto secret = Keychain::shared()->passwordForService(LumKeychainUtility::accountService(), "ann");
  ASSERT_TRUE(secret);
  ASSERT_GT(secret->size(), SecurityToken::kIvBase64Length);
  auto iv = base64Decode(secret->substr(0, SecurityToken::kIvBase64Length));
  ASSERT_TRUE(iv);
  EXPECT_EQ(SecurityToken::decrypt(secret->substr(SecurityToken::kIvBase64Length), "test key text", *iv), "pa55word");

  // Dropping the singletons makes the following reads go back to the store instead of any copy
  // held in memory.
  resetSingletons();  // a new process reads the sealed file afresh
  EXPECT_EQ(LumKeychainUtility::username(), "ann");
  EXPECT_EQ(LumKeychainUtility::password(), "pa55word");
  EXPECT_FALSE(LumKeychainUtility::isAccountKeychainEmpty());

  // A second remembered sign-in replaces the first.
  ASSERT_TRUE(LumKeychainUtility::saveToKeychainWithUsername("bob", "other"));
  EXPECT_EQ(LumKeychainUtility::username(), "bob");
  EXPECT_EQ(Keychain::shared()->accountsForService(LumKeychainUtility::accountService()).size(), 1u);
  LumKeychainUtility::removeAccountKeychain();
  EXPECT_TRUE(LumKeychainUtility::isAccountKeychainEmpty());
  EXPECT_FALSE(LumKeychainUtility::password());
}

// Each malformed secret must read as no password while the username still reads as "ann", because
// the account name is stored apart from the secret. The cases are empty text, a cut IV, an IV with
// no cipher, non-Base64 text, a bad first character, a cipher missing its tail, and a fresh IV
// paired with a cipher made under another IV.
TEST_F(KeychainUtilityTest, ShortOrGarbledStoredPasswordReadsAsNothing) {
  const std::string iv64 = base64Encode(SecurityToken::generateIv());
  const std::string good = iv64 + *SecurityToken::encrypt("pw", "test key text", *base64Decode(iv64));
  for (const std::string& secret : {std::string(), iv64.substr(0, 31), iv64, std::string(40, '!'),
                                    "@" + good.substr(1), good.substr(0, good.size() - 4),
                                    base64Encode(SecurityToken::generateIv()) + good.substr(32)}) {
    storeRawSecret(secret);
    EXPECT_EQ(LumKeychainUtility::username(), "ann");
    EXPECT_FALSE(LumKeychainUtility::password()) << secret;
  }
  // Control case: the same code path accepts a well-formed secret.
  storeRawSecret(good);
  EXPECT_EQ(LumKeychainUtility::password(), "pw");
}

// Null and empty tokens are refused. A token is stored as a single item under tokenService with
// the account name "lumiouser", and an item holding empty text reads back as no token.
TEST_F(KeychainUtilityTest, TokenItemAndEmptyToken) {
  EXPECT_FALSE(LumKeychainUtility::saveToKeychainWithToken(std::nullopt));
  EXPECT_FALSE(LumKeychainUtility::saveToKeychainWithToken(""));
  EXPECT_TRUE(LumKeychainUtility::isTokenKeychainEmpty());
  ASSERT_TRUE(LumKeychainUtility::saveToKeychainWithToken("tok"));
  EXPECT_EQ(Keychain::shared()->accountsForService(LumKeychainUtility::tokenService()),
            (std::vector<KeychainAccount>{{LumKeychainUtility::tokenService(), "lumiouser"}}));
  EXPECT_EQ(LumKeychainUtility::token(), "tok");

  // An item holding the empty text (written by an older build, say) is no token.
  ASSERT_TRUE(Keychain::shared()->setPassword("", LumKeychainUtility::tokenService(), "lumiouser"));
  EXPECT_FALSE(LumKeychainUtility::token());
  LumKeychainUtility::removeTokenKeychain();
  EXPECT_TRUE(LumKeychainUtility::isTokenKeychainEmpty());
}

TEST_F(KeychainUtilityTest, ServiceNamesComeFromSettings) {
  EXPECT_EQ(LumKeychainUtility::accountService(), "com.lumio.account");
  EXPECT_EQ(LumKeychainUtility::tokenService(), "com.lumio.token");
  Json root = test::baseSettings(dir_.path().string());
  root["account"] = {{"passwordKey", "k"}, {"keychain", {{"accountService", "a.svc"}, {"tokenService", "t.svc"}}}};
  // The old scope is ended before the new settings are installed, so the two scopes never overlap.
  settings_.reset();
  settings_ = std::make_unique<test::ScopedSettings>(root);
  EXPECT_EQ(LumKeychainUtility::accountService(), "a.svc");
  EXPECT_EQ(LumKeychainUtility::tokenService(), "t.svc");
  ASSERT_TRUE(LumKeychainUtility::saveToKeychainWithToken("tok"));
  EXPECT_EQ(Keychain::shared()->passwordForService("t.svc", "lumiouser"), "tok");
}

class KeychainUtilityWithoutKeyTest : public KeychainUtilityTest {
 protected:
  // Builds the fixture without /account/passwordKey.
  KeychainUtilityWithoutKeyTest() : KeychainUtilityTest(false) {}
};

// Without key text, remembering a password fails and writes nothing. The log names the missing
// setting but never the password, and the token path still works because it does not encrypt.
TEST_F(KeychainUtilityWithoutKeyTest, NoKeyTextRefusesToRememberWithAReason) {
  LogCapture log;
  EXPECT_FALSE(LumKeychainUtility::saveToKeychainWithUsername("ann", "pa55word"));
  EXPECT_TRUE(LumKeychainUtility::isAccountKeychainEmpty());
  EXPECT_TRUE(log.contains("/account/passwordKey"));
  for (const auto& line : log.lines()) EXPECT_EQ(line.find("pa55word"), std::string::npos);
  EXPECT_TRUE(LumKeychainUtility::saveToKeychainWithToken("tok")) << "the token does not need the key text";
}

}  // namespace
}  // namespace lum
