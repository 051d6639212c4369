/*
 * Exercises the audio store from end to end against a scripted HTTP service and a per-test folder:
 * folder layout and file naming, the download operation's mirror fallback, its error codes,
 * redirects and progress, storing a vocabulary word by accent, concurrent and hostile requests,
 * clearing, durable copies, the sweep of stale temporary files, the background session and the
 * host-resolver hook. Most tests go through the fixture's download or storeWord helpers. These
 * queue one operation or request, wait until its callback has run, drain the main queue and check
 * that the callback fired exactly once. Tests share the process-wide store singletons, so each
 * uses its own audio name or a fresh folder.
 */
#include "lum/audio/lm_audio_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "audio/audio_fixture.h"
#include "lum/api/lm_network_activity_indicator_manager.h"
#include "lum/audio/lm_audio_host_resolver.h"
#include "lum/audio/lm_audio_store_error.h"
#include "lum/audio/lm_audio_store_utility.h"
#include "lum/audio/lm_store_audio_operation.h"
#include "lum/platform/app_lifecycle.h"
#include "lum/platform/audio_decoder.h"
#include "lum/platform/file_system.h"
#include "lum/platform/log.h"
#include "lum/platform/url_error.h"
#include "lum/store/lm_user_info_store.h"

namespace lum {
namespace {

namespace fs = std::filesystem;
using test::ScriptedResponse;

// Records what one operation's completion reported. calls counts how often it ran, so a second,
// unwanted completion can be caught, and onMain records the thread of the last call.
struct Outcome {
  int calls = 0;
  bool saved = false;
  OptionalError error;
  bool onMain = false;
};

// The fixture's base test::AudioTest supplies service_, dir_, mp3_, audio(), waitFor and filesIn,
// which every test here uses.
class LMAudioStoreTest : public test::AudioTest {
 protected:
  // Runs one download operation to its end.
  Outcome download(std::vector<std::string> urls, const std::string& name, std::string savePath = {},
                   std::shared_ptr<LMStoreAudioOperation>* keep = nullptr, LMStoreAudioProgress progress = nullptr) {
    // The US store supplies both the default save path and the queue, so a helper download with no
    // savePath always lands in the US folder; later checks against LMAudioStoreUS paths rely on
    // this.
    auto store = LMAudioStoreUS::sharedStore();
    if (savePath.empty()) savePath = store->storeFilePathForAudioName(name);
    Outcome out;
    // The completion writes into out by reference, so the helper must not return before it has
    // run; the wait below holds the helper until the first call.
    auto op = LMStoreAudioOperation::initWithAudioUrls(std::move(urls), name, savePath, std::move(progress),
                                                       [&](bool saved, const OptionalError& error) {
                                                         ++out.calls;
                                                         out.saved = saved;
                                                         out.error = error;
                                                         out.onMain = MainQueue::isMainThread();
                                                       });
    store->storeQueue()->addOperation(op);
    // After the first call, draining the main queue runs anything still queued there, so the count
    // check below also catches a duplicate completion.
    EXPECT_TRUE(waitFor([&] { return out.calls > 0; }));
    MainQueue::shared()->drain();
    EXPECT_EQ(out.calls, 1);
    // Completions must be delivered on the main thread whatever thread finished the download.
    EXPECT_TRUE(out.onMain);
    // The operation is handed out only after it has finished, so callers can read storeErrors,
    // downloadIndex and similar state without racing it.
    if (keep) *keep = op;
    return out;
  }

  // Tallies the two separate callbacks of storeAudioForVocabulary; a correct call ends in exactly
  // one of them, exactly once.
  struct StoreOutcome {
    int completions = 0;
    int failures = 0;
    bool stored = false;
    OptionalError error;
  };
  StoreOutcome storeWord(const LMVocabulary& word) {
    StoreOutcome out;
    LMAudioStore::sharedStore()->storeAudioForVocabulary(
        word,
        [&](bool stored) {
          ++out.completions;
          out.stored = stored;
        },
        [&](const Error& error) {
          ++out.failures;
          out.error = error;
        });
    // Either callback ends the wait; after the drain, their sum must be exactly one.
    EXPECT_TRUE(waitFor([&] { return out.completions + out.failures > 0; }));
    MainQueue::shared()->drain();
    EXPECT_EQ(out.completions + out.failures, 1);
    return out;
  }

  // Download files go once their owner has handled them, just after the
  // completion was queued.
  bool tempFolderEmpties() {
    return waitFor([] { return filesIn(LMAudioStore::temporaryDirectoryPath()).empty(); });
  }

