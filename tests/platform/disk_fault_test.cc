// Disk faults against every durable store: with one item stored, the disk
// fails the next change (full, short write, fsync EIO, rename refused). The
// store must say so (a false answer or a logged reason), its file must still
// read back with the item it had, and once the disk recovers the next change
// must land.
#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <tuple>

#include "analytics/loglum_journal.h"
#include "flex_archive_writer.h"
#include "lum/audio/lm_audio_store.h"
#include "lum/audio/lm_audio_store_utility.h"
#include "lum/flex/lm_flex_utility.h"
#include "lum/platform/http_cookie_storage.h"
#include "lum/platform/keychain.h"
#include "lum/platform/log.h"
#include "lum/platform/store_simulator.h"
#include "lum/platform/user_defaults.h"
#include "support/faulty_file_system.h"
#include "support/settings_fixture.h"
#include "support/temp_dir.h"

namespace lum::test {
namespace {

using Fault = FaultyFileSystem::Fault;
using Files = std::vector<std::pair<std::string, std::string>>;

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

// Every file under `root`, relative path -> content.
std::map<std::string, std::string> treeOf(const std::filesystem::path& root) {
  std::map<std::string, std::string> tree;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file()) tree[it->path().lexically_relative(root).string()] = readFile(it->path());
  }
  return tree;
}

// The offline bundle of version `version`: its manifest and files.
Files bundleFiles(const std::string& version) {
  return {{"index.html", "discover " + version},
          {"checkin/index.html", "checkin " + version},
          {"react/js/main2.jsbundle", "bundle " + version}};
}

std::string bundleArchive(const std::string& version) {
  return sandbox::buildArchive(sandbox::bundleEntries(version, bundleFiles(version)));
}

// The bundle live under `utility` when it is whole: its version, every file
// of its manifest with the content of that version, nothing else.
std::optional<std::string> wholeLiveBundle(LMFlexUtility& utility) {
  const std::optional<std::string> version = utility.localVersion();
  if (!version || !utility.checkIntegrity()) return std::nullopt;
  std::map<std::string, std::string> tree = treeOf(utility.localRoot());
  tree.erase("manifest.json");
  const Files files = bundleFiles(*version);
  if (tree != std::map<std::string, std::string>(files.begin(), files.end())) return std::nullopt;
  return version;
}

// One store under test: put an item (true when the store says it is kept),
// and read every item back through a fresh instance over the same files.
struct StoreUnderTest {
  const char* name;
  const char* fileFragment;
  std::function<std::function<bool(const std::string&)>(const std::string& dir)> open;
  std::function<std::set<std::string>(const std::string& dir)> readBack;
};

