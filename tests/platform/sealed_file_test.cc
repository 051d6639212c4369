/*
 * Tests sealed files and their helpers. SealedFile::write encrypts bytes under a key file kept in
 * the given folder. read returns them only when every byte is intact and the same folder's key is
 * used. Any failure reads as nothing, with a logged reason and path that never include the
 * plaintext. The tests also check private modes on folders and files, a fresh nonce for each
 * write, that an unusable key file is left untouched, and that concurrent first writers end up
 * sharing one key. writeFileAtomically and ensurePrivateDirectory are tested last.
 */
#include "lum/platform/sealed_file.h"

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

// A missing file leaves the stream failed and gives an empty string.
std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void writeBytes(const std::string& path, const std::string& bytes) {
  // trunc makes a shorter tampered or truncated copy replace the old bytes entirely.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

unsigned modeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  // Keeps only permission and setuid/setgid/sticky bits, so the file-type bits don't spoil
  // comparisons with 0700 or 0600.
  return st.st_mode & 07777;
}

class SealedFileTest : public ::testing::Test {
 protected:
  test::TempDir temp_;
  // A folder that does not exist yet, so the first write creates it.
  std::string dataDir_ = temp_.file("data/lum");
  std::string path_ = dataDir_ + "/secret.sealed";
};

TEST_F(SealedFileTest, RoundTripsAnyBytesWithoutStoringThemInTheClear) {
  // Empty, ordinary text, binary with a NUL and 0xff (length 10 given so the NUL is kept), and
  // 100000 bytes.
  const std::string secrets[] = {std::string(), "auth_token=Zq81xA", std::string("\0\x01\xff binary", 10),
                                 std::string(100000, 'k')};
  for (const auto& plaintext : secrets) {
    Error error;
    ASSERT_TRUE(SealedFile::write(path_, plaintext, dataDir_, &error)) << describe(error);
    auto read = SealedFile::read(path_, dataDir_);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, plaintext);
    if (!plaintext.empty()) {
      // The plaintext must appear nowhere in the sealed file's bytes.
      EXPECT_EQ(readBytes(path_).find(plaintext), std::string::npos);
    }
  }
}

TEST_F(SealedFileTest, KeyAndFilesArePrivate) {
  ASSERT_TRUE(SealedFile::write(path_, "x", dataDir_));
  EXPECT_EQ(modeOf(dataDir_), 0700u);
  // The parent data folder, created by the same write, is private too.
  EXPECT_EQ(modeOf(temp_.file("data")), 0700u);
  EXPECT_EQ(modeOf(SealedFile::keyPath(dataDir_)), 0600u);
  EXPECT_EQ(fs::file_size(SealedFile::keyPath(dataDir_)), 32u);
  EXPECT_EQ(modeOf(path_), 0600u);
}

TEST_F(SealedFileTest, SealingTwiceUsesFreshNonces) {
  ASSERT_TRUE(SealedFile::write(path_, "same text", dataDir_));
  std::string first = readBytes(path_);
  ASSERT_TRUE(SealedFile::write(path_, "same text", dataDir_));
  // Same plaintext under the same key gives different bytes, so each write draws a new nonce;
  // reading still returns the text.
  EXPECT_NE(readBytes(path_), first);
  EXPECT_EQ(SealedFile::read(path_, dataDir_), "same text");
}

TEST_F(SealedFileTest, AChangedByteAnywhereReadsAsNothing) {
  ASSERT_TRUE(SealedFile::write(path_, "auth_token=Zq81xA; csrftoken=p0", dataDir_));
  const std::string original = readBytes(path_);
  // Magic, version, nonce, MAC, cipher text, last byte.
  for (size_t offset : {size_t{0}, size_t{4}, size_t{5}, size_t{28}, size_t{30}, size_t{50}, original.size() - 1}) {
    std::string tampered = original;
    // Flips the lowest bit of a single byte, each time starting from the untouched original.
    tampered[offset] = static_cast<char>(tampered[offset] ^ 0x01);
    writeBytes(path_, tampered);
    LogCapture log;
    EXPECT_FALSE(SealedFile::read(path_, dataDir_).has_value()) << "offset " << offset;
    // The log names the file and says it reads as empty, but must never include the secret.
    EXPECT_TRUE(log.contains(path_)) << "offset " << offset;
    EXPECT_TRUE(log.contains("reading as empty")) << "offset " << offset;
    EXPECT_FALSE(log.contains("Zq81xA"));
  }
}

TEST_F(SealedFileTest, ATruncatedOrForeignFileReadsAsNothing) {
  ASSERT_TRUE(SealedFile::write(path_, "some secret text", dataDir_));
  const std::string original = readBytes(path_);
  struct Case {
    std::string bytes;
    const char* reason;
  } cases[] = {
      {"", "not a sealed file"},
      {original.substr(0, 3), "not a sealed file"},
      {original.substr(0, 20), "truncated"},
      {original.substr(0, 29 + 15), "truncated"},
      {original.substr(0, original.size() - 1), "failed authentication"},
      {"{\"cookies\": []}", "not a sealed file"},
  };
  // Each case replaces the file and expects both failure and its reason in the log. Empty, 3-byte
  // and foreign JSON content are not sealed files, the shorter cuts are truncated, and a file one
  // byte short fails authentication.
  for (const auto& c : cases) {
    writeBytes(path_, c.bytes);
    LogCapture log;
    EXPECT_FALSE(SealedFile::read(path_, dataDir_).has_value()) << c.reason;
    EXPECT_TRUE(log.contains(c.reason)) << c.reason;
  }
}

