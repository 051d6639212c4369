/*
 * Tests UserDefaults, a key-value store of PropertyValue kept in one file plus a ".journal" beside
 * it. The first change writes the file; later changes append to the journal, and opening replays
 * the journal, folds it into the file and removes it. compact rewrites the file without any
 * earlier values. The tests cover type fidelity across reopening, file permissions, damaged files
 * moved aside as ".corrupt-" copies, concurrent writers, failed writes retried by synchronize,
 * delta journaling of a large value, and torn or orphaned journals.
 */
#include "lum/platform/user_defaults.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "lum/platform/log.h"
#include "support/temp_dir.h"

namespace lum {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Masks off the file-type bits and keeps permission, setuid, setgid and sticky bits for
// comparison.
unsigned modeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Collects the copies the store sets aside, recognized by ".corrupt-" in their names.
std::vector<std::string> asideFiles(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().filename().string().find(".corrupt-") != std::string::npos) out.push_back(entry.path());
  }
  return out;
}

class UserDefaultsTest : public ::testing::Test {
 protected:
  test::TempDir temp_;
  // The parent directories do not exist yet, so the store must create them itself.
  std::string path_ = temp_.file("data/defaults/standard.defaults");
};

TEST_F(UserDefaultsTest, EveryKindSurvivesARestartInAPrivateFile) {
  PropertyValue everything(PropertyValue::Dictionary{
      {"flag", true},
      {"count", int64_t{1}},
      {"ratio", 1.0},
      {"name", "lumio"},
      {"blob", PropertyValue::data("{\"id\":1}")},
      {"when", WallTime(1'700'000'000s)},
      {"list", PropertyValue::Array{false, int64_t{0}}},
  });
  {
    UserDefaults defaults(path_);
    EXPECT_FALSE(defaults.objectForKey("com.lumio.defaults"));
    EXPECT_TRUE(defaults.setObject(everything, "com.lumio.defaults"));
    EXPECT_TRUE(defaults.setObject("other", "another.key"));
    EXPECT_TRUE(defaults.removeObjectForKey("another.key"));
    EXPECT_TRUE(defaults.synchronize());
  }
  // The file is readable by its owner only, and so is the directory the store created for it.
  EXPECT_EQ(modeOf(path_), 0600u);
  EXPECT_EQ(modeOf(temp_.file("data/defaults")), 0700u);
  UserDefaults reopened(path_);
  std::optional<PropertyValue> back = reopened.objectForKey("com.lumio.defaults");
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, everything);
  // Kinds are kept: true is not read back as 1, and 1.0 is not read back as an integer.
  EXPECT_TRUE(back->find("flag")->isBoolean());
  EXPECT_TRUE(back->find("count")->isInteger());
  EXPECT_TRUE(back->find("ratio")->isReal());
  EXPECT_TRUE(back->find("blob")->isData());
  EXPECT_FALSE(reopened.objectForKey("another.key"));
}

TEST_F(UserDefaultsTest, CorruptFileReadsAsEmptyIsMovedAsideAndLogged) {
  {
    UserDefaults defaults(path_);
    ASSERT_TRUE(defaults.setObject("value", "key"));
  }
  std::string good = readBytes(path_);
  std::string flipped = good;
  // Flips one bit (0x20) in the middle byte; even this much damage must make the file read as
  // empty.
  flipped[good.size() / 2] ^= 0x20;
  const std::vector<std::pair<std::string, std::string>> damages = {
      {"truncated", good.substr(0, good.size() - 5)},
      {"one bit flipped", flipped},
      {"foreign text", "{\"key\": \"value\"}"},
      {"empty", ""},
  };
  for (const auto& [name, bytes] : damages) {
    writeBytes(path_, bytes);
    // Clears the copies from earlier rounds, so the count below sees only this round's copy.
    for (const auto& aside : asideFiles(fs::path(path_).parent_path())) fs::remove(aside);
    LogCapture log;
    UserDefaults defaults(path_);
    EXPECT_FALSE(defaults.objectForKey("key")) << name;
    EXPECT_TRUE(log.contains("moved to")) << name;
    std::vector<std::string> aside = asideFiles(fs::path(path_).parent_path());
    ASSERT_EQ(aside.size(), 1u) << name;
    // The set-aside copy holds exactly the damaged bytes, untouched.
    EXPECT_EQ(readBytes(aside[0]), bytes) << name;
    // The store goes on working and writes a good file again.
    EXPECT_TRUE(defaults.setObject("again", "key")) << name;
    EXPECT_EQ(UserDefaults(path_).objectForKey("key"), PropertyValue("again")) << name;
  }
}

TEST_F(UserDefaultsTest, ConcurrentWritersLoseNothing) {
  UserDefaults defaults(path_);
  constexpr int kThreads = 4;
  constexpr int kKeysEach = 25;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value so each thread writes its own keys, "t0-0" to "t3-24": 4 × 25 = 100
    // distinct keys must all reach the disk.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kKeysEach; ++i) {
        EXPECT_TRUE(defaults.setObject(int64_t{i}, "t" + std::to_string(t) + "-" + std::to_string(i)));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  UserDefaults reopened(path_);
  EXPECT_EQ(reopened.dictionaryRepresentation().dictionary().size(), size_t{kThreads * kKeysEach});
}

TEST_F(UserDefaultsTest, AFailedWriteIsReportedAndRetriedBySynchronize) {
  fs::create_directories(temp_.file("data"));
  // A plain file where the directory belongs makes every write fail until it is removed.
  writeBytes(temp_.file("data/defaults"), "a file where the folder should be");
  UserDefaults defaults(path_);
  LogCapture log;
  // The failed write is reported, yet the value stays in memory, so synchronize can retry it
  // later.
  EXPECT_FALSE(defaults.setObject(true, "key"));
  EXPECT_TRUE(defaults.objectForKey("key"));  // kept in memory
  Error error;
  EXPECT_FALSE(defaults.synchronize(&error));
  EXPECT_EQ(error.domain, kUserDefaultsErrorDomain);
  EXPECT_TRUE(log.contains("write of"));
  fs::remove(temp_.file("data/defaults"));
  EXPECT_TRUE(defaults.synchronize());
  EXPECT_EQ(UserDefaults(path_).objectForKey("key"), PropertyValue(true));
}

// A change goes to the journal beside the file: the file itself is not
// rewritten, so a change costs its own size. Reopening replays the journal and
// folds it into the file.
TEST_F(UserDefaultsTest, ChangesAppendToAJournalThatTheNextOpeningFolds) {
  const std::string journal = path_ + ".journal";
  {
    UserDefaults defaults(path_);
    // This is the base file; every later change in this block goes only to the journal.
    ASSERT_TRUE(defaults.setObject(std::string(4096, 'a'), "big"));  // the first change writes the file
    const std::string file = readBytes(path_);
    ASSERT_TRUE(defaults.setObject("one", "small"));
    ASSERT_TRUE(defaults.removeObjectForKey("big"));
    EXPECT_EQ(readBytes(path_), file);
    EXPECT_TRUE(fs::exists(journal));
    EXPECT_EQ(modeOf(journal), 0600u);
  }
  // Replaying the journal over a file that already holds its changes (a
  // process ended between folding and removing the journal) changes nothing.
  const std::string pending = readBytes(journal);
  {
    UserDefaults reopened(path_);
    EXPECT_EQ(reopened.objectForKey("small"), PropertyValue("one"));
    EXPECT_FALSE(reopened.objectForKey("big"));
    EXPECT_FALSE(fs::exists(journal));
  }
  // Puts back the journal that was already folded in; replaying it over a file that already holds
  // its changes must leave the same content.
  writeBytes(journal, pending);
  UserDefaults again(path_);
  EXPECT_EQ(again.dictionaryRepresentation(), PropertyValue(PropertyValue::Dictionary{{"small", "one"}}));

  // compact() leaves no earlier value anywhere on disk.
  ASSERT_TRUE(again.setObject("secret-value", "s"));
  ASSERT_TRUE(again.setObject("plain", "s"));
  // Before compact, the replaced value still sits in the file or in the journal.
  EXPECT_NE((readBytes(path_) + readBytes(journal)).find("secret-value"), std::string::npos);
  ASSERT_TRUE(again.compact());
  EXPECT_EQ(readBytes(path_).find("secret-value"), std::string::npos);
  EXPECT_FALSE(fs::exists(journal));
}

// A change inside a large value journals only what changed in it.
TEST_F(UserDefaultsTest, AChangeDeepInsideALargeValueJournalsOnlyTheChange) {
  const std::string journal = path_ + ".journal";
  PropertyValue::Dictionary accounts;
  // 200 entries of 1000 bytes each, about 200 KB in all.
  for (int i = 0; i < 200; ++i) accounts.emplace("cache-" + std::to_string(i), PropertyValue::data(std::string(1000, 'x')));
  PropertyValue::Dictionary user{{"audio", int64_t{0}}, {"name", "u"}};
  accounts.emplace("1", PropertyValue(user));
  UserDefaults defaults(path_);
  ASSERT_TRUE(defaults.setObject(PropertyValue(accounts), "com.lumio.defaults"));
  // Each round changes one number and drops one cache entry. A journal under 4096 bytes shows that
  // an entry holds the differences, not the whole value.
  for (int64_t setting = 1; setting <= 20; ++setting) {
    user["audio"] = setting;
    accounts["1"] = PropertyValue(user);
    accounts.erase("cache-" + std::to_string(setting));
    ASSERT_TRUE(defaults.setObject(PropertyValue(accounts), "com.lumio.defaults"));
  }
  // Twenty changes of a 200 KB value: a few hundred bytes of journal.
  EXPECT_LT(fs::file_size(journal), 4096u);
  UserDefaults reopened(path_);
  EXPECT_EQ(reopened.objectForKey("com.lumio.defaults"), PropertyValue(accounts));
}

// A journal entry cut short (the process ended inside a write) ends the
// replay; everything before it stays. A journal without its file (the file
// was unreadable and went aside) is not applied to an empty store.
TEST_F(UserDefaultsTest, ATornJournalKeepsWhatCameBeforeAndAnOrphanIsSetAside) {
  const std::string journal = path_ + ".journal";
  {
    UserDefaults defaults(path_);
    ASSERT_TRUE(defaults.setObject("base", "a"));
    ASSERT_TRUE(defaults.setObject("kept", "b"));
    ASSERT_TRUE(defaults.setObject("torn", "c"));
  }
  const std::string whole = readBytes(journal);
  // Cutting 3 bytes tears the last entry, the one that set "c", while the entries before it stay
  // whole.
  writeBytes(journal, whole.substr(0, whole.size() - 3));
  {
    LogCapture log;
    UserDefaults reopened(path_);
    EXPECT_EQ(reopened.objectForKey("b"), PropertyValue("kept"));
    EXPECT_FALSE(reopened.objectForKey("c"));
    EXPECT_TRUE(log.contains("cut short"));
    // Writes made after a torn replay must still be read back by the next opening, checked with
    // "e" below.
    ASSERT_TRUE(reopened.setObject("later", "d"));
    ASSERT_TRUE(reopened.setObject("later2", "e"));
  }
  EXPECT_EQ(UserDefaults(path_).objectForKey("e"), PropertyValue("later2"));

  {
    UserDefaults defaults(path_);
    ASSERT_TRUE(defaults.setObject("journaled", "f"));
  }
  ASSERT_TRUE(fs::exists(journal));
  // Leaves the journal without its base file; it is set aside rather than applied to an empty
  // store.
  fs::remove(path_);
  LogCapture log;
  UserDefaults lost(path_);
  EXPECT_TRUE(lost.dictionaryRepresentation().dictionary().empty());
  EXPECT_TRUE(log.contains("no readable file"));
}

}  // namespace
}  // namespace lum