  // Fills only the two fields the store reads here; addresses is a JSON object that maps an accent
  // key to an array of URLs.
  static LMVocabulary word(const std::string& name, Json addresses) {
    LMVocabulary v;
    v.audio_name = name;
    v.audio_addresses = std::move(addresses);
    return v;
  }
};

// Pins the layout: the general store sits at the root, accent stores are subfolders, and the
// example stores nest one level further under example.
TEST_F(LMAudioStoreTest, StoreFoldersNestUnderTheAudioFolder) {
  const std::string base = LMAudioStore::localStoreRootDirectoryPath();
  EXPECT_EQ(base, (dir_.path() / "Documents" / "audio").string());
  EXPECT_EQ(LMAudioStoreUS::sharedStore()->directoryPathForStoreFile(), base + "/us");
  EXPECT_EQ(LMAudioStoreUK::sharedStore()->directoryPathForStoreFile(), base + "/uk");
  EXPECT_EQ(LMAudioStoreGeneral::sharedStore()->directoryPathForStoreFile(), base);
  EXPECT_EQ(LMAudioStoreExample::sharedStore()->directoryPathForStoreFile(), base + "/example");
  EXPECT_EQ(LMAudioStoreExampleUS::sharedStore()->directoryPathForStoreFile(), base + "/example/us");
  EXPECT_EQ(LMAudioStoreExampleUK::sharedStore()->directoryPathForStoreFile(), base + "/example/uk");
  EXPECT_EQ(LMAudioStoreOthres::sharedStore()->directoryPathForStoreFile(), base + "/others");
  // The queue name is fixed, and the test expects the network activity indicator manager to be
  // enabled by this point.
  EXPECT_EQ(LMAudioStore::sharedStore()->storeQueue()->name(), "com.lumio.audio.store.queue");
  EXPECT_TRUE(LMNetworkActivityIndicatorManager::sharedManager().enabled());
}

// Names made only of allowed characters keep their text plus ".mp3", without doubling an existing
// ".mp3". Names with separators, a leading dot, spaces, non-ASCII text or too many characters
// become a digest.
TEST_F(LMAudioStoreTest, FileNamesStayOneSafeComponent) {
  struct Case {
    std::string name;
    std::string expected;  // empty: a digest
  };
  const Case cases[] = {
      {"hello", "hello.mp3"},
      {"hello.mp3", "hello.mp3"},
      {"uk_hello-1.2", "uk_hello-1.2.mp3"},
      {"../../etc/passwd", ""},
      {"a/b", ""},
      {".hidden", ""},
      {"..", ""},
      {"with space", ""},
      {"名字", ""},
      {std::string(300, 'a'), ""},
  };
  for (const auto& c : cases) {
    const std::string file = LMAudioStore::fileNameForAudioName(c.name);
    if (c.expected.empty()) {
      // A digest name is 64 characters plus the 4 of ".mp3", so 68 in all.
      EXPECT_EQ(file.size(), 64u + 4u) << c.name;
      EXPECT_TRUE(file.ends_with(".mp3")) << c.name;
    } else {
      EXPECT_EQ(file, c.expected) << c.name;
    }
    // Every result, kept or digested, must pass isSafeFileName, and its full path must sit
    // directly in the store folder; this holds even for the "../../etc/passwd" case.
    EXPECT_TRUE(LMAudioStoreUtility::isSafeFileName(file)) << c.name;
    const auto store = LMAudioStoreUK::sharedStore();
    EXPECT_TRUE(LMAudioStoreUtility::isDirectlyInside(store->storeFilePathForAudioName(c.name),
                                                      store->directoryPathForStoreFile()))
        << c.name;
  }
  // The query is dropped and the last path component kept. A percent-encoded dot-dot component is
  // not kept as is: it yields a 68-character digest name.
  EXPECT_EQ(LMAudioStore::fileNameForRemoteURL("https://audio1.lumio.test/us/hello.mp3?sig=1"), "hello.mp3");
  EXPECT_EQ(LMAudioStore::fileNameForRemoteURL("https://audio1.lumio.test/a/%2E%2E").size(), 68u);
  // Only the file name of the cache path survives; it is re-rooted in the store's own folder.
  EXPECT_EQ(LMAudioStoreUS::sharedStore()->storeFilePathForLocalCachePath("/tmp/x/word.mp3"),
            LMAudioStoreUS::sharedStore()->directoryPathForStoreFile() + "/word.mp3");
}

// Four mirrors: the first host cannot be reached, the second answers 404, the third serves audio
// and the fourth must never be asked.
TEST_F(LMAudioStoreTest, MirrorsAreTriedInOrderAndEachFailureIsRecorded) {
  service_.on("GET", "/a/hello.mp3", ScriptedResponse{404, {}, "missing", "text/plain"});
  service_.on("GET", "/b/hello.mp3", audio());
  std::shared_ptr<LMStoreAudioOperation> op;
  LogCapture log;
  auto out = download({"https://down.lumio.test/x/hello.mp3", "https://audio1.lumio.test/a/hello.mp3",
                       "https://audio2.lumio.test/b/hello.mp3", "https://audio3.lumio.test/never.mp3"},
                      "hello", {}, &op);
  EXPECT_TRUE(out.saved);
  // saved and error are not exclusive: the operation reports its first recorded failure, here the
  // unreachable host, even though a later mirror succeeded.
  ASSERT_TRUE(out.error);
  EXPECT_EQ(out.error->domain, kURLErrorDomain);
  EXPECT_EQ(out.error->code, kURLErrorCannotConnectToHost);
  // storeErrors keeps one entry per failed mirror in the order tried; entry 1 is the 404, turned
  // into code 53 with the status and URL under the info key.
  const auto errors = op->storeErrors();
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[1].domain, LMAudioStoreErrorDomain);
  EXPECT_EQ(errors[1].code, 53);
  EXPECT_EQ(errors[1].userInfo[LMAudioStoreErrorInfoKey]["status_code"], 404);
  EXPECT_EQ(errors[1].userInfo[LMAudioStoreErrorInfoKey]["audio_url"], "https://audio1.lumio.test/a/hello.mp3");
  EXPECT_EQ(errors[1].localizedDescription(), "HTTP status code 错误");
  // The fourth mirror is never asked.
  const auto requests = service_.requests();
  // The unreachable host never reaches the service, so only the second and third mirrors appear in
  // its request log.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/a/hello.mp3");
  EXPECT_EQ(requests[1].path, "/b/hello.mp3");
  EXPECT_TRUE(requests[1].header("User-Agent").starts_with("lumAgent/1.1 "));
  EXPECT_TRUE(op->fileDownloaded());
  // downloadIndex is zero-based: 2 is the third URL, the one that succeeded.
  EXPECT_EQ(op->downloadIndex(), 2u);
  const std::string saved = LMAudioStoreUS::sharedStore()->storeFilePathForAudioName("hello");
  // Decoding the saved file proves real audio was stored, not just some bytes; more than 0.2
  // seconds of sound is required.
  auto decoded = AudioDecoder::decodeFile(saved, false);
  ASSERT_TRUE(decoded);
  EXPECT_GT(decoded->duration(), 0.2);
  EXPECT_TRUE(log.contains("try No.0 url : https://down.lumio.test/x/hello.mp3"));
  EXPECT_TRUE(log.contains("tryNextUrl called, self.fileDownloaded = YES"));
  // No download file is left behind.
  EXPECT_TRUE(tempFolderEmpties());
}

// Each case tries one URL alone. A status outside 200..299 gives 53 with status_code, a 200 body
// that is not whole audio gives 100 with audio_url, and transport failures keep the URL error code
// with no store detail.
TEST_F(LMAudioStoreTest, EachFailureCodeOfAMirror) {
  service_.on("GET", "/notfound.mp3", ScriptedResponse{404, {}, "no", "text/plain"});
  service_.on("GET", "/servererror.mp3", ScriptedResponse{500, {}, "boom", "text/plain"});
  service_.on("GET", "/page.mp3", ScriptedResponse{200, {}, "<html><body>not audio</body></html>", "audio/mpeg"});
  service_.on("GET", "/empty.mp3", ScriptedResponse{200, {}, "", "audio/mpeg"});
  service_.on("GET", "/truncated.mp3", ScriptedResponse{200, {}, mp3_.substr(0, 40), "audio/mpeg"});
  struct Case {
    std::string url;
    int64_t code;
    std::string detail;
  };
  const Case cases[] = {
      {"https://audio1.lumio.test/notfound.mp3", 53, "status_code"},
      {"https://audio1.lumio.test/servererror.mp3", 53, "status_code"},
      {"https://audio1.lumio.test/page.mp3", 100, "audio_url"},
      {"https://audio1.lumio.test/empty.mp3", 100, "audio_url"},
      {"https://audio1.lumio.test/truncated.mp3", 100, "audio_url"},
      {"https://down.lumio.test/x.mp3", kURLErrorCannotConnectToHost, ""},
      {"ftp://audio1.lumio.test/x.mp3", kURLErrorUnsupportedURL, ""},
  };
  for (const auto& c : cases) {
    auto out = download({c.url}, "word");
    EXPECT_FALSE(out.saved) << c.url;
    ASSERT_TRUE(out.error) << c.url;
    EXPECT_EQ(out.error->code, c.code) << c.url;
    if (!c.detail.empty()) {
      EXPECT_TRUE(out.error->userInfo[LMAudioStoreErrorInfoKey].contains(c.detail)) << c.url;
      // Without a redirect, final_audio_url equals the URL that was asked.
      EXPECT_EQ(out.error->userInfo[LMAudioStoreErrorInfoKey]["final_audio_url"], c.url) << c.url;
    }
    // Every case reuses the name "word", so a file left by an earlier failed case would also fail
    // this check for every later case.
    EXPECT_FALSE(fs::exists(LMAudioStoreUS::sharedStore()->storeFilePathForAudioName("word"))) << c.url;
  }
  // Answers outside 200..299 never leave their temporary files behind.
  EXPECT_TRUE(tempFolderEmpties());
  // The store folder must stay empty too, not just the temporary folder.
  EXPECT_TRUE(filesIn(LMAudioStoreUS::sharedStore()->directoryPathForStoreFile()).empty());
}

// The download itself succeeds here; only the final save fails, and that is reported as 105 rather
// than as a download error.
TEST_F(LMAudioStoreTest, AGoodFileThatCannotBeSavedIsCode105) {
  service_.on("GET", "/hello.mp3", audio());
  // A file where the store's folder should be: nothing can be saved in it.
  const std::string folder = LMAudioStoreUS::sharedStore()->directoryPathForStoreFile();
  // The parent must exist before the plain file can be written at the folder's own path.
  fs::create_directories(fs::path(folder).parent_path());
  std::ofstream(folder) << "not a folder";
  auto out = download({"https://audio1.lumio.test/hello.mp3"}, "hello");
  EXPECT_FALSE(out.saved);
  ASSERT_TRUE(out.error);
  EXPECT_EQ(out.error->code, 105);
  EXPECT_EQ(out.error->localizedDescription(), "音频文件保存出错");
  EXPECT_TRUE(tempFolderEmpties());
}

// Codes 101 and 102 share one text, as do 104 and 105; 106 and any code outside the table (here
// -100 and 7) share the fallback text.
TEST_F(LMAudioStoreTest, ErrorTextsFollowTheTable) {
  const std::pair<int64_t, const char*> table[] = {
      {50, "没有可用的音频下载地址"}, {51, "所有音频下载地址下载失败"}, {52, "HTTP响应错误"},
      {53, "HTTP status code 错误"},   {100, "下载音频文件错误"},         {101, "音频格式错误"},
      {102, "音频格式错误"},           {103, "音频文件不存在"},           {104, "音频文件保存出错"},
      {105, "音频文件保存出错"},       {106, "未知的音频文件错误"},       {-100, "未知的音频文件错误"},
      {7, "未知的音频文件错误"},
  };
  for (const auto& [code, text] : table) {
    // The extra JSON passed in is stored under the info key of userInfo.
    const Error error = audioStoreError(code, Json{{"audio_url", "u"}});
    // Compares with literal strings rather than the constants, so the raw domain and key values
    // are pinned as well.
    EXPECT_EQ(error.domain, "LMAudioStoreError");
    EXPECT_EQ(error.localizedDescription(), text) << code;
    EXPECT_EQ(error.userInfo["LMAudioStoreErrorInfoKey"]["audio_url"], "u");
  }
}

// An empty mirror list fails at once with 50. Its userInfo has no localized description key, and
// no request is sent.
TEST_F(LMAudioStoreTest, EmptyMirrorListEndsWithCode50WithoutMessage) {
  auto out = download({}, "hello");
  EXPECT_FALSE(out.saved);
  ASSERT_TRUE(out.error);
  EXPECT_EQ(out.error->code, 50);
  EXPECT_FALSE(out.error->userInfo.contains(kLocalizedDescriptionKey));
  EXPECT_EQ(service_.requestCount(), 0u);
}

// A declared content type that does not fit audio is recorded as 102 with the type, yet the file
// is still saved; application/octet-stream passes with no error at all.
TEST_F(LMAudioStoreTest, ContentTypeIsRecordedButAValidFileIsStillSaved) {
  service_.on("GET", "/html.mp3", audio("text/html"));
  service_.on("GET", "/octet.mp3", audio("application/octet-stream"));
  std::shared_ptr<LMStoreAudioOperation> op;
  auto out = download({"https://audio1.lumio.test/html.mp3"}, "typed", {}, &op);
  EXPECT_TRUE(out.saved);
  ASSERT_TRUE(out.error);
  EXPECT_EQ(out.error->code, 102);
  EXPECT_EQ(out.error->userInfo[LMAudioStoreErrorInfoKey]["content_type"], "text/html");
  EXPECT_EQ(out.error->localizedDescription(), "音频格式错误");

  out = download({"https://audio1.lumio.test/octet.mp3"}, "octet");
  EXPECT_TRUE(out.saved);
  EXPECT_FALSE(out.error);
}

TEST_F(LMAudioStoreTest, ExpectedLengthAndDigestGuardTheSave) {
  service_.on("GET", "/hello.mp3", audio());
  const std::string path = dir_.file("probe.mp3");
  std::ofstream(path, std::ios::binary) << mp3_;
  // The digest comes from a local copy of the very bytes the service will send, so it matches the
  // download.
  const std::string md5 = LMAudioStoreUtility::md5OfFileAt(path);
  ASSERT_EQ(md5.size(), 32u);
  std::string upper = md5;
  // The first case uses the digest in upper case, so a successful save shows the comparison
  // ignores case.
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  struct Case {
    int64_t length;
    std::string md5;
    bool saved;
  };
  // A correct length with a matching digest saves; a length one byte too long is refused with 100;
  // the third case must be refused too.
  const Case cases[] = {
      {static_cast<int64_t>(mp3_.size()), upper, true},
      {static_cast<int64_t>(mp3_.size()) + 1, "", false},
      {0, std::string(32, '0'), false},
  };
  int i = 0;
  for (const auto& c : cases) {
    // A distinct name per case keeps a file saved by an earlier case from satisfying a later one.
    const std::string name = "digest" + std::to_string(i++);
    Outcome out;
    auto store = LMAudioStoreUS::sharedStore();
    auto op = LMStoreAudioOperation::initWithAudioUrls({"https://audio1.lumio.test/hello.mp3"}, name,
                                                       store->storeFilePathForAudioName(name), nullptr,
                                                       [&](bool saved, const OptionalError& error) {
                                                         ++out.calls;
                                                         out.saved = saved;
                                                         out.error = error;
                                                       });
    // Set before the operation is queued, so they are in place when it runs on the store queue.
    op->expectedLength = c.length;
    op->expectedMd5 = c.md5;
    store->storeQueue()->addOperation(op);
    ASSERT_TRUE(waitFor([&] { return out.calls > 0; }));
    EXPECT_EQ(out.saved, c.saved) << name;
    if (!c.saved) {
      ASSERT_TRUE(out.error) << name;
      EXPECT_EQ(out.error->code, 100) << name;
    }
    // The existence check, given the same length and digest, must agree with what the operation
    // saved.
    EXPECT_EQ(store->isLocalAudioExistForAudioName(name, c.length, c.md5), c.saved) << name;
  }
}

TEST_F(LMAudioStoreTest, RedirectsAreFollowedOnlyToWebURLsAndCapped) {
  // The routes cover a 302 to an absolute web URL on another host, a 302 to a file URL, a 302 back
  // to itself and a 301 to a missing path.
  service_.on("GET", "/moved.mp3", [](const test::RecordedRequest&) {
    ScriptedResponse r{302, {}, "", "text/plain"};
    r.headers.add("Location", "https://audio2.lumio.test/real.mp3");
    return r;
  });
  service_.on("GET", "/real.mp3", audio());
  service_.on("GET", "/tofile.mp3", [](const test::RecordedRequest&) {
    ScriptedResponse r{302, {}, "", "text/plain"};
    r.headers.add("Location", "file:///etc/passwd");
    return r;
  });
  service_.on("GET", "/loop.mp3", [](const test::RecordedRequest&) {
    ScriptedResponse r{302, {}, "", "text/plain"};
    r.headers.add("Location", "/loop.mp3");
    return r;
  });
  service_.on("GET", "/gone.mp3", [](const test::RecordedRequest&) {
    ScriptedResponse r{301, {}, "", "text/plain"};
    r.headers.add("Location", "https://audio2.lumio.test/missing.mp3");
    return r;
  });

  auto out = download({"https://audio1.lumio.test/moved.mp3"}, "moved");
  EXPECT_TRUE(out.saved);
  EXPECT_FALSE(out.error);

  // After a redirect, audio_url keeps the URL first asked and final_audio_url holds the one that
  // answered 404.
  out = download({"https://audio1.lumio.test/gone.mp3"}, "gone");
  ASSERT_TRUE(out.error);
  EXPECT_EQ(out.error->code, 53);
  EXPECT_EQ(out.error->userInfo[LMAudioStoreErrorInfoKey]["audio_url"], "https://audio1.lumio.test/gone.mp3");
  EXPECT_EQ(out.error->userInfo[LMAudioStoreErrorInfoKey]["final_audio_url"], "https://audio2.lumio.test/missing.mp3");

  // A redirect to a non-web scheme is not followed and fails as an unsupported URL.
  out = download({"https://audio1.lumio.test/tofile.mp3"}, "tofile");
  ASSERT_TRUE(out.error);
  EXPECT_EQ(out.error->code, kURLErrorUnsupportedURL);

  // Counts only this download's requests; earlier downloads in this test also hit the service.
  const size_t before = service_.requestCount();
  out = download({"https://audio1.lumio.test/loop.mp3"}, "loop");
  ASSERT_TRUE(out.error);
  EXPECT_EQ(out.error->code, kURLErrorHTTPTooManyRedirects);
  // 11 requests: the first one plus ten followed redirects, after which the loop ends with the
  // too-many-redirects error.
  EXPECT_EQ(service_.requestCount() - before, 11u);
  EXPECT_TRUE(tempFolderEmpties());
}

TEST_F(LMAudioStoreTest, ProgressArrivesOnTheMainThreadThroughTheSessionDelegate) {
  service_.on("GET", "/hello.mp3", audio());
  std::vector<std::pair<int64_t, int64_t>> reports;
  bool allOnMain = true;
  std::shared_ptr<LMStoreAudioOperation> op;
  // Every progress report must arrive on the main thread, and the last must cover all bytes of the
  // file.
  auto out = download({"https://audio1.lumio.test/hello.mp3"}, "progress", {}, &op, [&](int64_t done, int64_t total) {
    allOnMain = allOnMain && MainQueue::isMainThread();
    reports.emplace_back(done, total);
  });
  // preferDelegate shows the progress came through the session delegate path.
  EXPECT_TRUE(op->preferDelegate());
  EXPECT_TRUE(out.saved);
  ASSERT_FALSE(reports.empty());
  EXPECT_TRUE(allOnMain);
  EXPECT_EQ(reports.back().first, static_cast<int64_t>(mp3_.size()));
}

// With no audio setting chosen, the word is fetched from its us list into the US store; only that
// URL is routed.
TEST_F(LMAudioStoreTest, AStoredWordAnswersFromDiskWithoutTheNetwork) {
  service_.on("GET", "/us/hello.mp3", audio());
  const auto hello = word("hello", {{"us", {"https://audio1.lumio.test/us/hello.mp3"}},
                                    {"uk", {"https://audio1.lumio.test/uk/hello.mp3"}}});
  auto first = storeWord(hello);
  EXPECT_TRUE(first.stored);
  EXPECT_EQ(service_.requestCount(), 1u);
  EXPECT_TRUE(LMAudioStoreUS::sharedStore()->isLocalAudioValidForAudioName("hello"));
  EXPECT_FALSE(LMAudioStoreUK::sharedStore()->isLocalAudioExistForAudioName("hello"));
  // The second request finds the valid file on disk, so the request count stays at one.
  auto again = storeWord(hello);
  EXPECT_TRUE(again.stored);
  EXPECT_EQ(service_.requestCount(), 1u);
}

TEST_F(LMAudioStoreTest, TheAudioSettingChoosesStoreAndAccent) {
  service_.on("GET", "/uk/hello.mp3", audio());
  // With user 1's audio setting set to 2, the word is stored from its uk list into the UK store
  // only.
  ASSERT_TRUE(LMUserInfoStore::setCurrentUserId(1));
  ASSERT_TRUE(LMUserInfoStore::setAudioSetting(2));
  auto out = storeWord(word("hello", {{"us", {"https://audio1.lumio.test/us/hello.mp3"}},
                                      {"uk", {"https://audio1.lumio.test/uk/hello.mp3"}}}));
  EXPECT_TRUE(out.stored);
  EXPECT_TRUE(LMAudioStoreUK::sharedStore()->isLocalAudioExistForAudioName("hello"));
  EXPECT_FALSE(LMAudioStoreUS::sharedStore()->isLocalAudioExistForAudioName("hello"));

  // Without an audio name, or without the accent's list: 106, nothing sent.
  const size_t before = service_.requestCount();
  // A word without an audio name fails with 106 and sends nothing.
  LMVocabulary nameless;
  nameless.audio_addresses = {{"uk", {"https://audio1.lumio.test/uk/hello.mp3"}}};
  auto failed = storeWord(nameless);
  ASSERT_TRUE(failed.error);
  EXPECT_EQ(failed.error->code, 106);
  // A word whose only list is us, while the setting selects uk, also fails with 106.
  failed = storeWord(word("other", {{"us", {"https://audio1.lumio.test/us/other.mp3"}}}));
  ASSERT_TRUE(failed.error);
  EXPECT_EQ(failed.error->code, 106);
  EXPECT_EQ(service_.requestCount(), before);
}

TEST_F(LMAudioStoreTest, ConcurrentRequestsForOneNameEndInOneGoodFile) {
  // The 20 ms delay keeps the eight downloads in flight at once, so they truly overlap.
  service_.on("GET", "/race.mp3", [this](const test::RecordedRequest&) {
    auto r = audio();
    r.delay = std::chrono::milliseconds(20);
    return r;
  });
  auto store = LMAudioStoreUS::sharedStore();
  constexpr int kRequests = 8;
  std::atomic<int> stored{0}, failed{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kRequests; ++i) {
    threads.emplace_back([&] {
      // Callbacks may run on other threads, hence the atomic counters.
      store->storeAtLeastOneAudioForAudioUrls(
          {"https://audio1.lumio.test/race.mp3"}, "race", [&](bool ok) { ok ? ++stored : ++failed; },
          [&](const Error&) { ++failed; });
    });
  }
  for (auto& t : threads) t.join();
  // Joining only waits for the calls to return; their callbacks come later, so the test polls.
  ASSERT_TRUE(waitFor([&] { return stored + failed == kRequests; }));
  EXPECT_EQ(stored, kRequests);
  // Exactly one file, named race.mp3, of full size must remain, with no temporary file beside it.
  EXPECT_EQ(filesIn(store->directoryPathForStoreFile()), std::vector<std::string>{"race.mp3"});
  EXPECT_TRUE(store->isLocalAudioValidForAudioName("race"));
  struct stat info {};
  ASSERT_EQ(::stat(store->storeFilePathForAudioName("race").c_str(), &info), 0);
  EXPECT_EQ(info.st_size, static_cast<off_t>(mp3_.size()));
  EXPECT_TRUE(tempFolderEmpties());
}

TEST_F(LMAudioStoreTest, HostileNamesAndPathsNeverReachOutsideTheStore) {
  service_.on("GET", "/evil.mp3", audio());
  auto store = LMAudioStoreUS::sharedStore();
  bool done = false, ok = false;
  // The hostile name must be stored under its digest file name inside the US folder.
  store->storeAtLeastOneAudioForAudioUrls({"https://audio1.lumio.test/evil.mp3"}, "../../../escaped",
                                          [&](bool stored) { done = ok = stored; }, [&](const Error&) { done = true; });
  ASSERT_TRUE(waitFor([&] { return done; }));
  EXPECT_TRUE(ok);
  // Both places the dot-dot segments could have reached must stay empty.
  EXPECT_FALSE(fs::exists(dir_.path() / "escaped.mp3"));
  EXPECT_FALSE(fs::exists(dir_.path() / "Documents" / "escaped.mp3"));
  const auto files = filesIn(store->directoryPathForStoreFile());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0], LMAudioStore::fileNameForAudioName("../../../escaped"));

  // An operation told to save outside its store folder saves nothing.
  const std::string outside = dir_.file("outside.mp3");
  Outcome out;
  auto op = LMStoreAudioOperation::initWithAudioUrls({"https://audio1.lumio.test/evil.mp3"}, "x", outside, nullptr,
                                                     [&](bool saved, const OptionalError& error) {
                                                       ++out.calls;
                                                       out.saved = saved;
                                                       out.error = error;
                                                     });
  // With store_directory bound to the store folder, a save path outside it is refused with 104 and
  // nothing is written.
  op->store_directory = store->directoryPathForStoreFile();
  store->storeQueue()->addOperation(op);
  ASSERT_TRUE(waitFor([&] { return out.calls > 0; }));
  EXPECT_FALSE(out.saved);
  EXPECT_EQ(out.error->code, 104);
  EXPECT_FALSE(fs::exists(outside));

  // Removal refuses anything outside the audio folder.
  std::ofstream(dir_.file("keep.txt")) << "keep";
  // Paths outside the audio folder are refused, whether given directly or reached through dot-dot
  // segments; the neighbour file survives.
  EXPECT_FALSE(LMAudioStore::removeLocalAudioForLocalPath(dir_.file("keep.txt")));
  EXPECT_FALSE(LMAudioStore::removeLocalAudioForLocalPath(store->directoryPathForStoreFile() + "/../../../keep.txt"));
  EXPECT_TRUE(fs::exists(dir_.file("keep.txt")));
  // Removing a file that is already absent inside the store counts as success.
  EXPECT_TRUE(LMAudioStore::removeLocalAudioForLocalPath(store->directoryPathForStoreFile() + "/absent.mp3"));
  // Removal by name uses the same digest mapping, so it finds the file stored under the hostile
  // name.
  EXPECT_TRUE(store->removeLocalAudioForAudioName("../../../escaped"));
  EXPECT_TRUE(filesIn(store->directoryPathForStoreFile()).empty());
}