std::vector<StoreUnderTest> stores() {
  return {
      {"defaults", "standard.defaults",
       [](const std::string& dir) -> std::function<bool(const std::string&)> {
         auto store = std::make_shared<UserDefaults>(dir + "/standard.defaults");
         return [store](const std::string& item) {
           // A change goes to the store's journal; one this large also
           // folds the journal into the file (a rewrite and a rename).
           LogCapture log;
           return store->setObject(PropertyValue(std::string(80 * 1024, 'v')), item) && !log.contains("failed");
         };
       },
       [](const std::string& dir) {
         std::set<std::string> out;
         UserDefaults store(dir + "/standard.defaults");
         const PropertyValue all = store.dictionaryRepresentation();
         if (all.isDictionary()) {
           for (const auto& [key, value] : all.dictionary()) out.insert(key);
         }
         return out;
       }},
      {"keychain", "keychain.sealed",
       [](const std::string& dir) -> std::function<bool(const std::string&)> {
         auto store = std::make_shared<Keychain>(dir + "/keychain.sealed", dir);
         return [store](const std::string& item) { return store->setPassword("secret", "svc", item); };
       },
       [](const std::string& dir) {
         std::set<std::string> out;
         Keychain store(dir + "/keychain.sealed", dir);
         for (const KeychainAccount& a : store.accountsForService("svc")) out.insert(a.account);
         return out;
       }},
      {"cookies", "cookies.sealed",
       [](const std::string& dir) -> std::function<bool(const std::string&)> {
         auto store = std::make_shared<HTTPCookieStorage>(dir + "/cookies.sealed");
         return [store](const std::string& item) {
           // The cookie store logs a failed save; the call itself has no
           // answer. A response goes to the store's journal; one this large
           // also folds the journal into the file (a rewrite and a rename).
           std::vector<std::string> headers{item + "=v; Path=/; Max-Age=100000000"};
           for (int i = 0; i < 20; ++i) {
             headers.push_back("filler" + std::to_string(i) + "=" + std::string(4000, 'f') +
                               "; Path=/; Max-Age=100000000");
           }
           LogCapture log;
           store->setCookiesFromHeaders(headers, "https://api.lumio.test/");
           return !log.contains("failed");
         };
       },
       [](const std::string& dir) {
         std::set<std::string> out;
         HTTPCookieStorage store(dir + "/cookies.sealed");
         for (const HTTPCookie& c : store.cookies()) out.insert(c.name);
         return out;
       }},
      {"audio", "audio",
       [](const std::string& dir) -> std::function<bool(const std::string&)> {
         auto store = std::make_shared<LMAudioStoreUS>();
         return [store, dir](const std::string& item) {
           const std::string download = dir + "/download.mp3";
           std::ofstream(download, std::ios::binary | std::ios::trunc) << "audio of " << item;
           return LMAudioStoreUtility::copyFileFrom(download, store->storeFilePathForAudioName(item));
         };
       },
       [](const std::string&) {
         std::set<std::string> out;
         LMAudioStoreUS store;
         for (const char* item : {"first", "second", "third"}) {
           std::ifstream in(store.storeFilePathForAudioName(item), std::ios::binary);
           const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
           if (content == std::string("audio of ") + item) out.insert(item);
         }
         return out;
       }},
      {"payments", "payment_queue",
       [](const std::string& dir) -> std::function<bool(const std::string&)> {
         auto queue = std::make_shared<StoreSimulator>(dir + "/app_store/payment_queue.json", "com.lumio.test");
         return [queue](const std::string& item) {
           StoreProduct product;
           product.productIdentifier = item;
           queue->setProducts({product});
           // The queue logs a write it could not make; the call has no answer.
           LogCapture log;
           queue->addPayment(product);
           return !log.contains("could not write");
         };
       },
       [](const std::string& dir) {
         std::set<std::string> out;
         StoreSimulator queue(dir + "/app_store/payment_queue.json", "com.lumio.test");
         for (const PaymentTransaction& t : queue.transactions()) out.insert(t.productIdentifier);
         return out;
       }},
      {"flex", "/Lumio",
       [](const std::string& dir) -> std::function<bool(const std::string&)> {
         auto utility = LMFlexUtility::create();
         return [utility, dir](const std::string& item) {
           // Installs the bundle whose version is the item.
           const std::string archive = dir + "/bundle-" + item + ".zip";
           std::ofstream(archive, std::ios::binary | std::ios::trunc) << bundleArchive(item);
           return utility->applyArchiveFile(archive, false, item).result == LMFlexUpdateOutcome::Result::kInstalled;
         };
       },
       [](const std::string&) {
         // One bundle at a time: the one live at the next start, when whole.
         std::set<std::string> out;
         auto utility = LMFlexUtility::create();
         if (auto version = wholeLiveBundle(*utility)) out.insert(*version);
         return out;
       }},
      {"journal", "LMLoglumActions",
       [](const std::string& dir) -> std::function<bool(const std::string&)> {
         auto journal = std::make_shared<loglum::Journal>(dir + "/LMLoglumActions");
         journal->load();
         return [journal](const std::string& item) {
           loglum::StoredAction action;
           action.id = journal->nextActionId();
           action.record = Json{{"action", item}, {"data", Json::object()}};
           // A change the journal promises to keep: written, synced, and
           // surviving a compaction (which renames a rewritten file in).
           if (!journal->appendAdd(action)) return false;
           LogCapture log;
           journal->sync();
           return journal->compact() && !log.contains("cannot");
         };
       },
       [](const std::string& dir) {
         std::set<std::string> out;
         loglum::Journal journal(dir + "/LMLoglumActions");
         for (const loglum::StoredAction& a : journal.load().queued) out.insert(a.record.value("action", ""));
         return out;
       }},
  };
}