TEST_F(SealedFileTest, AnotherInstallsKeyCannotOpenTheFile) {
  ASSERT_TRUE(SealedFile::write(path_, "secret", dataDir_));
  const std::string otherDir = temp_.file("other");
  // Writing into the other folder gives it a key of its own.
  ASSERT_TRUE(SealedFile::write(otherDir + "/unrelated.sealed", "x", otherDir));

  LogCapture log;
  // Opening with the other folder's key fails authentication instead of returning garbage.
  EXPECT_FALSE(SealedFile::read(path_, otherDir).has_value());
  EXPECT_TRUE(log.contains("failed authentication"));

  log.clear();
  // This folder has no key file at all.
  EXPECT_FALSE(SealedFile::read(path_, temp_.file("nokey")).has_value());
  EXPECT_TRUE(log.contains("no key"));

  log.clear();
  EXPECT_FALSE(SealedFile::read(dataDir_ + "/missing.sealed", dataDir_).has_value());
  EXPECT_TRUE(log.contains("no such file"));
}

TEST_F(SealedFileTest, AKeyFileThatHoldsNoKeyIsNotReplaced) {
  ASSERT_TRUE(ensurePrivateDirectory(dataDir_));
  // Five bytes, where a usable key file holds 32.
  writeBytes(SealedFile::keyPath(dataDir_), "short");
  Error error;
  EXPECT_FALSE(SealedFile::write(path_, "x", dataDir_, &error));
  EXPECT_EQ(error.domain, kSealedFileErrorDomain);
  EXPECT_EQ(error.code, kSealedFileKeyUnusable);
  // The write refuses instead of replacing the key file, and creates no sealed file.
  EXPECT_EQ(readBytes(SealedFile::keyPath(dataDir_)), "short");
  EXPECT_FALSE(fs::exists(path_));
}

TEST_F(SealedFileTest, ConcurrentFirstWritersShareOneKey) {
  constexpr int kThreads = 8;
  std::vector<std::thread> threads;
  std::vector<int> ok(kThreads, 0);  // not vector<bool>: its bits share words across threads
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      ok[i] = SealedFile::write(dataDir_ + "/f" + std::to_string(i), "v" + std::to_string(i), dataDir_);
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_TRUE(ok[i]);
    EXPECT_EQ(SealedFile::read(dataDir_ + "/f" + std::to_string(i), dataDir_), "v" + std::to_string(i));
  }
  // Only the key and the eight files: no temporary file is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dataDir_), fs::directory_iterator()), kThreads + 1);
}

TEST(WriteFileAtomicallyTest, ReplacesTheFileWholeAndLeavesNoTemporaryFile) {
  test::TempDir temp;
  const std::string path = temp.file("queue.json");
  ASSERT_TRUE(writeFileAtomically(path, "first version, longer"));
  // The mode argument sets the replacing file's mode to 0644.
  ASSERT_TRUE(writeFileAtomically(path, "second", 0644));
  EXPECT_EQ(readBytes(path), "second");
  EXPECT_EQ(modeOf(path), 0644u);
  // Only queue.json remains in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator()), 1);
}

TEST(WriteFileAtomicallyTest, FailureIsAnErrorValueAndKeepsTheOldFile) {
  test::TempDir temp;
  Error error;
  // The parent folder does not exist, so the write fails with kSealedFileIOFailed.
  EXPECT_FALSE(writeFileAtomically(temp.file("missing/queue.json"), "x", 0600, &error));
  EXPECT_EQ(error.domain, kSealedFileErrorDomain);
  EXPECT_EQ(error.code, kSealedFileIOFailed);

  // Renaming over a folder fails; the folder and its content stay.
  fs::create_directory(temp.file("busy"));
  writeBytes(temp.file("busy/inner"), "kept");
  EXPECT_FALSE(writeFileAtomically(temp.file("busy"), "x", 0600, &error));
  EXPECT_EQ(readBytes(temp.file("busy/inner")), "kept");
  // Only busy remains in the temporary folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator()), 1);
}

TEST(EnsurePrivateDirectoryTest, CreatesMissingParentsAndRefusesFiles) {
  test::TempDir temp;
  EXPECT_TRUE(ensurePrivateDirectory(temp.file("a/b/c")));
  EXPECT_EQ(modeOf(temp.file("a")), 0700u);
  EXPECT_EQ(modeOf(temp.file("a/b/c")), 0700u);
  // Calling it again on an existing private folder also succeeds.
  EXPECT_TRUE(ensurePrivateDirectory(temp.file("a/b/c")));

  writeBytes(temp.file("plain"), "x");
  Error error;
  // A path beneath a plain file cannot become a folder.
  EXPECT_FALSE(ensurePrivateDirectory(temp.file("plain/sub"), &error));
  EXPECT_EQ(error.code, kSealedFileIOFailed);
  // An empty path is refused as well.
  EXPECT_FALSE(ensurePrivateDirectory("", &error));
}

}  // namespace
}  // namespace lum