TEST_F(LMAudioStoreTest, ClearingTouchesOnlyTheStoresOwnFiles) {
  const std::string base = LMAudioStore::localStoreRootDirectoryPath();
  fs::create_directories(base + "/us");
  fs::create_directories(base + "/example/uk");
  std::ofstream(base + "/general.mp3") << "g";
  std::ofstream(base + "/us/word.mp3") << "w";
  std::ofstream(base + "/example/uk/ex.mp3") << "e";
  std::ofstream(base + "/example/own.mp3") << "o";
  std::ofstream(dir_.file("neighbour.txt")) << "n";

  // The general store lives at the root, yet clearing it removes only root-level files, never the
  // subfolders of other stores.
  EXPECT_TRUE(LMAudioStoreGeneral::sharedStore()->clearStoredAudios());
  EXPECT_FALSE(fs::exists(base + "/general.mp3"));
  EXPECT_TRUE(fs::exists(base + "/us/word.mp3"));
  EXPECT_TRUE(fs::exists(base + "/example/uk/ex.mp3"));

  // Clearing the example store likewise spares the nested example/uk folder.
  EXPECT_TRUE(LMAudioStoreExample::sharedStore()->clearStoredAudios());
  EXPECT_FALSE(fs::exists(base + "/example/own.mp3"));
  EXPECT_TRUE(fs::exists(base + "/example/uk/ex.mp3"));

  fs::create_directories(LMAudioStore::temporaryDirectoryPath());
  std::ofstream(LMAudioStore::temporaryDirectoryPath() + "/stale") << "s";
  // Clearing the cache empties the temporary folder but keeps the folder itself; files outside the
  // audio root are untouched.
  EXPECT_TRUE(LMAudioStore::clearCachedAudios());
  EXPECT_TRUE(fs::is_directory(LMAudioStore::temporaryDirectoryPath()));
  EXPECT_TRUE(tempFolderEmpties());
  EXPECT_TRUE(fs::exists(dir_.file("neighbour.txt")));
}