TEST(DiskFaultTest, EveryStoreReportsTheFaultAndKeepsWhatItHad) {
  const Fault faults[] = {Fault::kNoSpace, Fault::kShortWrite, Fault::kSyncFails, Fault::kRenameFails};
  std::string table = "\nstore      fault         reported  kept  recovered\n";
  for (const StoreUnderTest& store : stores()) {
    for (Fault fault : faults) {
      SCOPED_TRACE(std::string(store.name) + " / " + FaultyFileSystem::name(fault));
      TempDir dir;
      ScopedSettings settings(baseSettings(dir.path().string()));
      ScopedFaultyFileSystem fs;
      const std::string root = dir.path().string();
      auto put = store.open(root);
      ASSERT_TRUE(put("first"));

      fs->inject(fault, store.fileFragment);
      const bool reported = !put("second");
      const int injected = fs->injected();
      fs->inject(Fault::kNone);

      LogCapture log;
      const std::set<std::string> afterFault = store.readBack(root);
      const bool kept = afterFault.count("first") == 1 && !log.contains("corrupt") && !log.contains("torn");
      const bool recovered = put("third") && store.readBack(root).count("third") == 1;

      EXPECT_GT(injected, 0) << "the fault never reached the store's files";
      EXPECT_TRUE(reported) << "the failed change was reported as kept";
      EXPECT_TRUE(kept) << "the item stored before the fault did not read back";
      EXPECT_TRUE(recovered);
      char row[96];
      std::snprintf(row, sizeof row, "%-10s %-13s %-9s %-5s %s\n", store.name, FaultyFileSystem::name(fault),
                    reported ? "yes" : "NO", kept ? "yes" : "NO", recovered ? "yes" : "NO");
      table += row;
    }
  }
  std::printf("%s", table.c_str());
}

// The bundle installer against each fault at each step of an install of 1.1
// over a live 1.0, full or incremental: the fault is held back for the
// first k calls it would break and hits from the k+1st on, for every k the
// install offers. The install must fail; the live bundle, if any is live
// before the next start, is the whole 1.0; the next start finds the whole
// 1.0 live with no half-installed folder about; the next install after the
// disk recovers goes through.
class BundleDiskFaultTest : public ::testing::TestWithParam<std::tuple<bool, Fault>> {};

