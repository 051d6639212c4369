/*
 * Tests Keychain, which stores passwords keyed by service and account in a sealed file under a
 * data directory. A new instance must read back what an earlier one wrote, in stored order, and
 * the file bytes must contain no clear text. A tampered file yields no items and logs a line, and
 * the next write replaces it.
 */
#include "lum/platform/keychain.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "lum/platform/log.h"
#include "support/temp_dir.h"

namespace lum {
namespace {

// Reads in binary mode so that the sealed bytes, zero bytes included, come back unchanged.
std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

class KeychainTest : public ::testing::Test {
 protected:
  test::TempDir temp_;
  // Members initialise in declaration order, so temp_ exists before dir_ asks it for a path, and
  // dir_ is set before path_ is built from it.
  std::string dir_ = temp_.file("data");
  std::string path_ = dir_ + "/keychain.sealed";
};

TEST_F(KeychainTest, ItemsPersistSealedInStoredOrder) {
  {
    // The inner scope ends this instance before the file is read, so everything it wrote is on
    // disk.
    Keychain keychain(path_, dir_);
    EXPECT_TRUE(keychain.setPassword("tok-1", "svc.token", "lumiouser"));
    EXPECT_TRUE(keychain.setPassword("pw-b", "svc.account", "bob"));
    EXPECT_TRUE(keychain.setPassword("pw-a", "svc.account", "alice"));
    EXPECT_TRUE(keychain.setPassword("pw-b2", "svc.account", "bob"));  // replaced in place
    // A write with an empty service is refused.
    EXPECT_FALSE(keychain.setPassword("x", "", "nobody"));
  }
  std::string onDisk = readBytes(path_);
  // Passwords, an account name and a service name must all be absent from the raw bytes.
  for (const char* clear : {"tok-1", "pw-b2", "alice", "svc.account"}) {
    EXPECT_EQ(onDisk.find(clear), std::string::npos) << clear;
  }
  Keychain keychain(path_, dir_);
  EXPECT_EQ(keychain.accountsForService("svc.account"),
            (std::vector<KeychainAccount>{{"svc.account", "bob"}, {"svc.account", "alice"}}));
  EXPECT_EQ(keychain.passwordForService("svc.account", "bob"), "pw-b2");
  EXPECT_EQ(keychain.passwordForService("svc.token", "lumiouser"), "tok-1");
  // A lookup matches only when both the service and the account match.
  EXPECT_FALSE(keychain.passwordForService("svc.token", "bob"));

  EXPECT_TRUE(keychain.deletePasswordForService("svc.account", "bob"));
  Error error;
  EXPECT_FALSE(keychain.deletePasswordForService("svc.account", "bob", &error));
  // A second delete of the same item fails with kKeychainItemNotFound in the error.
  EXPECT_EQ(error.code, kKeychainItemNotFound);
  // A fresh instance shows that the delete was persisted.
  EXPECT_EQ(Keychain(path_, dir_).accountsForService("svc.account"),
            (std::vector<KeychainAccount>{{"svc.account", "alice"}}));
}

TEST_F(KeychainTest, TamperedFileYieldsNoItems) {
  ASSERT_TRUE(Keychain(path_, dir_).setPassword("secret", "svc", "me"));
  std::string bytes = readBytes(path_);
  // Flips one bit near the end of the sealed file.
  bytes[bytes.size() - 3] ^= 0x01;
  std::ofstream(path_, std::ios::binary | std::ios::trunc) << bytes;

  LogCapture log;
  Keychain keychain(path_, dir_);
  EXPECT_FALSE(keychain.passwordForService("svc", "me"));
  EXPECT_TRUE(keychain.accountsForService("svc").empty());
  // The refusal must leave at least one log line.
  EXPECT_FALSE(log.lines().empty());
  // The next write replaces the refused file with a good one.
  EXPECT_TRUE(keychain.setPassword("fresh", "svc", "me"));
  EXPECT_EQ(Keychain(path_, dir_).passwordForService("svc", "me"), "fresh");
}

}  // namespace
}  // namespace lum