TEST_F(LMAudioStoreTest, SavedFilesAreDurableAndMarkedForNoBackup) {
  const std::string from = dir_.file("from.mp3");
  std::ofstream(from, std::ios::binary) << mp3_;
  const std::string to = LMAudioStoreUS::sharedStore()->storeFilePathForAudioName("copy");
  Error error;
  // The copy must match the source byte for byte, compared by digest.
  ASSERT_TRUE(LMAudioStoreUtility::copyFileFrom(from, to, &error)) << describe(error);
  EXPECT_EQ(LMAudioStoreUtility::md5OfFileAt(to), LMAudioStoreUtility::md5OfFileAt(from));
  // Replacing keeps one file and leaves no temporary one.
  std::ofstream(from, std::ios::binary) << "x";
  // Replacing an existing copy leaves only copy.mp3 in the folder, with no temporary file beside
  // it.
  ASSERT_TRUE(LMAudioStoreUtility::copyFileFrom(from, to, &error));
  EXPECT_EQ(filesIn(LMAudioStoreUS::sharedStore()->directoryPathForStoreFile()), std::vector<std::string>{"copy.mp3"});
  // The mark is either set or unsupported here; both count as set.
  EXPECT_TRUE(LMAudioStoreUtility::addSkipBackupAttributeToItemAtURL(to));
  EXPECT_FALSE(LMAudioStoreUtility::addSkipBackupAttributeToItemAtURL(dir_.file("absent")));
  // A missing source keeps what the destination held.
  EXPECT_FALSE(LMAudioStoreUtility::copyFileFrom(dir_.file("absent"), to, &error));
  EXPECT_EQ(error.code, 103);
  EXPECT_TRUE(fs::exists(to));
  // An existing file is marked and answered without a download.
  bool done = false;
  // The file already exists, so the call succeeds without contacting the service, and a null
  // failure callback is accepted.
  LMAudioStoreUS::sharedStore()->storeAtLeastOneAudioForAudioUrls({"https://audio1.lumio.test/never.mp3"}, "copy",
                                                                  [&](bool ok) { done = ok; }, nullptr);
  EXPECT_TRUE(waitFor([&] { return done; }));
  EXPECT_EQ(service_.requestCount(), 0u);
}