TEST_P(BundleDiskFaultTest, TheBundleInstallerKeepsItsBundleWholeAtEveryFaultyStep) {
  const auto [incremental, fault] = GetParam();
  std::string incremental10to11;
  {
    std::vector<std::string> list;
    for (const auto& [path, content] : bundleFiles("1.1")) list.push_back(path);
    const Files files = bundleFiles("1.1");
    incremental10to11 = sandbox::buildArchive({
        {"manifest.json", toJsonText(sandbox::bundleManifest("1.1", list))},
        {"checkin/index.html", files[1].second},
        {"react/js/main2.jsbundle", files[2].second},
        {"index.html", files[0].second},
    });
  }
  int steps = -1;
  bool allReported = true, allKept = true, allRecovered = true;
  for (int k = 0; k < (steps < 0 ? 1 : steps); ++k) {
    SCOPED_TRACE("step " + std::to_string(k + 1));
    TempDir dir;
    ScopedSettings settings(baseSettings(dir.path().string()));
    ScopedFaultyFileSystem fs;
    const std::string full10 = dir.file("full-1.0.zip"), full11 = dir.file("full-1.1.zip"),
                      incr11 = dir.file("incr-1.1.zip");
    std::ofstream(full10, std::ios::binary) << bundleArchive("1.0");
    std::ofstream(full11, std::ios::binary) << bundleArchive("1.1");
    std::ofstream(incr11, std::ios::binary) << incremental10to11;
    const std::string& update = incremental ? incr11 : full11;
    auto utility = LMFlexUtility::create();
    ASSERT_EQ(utility->applyArchiveFile(full10, false).result, LMFlexUpdateOutcome::Result::kInstalled);
    ASSERT_EQ(wholeLiveBundle(*utility), "1.0");
    if (steps < 0) {
      // A clean install first, to count the calls the fault can break.
      fs->inject(fault, "/Lumio", INT_MAX);
      ASSERT_EQ(utility->applyArchiveFile(update, incremental).result, LMFlexUpdateOutcome::Result::kInstalled);
      ASSERT_EQ(wholeLiveBundle(*utility), "1.1");
      steps = fs->opportunities();
      ASSERT_GT(steps, 0) << "the fault never reaches the installer's files";
      k = -1;
      continue;
    }

    fs->inject(fault, "/Lumio", k);
    const LMFlexUpdateOutcome outcome = utility->applyArchiveFile(update, incremental);
    EXPECT_GT(fs->injected(), 0);
    fs->inject(Fault::kNone);
    const bool reported = outcome.result == LMFlexUpdateOutcome::Result::kFailed;
    // Before the next start: the recorded version is still 1.0, and the live
    // folder, when there is one, is the whole 1.0 (a swap whose undo failed
    // too leaves none: the shipped bundle serves until the next start).
    bool kept = utility->localVersion() == "1.0" &&
                (!std::filesystem::exists(utility->localRoot()) || wholeLiveBundle(*utility) == "1.0");
    utility.reset();
    utility = LMFlexUtility::create();  // the next start
    kept = kept && wholeLiveBundle(*utility) == "1.0";
    for (const char* leftover : {"staging", "webview.previous", "install.pending"})
      kept = kept && !std::filesystem::exists(utility->libraryPath() + "/Lumio/" + leftover);
    const bool recovered =
        utility->applyArchiveFile(update, incremental).result == LMFlexUpdateOutcome::Result::kInstalled &&
        wholeLiveBundle(*utility) == "1.1";
    EXPECT_TRUE(reported) << outcome.reason;
    EXPECT_TRUE(kept);
    EXPECT_TRUE(recovered);
    allReported = allReported && reported;
    allKept = allKept && kept;
    allRecovered = allRecovered && recovered;
  }
  std::printf("\nbundle install  fault         steps  reported  kept  recovered\n%-15s %-13s %-6d %-9s %-5s %s\n",
              incremental ? "incremental" : "full", FaultyFileSystem::name(fault), steps, allReported ? "yes" : "NO",
              allKept ? "yes" : "NO", allRecovered ? "yes" : "NO");
}

INSTANTIATE_TEST_SUITE_P(DiskFault, BundleDiskFaultTest,
                         ::testing::Combine(::testing::Bool(), ::testing::Values(Fault::kNoSpace, Fault::kShortWrite,
                                                                                 Fault::kSyncFails,
                                                                                 Fault::kRenameFails)),
                         [](const auto& instance) {
                           std::string name = std::get<0>(instance.param) ? "Incremental" : "Full";
                           for (const char c : std::string(FaultyFileSystem::name(std::get<1>(instance.param))))
                             if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                           return name;
                         });

// A short write leaves half an entry at the end of the journal; later
// entries must not hide behind it.
TEST(DiskFaultTest, AJournalEntryWrittenAfterAShortWriteIsReadBack) {
  TempDir dir;
  ScopedSettings settings(baseSettings(dir.path().string()));
  ScopedFaultyFileSystem fs;
  const std::string path = dir.path().string() + "/LMLoglumActions";
  {
    loglum::Journal journal(path);
    journal.load();
    auto add = [&](const std::string& name) {
      loglum::StoredAction action;
      action.id = journal.nextActionId();
      action.record = Json{{"action", name}, {"data", Json::object()}};
      return journal.appendAdd(action);
    };
    ASSERT_TRUE(add("before"));
    fs->inject(Fault::kShortWrite, "LMLoglumActions");
    EXPECT_FALSE(add("torn"));
    fs->inject(Fault::kNone);
    ASSERT_TRUE(add("after"));
  }
  loglum::Journal reread(path);
  std::vector<std::string> names;
  for (const auto& a : reread.load().queued) names.push_back(a.record.value("action", ""));
  // The torn entry's record was kept in memory and written again whole.
  EXPECT_EQ(names, (std::vector<std::string>{"before", "torn", "after"}));
}

}  // namespace
}  // namespace lum::test