// A pid no process has: a child that ended and was reaped.
pid_t endedProcess() {
  // The child calls _exit so it runs none of the parent's exit handlers or test teardown.
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return pid;
}

// A killed copy leaves its temporary file; the first store over the folder
// in the next process removes it, and nothing else.
TEST_F(LMAudioStoreTest, TheFirstUseSweepsStaleTemporaryFilesOfItsOwnFolderOnly) {
  // Temporary files look like ".audio-<pid>-<counter>"; the cases vary the pid, the counter and
  // the shape around them.
  const std::string folder = LMAudioStoreUS().directoryPathForStoreFile();
  const std::string root = LMAudioStore::localStoreRootDirectoryPath();
  fs::create_directories(folder);
  const std::string dead = std::to_string(endedProcess());
  const std::string self = std::to_string(::getpid());
  // The parent of the test process is still running, so its file must stay.
  const std::string running = std::to_string(::getppid());
  for (const std::string& name : std::vector<std::string>{
           ".audio-" + dead + "-1",      // a killed copy's
           ".audio-" + self + "-99999",  // an earlier process's with this pid, no copy of ours
           ".audio-" + running + "-1",   // a process that still runs
           ".audio-" + dead + "-1.mp3", ".audio-" + dead + "-", ".audio-x-1", ".audio-" + dead, "audio-" + dead + "-1",
           std::string("w1.mp3")}) {
    std::ofstream(folder + "/" + name) << "x";
  }
  // Another store's folder, and a link whose target lies outside.
  std::ofstream(root + "/.audio-" + dead + "-2") << "x";
  std::ofstream(dir_.file("outside")) << "kept";
  // A link named like a stale file is kept, and its target outside is not changed.
  fs::create_symlink(dir_.file("outside"), folder + "/.audio-" + dead + "-3");

  LogCapture log;
  // A new instance, not the shared one, so its first use, and with it the sweep, comes after the
  // files were planted.
  auto store = std::make_shared<LMAudioStoreUS>();
  EXPECT_FALSE(store->isLocalAudioExistForAudioName("absent"));
  // Only two files go: the dead pid's counter 1 and this pid's counter 99999, which no copy in
  // this process owns.
  EXPECT_TRUE(log.contains("removed 2 stale temporary file(s)"));
  std::vector<std::string> kept{".audio-" + dead,      ".audio-" + dead + "-", ".audio-" + dead + "-1.mp3",
                                ".audio-" + dead + "-3", ".audio-" + running + "-1", ".audio-x-1",
                                "audio-" + dead + "-1",  "w1.mp3"};
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(filesIn(folder), kept);
  EXPECT_TRUE(fs::exists(root + "/.audio-" + dead + "-2"));
  std::string outside;
  std::getline(std::ifstream(dir_.file("outside")), outside);
  EXPECT_EQ(outside, "kept");
}

// A copy in this process that is still writing keeps its temporary file
// whatever sweeps the folder meanwhile.
TEST_F(LMAudioStoreTest, TheSweepLeavesACopyInProgressAlone) {
  // Sweeps the target folder each time a writable file is opened, which is while a copy's
  // temporary file is open.
  struct SweepingWhileWriting final : FileSystemWrapper {
    SweepingWhileWriting() : FileSystemWrapper(std::make_shared<PosixFileSystem>()) {}
    std::unique_ptr<WritableFile> openWritable(const std::string& path, OpenMode mode, unsigned permissions,
                                               int* error) override {
      auto file = FileSystemWrapper::openWritable(path, mode, permissions, error);
      swept += LMAudioStoreUtility::removeStaleTemporaryFilesIn(fs::path(path).parent_path().string());
      return file;
    }
    size_t swept = 0;
  };
  auto files = std::make_shared<SweepingWhileWriting>();
  // The wrapper replaces the global file system only around the copy; it is restored before any
  // check, so later code uses the default.
  FileSystem::setCurrent(files);
  const std::string from = dir_.file("from.mp3");
  std::ofstream(from, std::ios::binary) << mp3_;
  const std::string to = LMAudioStoreUS().storeFilePathForAudioName("copy");
  Error error;
  const bool copied = LMAudioStoreUtility::copyFileFrom(from, to, &error);
  FileSystem::setCurrent(nullptr);
  EXPECT_TRUE(copied) << describe(error);
  // No sweep may remove the temporary file of a copy that is still writing in this process.
  EXPECT_EQ(files->swept, 0u);
  EXPECT_EQ(LMAudioStoreUtility::md5OfFileAt(to), LMAudioStoreUtility::md5OfFileAt(from));
}

TEST_F(LMAudioStoreTest, BackgroundDownloadsReportWhenTheAppReturns) {
  service_.on("GET", "/bg.mp3", audio());
  auto session = LMStoreAudioSession::sharedInstance();
  auto background = session->backgroundSession();
  // The background session carries the shared session identifier.
  EXPECT_EQ(background->configuration().identifier, LMStoreAudioSessionIdentifier);
  std::atomic<int> handlers{0};
  LogCapture log;
  // A handler under another identifier is never run. Of the two under the session identifier, only
  // the last one registered runs, as handlers == 100 later shows, and the duplicate is logged.
  session->addCompletionHandler([&] { ++handlers; }, "ignored");
  session->addCompletionHandler([&] { handlers += 10; }, LMStoreAudioSessionIdentifier);
  session->addCompletionHandler([&] { handlers += 100; }, LMStoreAudioSessionIdentifier);
  EXPECT_TRUE(log.contains("Got multiple handlers for a single session identifier"));

  // In the background, the session holds finished events instead of reporting them.
  AppLifecycle::post(AppLifecycleEvent::didEnterBackground);
  ASSERT_TRUE(background->isHoldingEvents());
  std::atomic<bool> reported{false};
  std::atomic<bool> fileThere{false};
  auto task = background->downloadTask({"https://audio1.lumio.test/bg.mp3", {}, {}, {}},
                                       [&](const std::string& location, const HttpResponse& response,
                                           const OptionalError& error) {
                                         fileThere = !error && response.statusCode == 200 && fs::exists(location);
                                         reported = true;
                                       });
  task.resume();
  ASSERT_TRUE(service_.waitForRequests(1));
  // Finished while in the background: held, with its file, until the return.
  ASSERT_TRUE(waitFor([&] { return background->heldEventCount() == 1; }));
  EXPECT_FALSE(reported);
  // On return, the held event is delivered with its file still present, and the stored completion
  // handler runs.
  AppLifecycle::post(AppLifecycleEvent::willEnterForeground);
  ASSERT_TRUE(waitFor([&] { return reported && handlers == 100; }));
  EXPECT_TRUE(fileThere);
  EXPECT_TRUE(tempFolderEmpties());
}

TEST_F(LMAudioStoreTest, HTTPDNSGoesThroughTheResolverHook) {
  service_.on("GET", "/dns.mp3", audio());
  // No connect-to rule for this host: only a resolver can find it.
  const std::string url = "https://dns.lumio.test:" + std::to_string(service_.port()) + "/dns.mp3";
  auto store = LMAudioStoreUS::sharedStore();
  const auto fetch = [&](bool httpDNS, const std::string& name) {
    Outcome out;
    auto op = LMStoreAudioOperation::initWithAudioUrls({url}, name, store->storeFilePathForAudioName(name), nullptr,
                                                       [&](bool saved, const OptionalError& error) {
                                                         ++out.calls;
                                                         out.saved = saved;
                                                         out.error = error;
                                                       });
    // With HTTP DNS off, the resolver is never asked and the download fails; with it on, it is
    // asked once and the save succeeds.
    op->httpDNSEnabled = httpDNS;
    store->storeQueue()->addOperation(op);
    EXPECT_TRUE(waitFor([&] { return out.calls > 0; }));
    return out;
  };
  struct Resolver : LMAudioHostResolver {
    std::atomic<int> asked{0};
    std::optional<std::string> addressForHost(const std::string& host) override {
      ++asked;
      // Answers only for this one host, with the loopback address where the service listens.
      return host == "dns.lumio.test" ? std::optional<std::string>("127.0.0.1") : std::nullopt;
    }
  };
  auto resolver = std::make_shared<Resolver>();
  LMAudioHostResolver::setShared(resolver);

  auto out = fetch(false, "plain");
  EXPECT_FALSE(out.saved);
  EXPECT_EQ(resolver->asked, 0);
  out = fetch(true, "resolved");
  EXPECT_TRUE(out.saved);
  EXPECT_EQ(resolver->asked, 1);
  // The default hook resolves nothing.
  LMAudioHostResolver::setShared(nullptr);
  // Passing nullptr restores the default hook, which resolves nothing.
  EXPECT_FALSE(LMAudioHostResolver::shared()->addressForHost("dns.lumio.test"));
}

TEST_F(LMAudioStoreTest, RedirectsToAnAudioCDNCarryTheirHostWithHTTPDNS) {
  // Declares "cdn-audio" as an audio CDN host marker; the redirect below points into a path
  // containing it.
  root_["audio"] = {{"cdnHosts", {"cdn-audio"}}};
  // The old settings scope is ended before the new one is built, so the two never overlap.
  settings_.reset();
  settings_ = std::make_unique<test::ScopedSettings>(root_);
  service_.on("GET", "/start.mp3", [](const test::RecordedRequest&) {
    ScriptedResponse r{302, {}, "", "text/plain"};
    r.headers.add("Location", "https://audio2.lumio.test/cdn-audio/hello.mp3");
    return r;
  });
  service_.on("GET", "/cdn-audio/hello.mp3", audio());
  for (bool httpDNS : {false, true}) {
    // The flag is session-wide, so it is set again on each pass before downloading.
    LMStoreAudioSession::sharedInstance()->setEnableHTTPDNS(httpDNS);
    LogCapture log;
    auto out = download({"https://audio1.lumio.test/start.mp3"}, httpDNS ? "with" : "without");
    EXPECT_TRUE(out.saved);
    // Only with HTTP DNS on is the host set for the redirect target. In both passes, the last
    // request must carry the redirect target's host in its Host header.
    EXPECT_EQ(log.contains("set host for https://audio2.lumio.test/cdn-audio/hello.mp3"), httpDNS);
    EXPECT_EQ(service_.requests().back().header("Host"), "audio2.lumio.test");
  }
}

}  // namespace
}  // namespace lum
