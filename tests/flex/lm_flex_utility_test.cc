/*
 * Exercises the flex bundle updater through the FlexTest fixture. Each test scripts the service's
 * version-check answer and the archive downloads, runs a check with runCheck (or installs bytes
 * directly with applyBytes), then inspects the outcome, the live bundle tree, the recorded local
 * version and the leftovers under the library's Lumio folder. Archives are built in memory, either
 * as whole bundles from bundleEntries or as incremental ones with a manifest and a deleted.json
 * list. A faulty file system injects disk errors for the fault tests, and utility_.reset()
 * followed by reinstall() stands in for an app restart over the same data.
 */
#include "lum/flex/lm_flex_utility.h"

#include "flex_fixture.h"
#include "lum/platform/notification_center.h"
#include "support/faulty_file_system.h"

namespace lum::test {
namespace {

using Result = LMFlexUpdateOutcome::Result;
namespace fs = std::filesystem;

// index.html holds "discover 1.0" and is left out of incremental10to11, so the exact tree the
// incremental test expects relies on the 1.0 bundle already holding that page.
const Files kBundle11 = {{"index.html", "discover 1.0"},
                         {"checkin/index.html", "checkin 1.1"},
                         {"checkin/new.js", "new"},
                         {"react/js/main2.jsbundle", "bundle 1.1"}};

// 1.0 -> 1.1: the changed and new files, the new manifest, and the removals
// (one of which was never there).
std::string incremental10to11() {
  // The manifest names every path of the 1.1 bundle, including index.html, which the archive does
  // not carry; the update has to take that file from the live bundle.
  std::vector<std::string> list;
  for (const auto& [path, content] : kBundle11) list.push_back(path);
  // deleted.json also names a path no bundle ever had; the incremental test still ends in
  // kInstalled, so a removal of an absent file is not an error.
  return sandbox::buildArchive({
      {"manifest.json", toJsonText(sandbox::bundleManifest("1.1", list))},
      {"checkin/index.html", "checkin 1.1"},
      {"checkin/new.js", "new"},
      {"react/js/main2.jsbundle", "bundle 1.1"},
      {"deleted.json", R"(["checkin/old.js", "never/there.js"])"},
  });
}

TEST_F(FlexTest, VersionCheckAsksWithTheStoredVersionAndTheDebugSwitch) {
  struct Case {
    std::optional<std::string> stored;
    bool debug;
    std::string query;
  };
  const Case cases[] = {
      {std::nullopt, false, "latest&flex_v2"},
      {std::nullopt, true, "latest&debug&flex_v2"},
      {"1.0", false, "current_version=1.0&flex_v2"},
      {"2.0 beta", true, "current_version=2.0%20beta&debug&flex_v2"},
  };
  // An empty data object offers nothing newer, so every case ends kUpToDate after exactly one
  // request and no download.
  answerCheck(Json::object());
  for (const Case& c : cases) {
    LMUserInfoStore::setLocalFlexVersion(c.stored ? std::optional<PropertyValue>(*c.stored) : std::nullopt);
    LMUserInfoStore::updateLumioDefaults([&](LMUserInfoStore::Dictionary& d) {
      d.insert_or_assign("kDebugOn", PropertyValue(c.debug));
      return true;
    });
    // Counting requests before and after pins exactly one request on each check, so the last
    // recorded request is this case's.
    const size_t before = service_.requestCount();
    EXPECT_EQ(runCheck().result, Result::kUpToDate);
    ASSERT_EQ(service_.requestCount(), before + 1);
    const RecordedRequest request = service_.requests().back();
    EXPECT_EQ(request.path, "/api/v1/flex/");
    EXPECT_EQ(request.query, c.query);
  }
}

TEST_F(FlexTest, FailedVersionCheckForgetsTheStoredVersionAndKeepsTheBundle) {
  install10();
  const auto before = treeOf(live());
  // A 500 from the check makes the result kFailed and clears the stored version, yet the live
  // files stay unchanged and still pass the integrity check.
  service_.on("GET", "/api/v1/flex/", ScriptedResponse{500, {}, "{}"});
  EXPECT_EQ(runCheck().result, Result::kFailed);
  EXPECT_EQ(utility_->localVersion(), std::nullopt);
  EXPECT_EQ(treeOf(live()), before);
  EXPECT_TRUE(utility_->checkIntegrity());
}

TEST_F(FlexTest, FullUpdateInstallsTheBundleAndRecordsItsVersion) {
  // The finish notification can arrive after runCheck returns, which is why the test polls with
  // waitFor before reading the collected userInfo.
  std::vector<Json> notified;
  ScopedObserver observer(NotificationCenter::defaultCenter(), LMFlexUpdateDidFinishNotification,
                          [&](const Notification& n) { notified.push_back(n.userInfo); });
  answerCheck({{"latest_version", "1.1"}, {"full_url", "https://www.lumio.test/flex/full-1.1.zip"}});
  serve("/flex/full-1.1.zip", sandbox::buildArchive(sandbox::bundleEntries("1.1", kBundle11)));

  const LMFlexUpdateOutcome outcome = runCheck();
  EXPECT_EQ(outcome.result, Result::kInstalled) << outcome.reason;
  EXPECT_FALSE(outcome.incremental);
  EXPECT_EQ(utility_->localVersion(), "1.1");
  auto tree = treeOf(live());
  // Entries are compared one by one because the live tree also holds manifest.json, which
  // kBundle11 lacks.
  for (const auto& [path, content] : kBundle11) EXPECT_EQ(tree[path], content) << path;
  EXPECT_TRUE(utility_->checkIntegrity());
  // The downloaded file and the swap's leftovers are gone.
  EXPECT_TRUE(fs::is_empty(dir_.path() / "downloads"));
  // staging, webview.previous and install.pending are the swap's working names; none remains after
  // a completed install.
  for (const char* leftover : {"staging", "webview.previous", "install.pending"})
    EXPECT_FALSE(fs::exists(fs::path(utility_->libraryPath()) / "Lumio" / leftover)) << leftover;
  ASSERT_TRUE(waitFor([&] { return !notified.empty(); }));
  EXPECT_EQ(notified[0]["result"], "installed");
  EXPECT_EQ(notified[0]["version"], "1.1");
}

// A disk that fails while an update saves its download or installs it: the
// update's completion reports the failure, the live bundle stays, nothing
// is left in the download folder, and the update goes through once the
// disk recovers.
TEST_F(FlexTest, AnUpdateMeetingADiskFaultReportsItAndKeepsTheBundle) {
  install10();
  const auto before = treeOf(live());
  answerCheck({{"latest_version", "1.1"}, {"full_url", "https://www.lumio.test/flex/full-1.1.zip"}});
  serve("/flex/full-1.1.zip", sandbox::buildArchive(sandbox::bundleEntries("1.1", kBundle11)));
  // Faults are filtered by path: no space and short writes hit the download folder, a failing sync
  // hits paths under /Lumio, so both saving and installing are covered.
  ScopedFaultyFileSystem files;
  const std::string downloads = (dir_.path() / "downloads").string();
  const std::pair<FaultyFileSystem::Fault, std::string> faults[] = {
      {FaultyFileSystem::Fault::kNoSpace, downloads},
      {FaultyFileSystem::Fault::kShortWrite, downloads},
      {FaultyFileSystem::Fault::kSyncFails, "/Lumio"},
  };
  for (const auto& [fault, where] : faults) {
    SCOPED_TRACE(FaultyFileSystem::name(fault));
    // The fault is on only for the check and switched off right after, so the checks that follow
    // and the next case run on a working disk; injected() confirms the fault was actually reached.
    files->inject(fault, where);
    const LMFlexUpdateOutcome outcome = runCheck();
    EXPECT_GT(files->injected(), 0);
    files->inject(FaultyFileSystem::Fault::kNone);
    EXPECT_EQ(outcome.result, Result::kFailed);
    EXPECT_EQ(utility_->localVersion(), "1.0");
    EXPECT_EQ(treeOf(live()), before);
    EXPECT_TRUE(fs::is_empty(downloads));
  }
  // With the fault off, the same served archive now installs.
  EXPECT_EQ(runCheck().result, Result::kInstalled);
  EXPECT_EQ(utility_->localVersion(), "1.1");
}

// A bundle swapped in whose version could not be recorded keeps its install
// record until a start manages to record it.
TEST_F(FlexTest, AnUnrecordedVersionIsRecordedByALaterStart) {
  install10();
  ScopedFaultyFileSystem files;
  // No space on the defaults file lets the bundle files be written but makes recording the new
  // version fail.
  files->inject(FaultyFileSystem::Fault::kNoSpace, "standard.defaults");
  const LMFlexUpdateOutcome outcome = applyBytes(sandbox::buildArchive(sandbox::bundleEntries("1.1", kBundle11)), false);
  // The bundle is swapped in, so the result is kInstalled even though the version is unrecorded;
  // install.pending keeps the record of it.
  EXPECT_EQ(outcome.result, Result::kInstalled) << outcome.reason;
  const fs::path pending = fs::path(utility_->libraryPath()) / "Lumio" / "install.pending";
  EXPECT_TRUE(fs::exists(pending));
  // A start on the same full disk cannot record it either: the record stays.
  utility_.reset();
  reinstall();
  EXPECT_TRUE(fs::exists(pending));
  // Once the disk recovers, the next restart records 1.1 and removes install.pending; the live
  // files were already 1.1.
  files->inject(FaultyFileSystem::Fault::kNone);
  utility_.reset();
  reinstall();
  EXPECT_FALSE(fs::exists(pending));
  EXPECT_EQ(utility_->localVersion(), "1.1");
  EXPECT_EQ(readText(live() / "checkin" / "index.html"), "checkin 1.1");
}

// Both archive addresses are offered; the incremental one is taken and the full one is never
// requested.
TEST_F(FlexTest, IncrementalUpdateReplacesAddsAndDeletesFiles) {
  install10();
  answerCheck({{"latest_version", "1.1"},
               {"incr_url", "https://www.lumio.test/flex/incr.zip"},
               {"full_url", "https://www.lumio.test/flex/full.zip"}});
  serve("/flex/incr.zip", incremental10to11());

  const LMFlexUpdateOutcome outcome = runCheck();
  EXPECT_EQ(outcome.result, Result::kInstalled) << outcome.reason;
  EXPECT_TRUE(outcome.incremental);
  auto tree = treeOf(live());
  std::map<std::string, std::string> expected(kBundle11.begin(), kBundle11.end());
  // manifest.json is removed from the tree because kBundle11 does not list it.
  tree.erase("manifest.json");
  EXPECT_EQ(tree, expected);
  EXPECT_EQ(utility_->localVersion(), "1.1");
  // The first request is the version check, carrying the 1.0 that install10 recorded.
  EXPECT_EQ(service_.requests()[0].queryParam("current_version"), "1.0");
  EXPECT_EQ(requestsTo("/flex/full.zip"), 0u);
}

TEST_F(FlexTest, IncrementalRequestFailureFallsBackToTheFullArchive) {
  install10();
  answerCheck({{"latest_version", "1.1"},
               {"incr_url", "https://www.lumio.test/flex/incr.zip"},
               {"full_url", "https://www.lumio.test/flex/full.zip"}});
  // A 404 on the incremental archive makes the update fetch the full one, and outcome.incremental
  // reports that the full archive was installed.
  service_.on("GET", "/flex/incr.zip", ScriptedResponse{404, {}, "gone"});
  serve("/flex/full.zip", sandbox::buildArchive(sandbox::bundleEntries("1.1", kBundle11)));

  const LMFlexUpdateOutcome outcome = runCheck();
  EXPECT_EQ(outcome.result, Result::kInstalled) << outcome.reason;
  EXPECT_FALSE(outcome.incremental);
  EXPECT_EQ(requestsTo("/flex/full.zip"), 1u);
  EXPECT_EQ(treeOf(live())["checkin/index.html"], "checkin 1.1");
  // The full archive replaces the whole tree and does not carry checkin/old.js, so that file is
  // gone afterwards.
  EXPECT_FALSE(fs::exists(live() / "checkin/old.js"));
  EXPECT_EQ(utility_->localVersion(), "1.1");
}

// An archive that unpacks but cannot be applied (its manifest lists a file
// that neither it nor the bundle has, or it is not an archive at all) leaves
// the live bundle and the recorded version alone, and the full archive is
// not tried.
TEST_F(FlexTest, IncrementalApplyFailureKeepsTheOldBundleWithoutFallingBack) {
  install10();
  const auto before = treeOf(live());
  // The manifest names checkin/missing.js, which neither the archive nor the bundle has, and
  // deleted.json removes index.html, which the manifest still lists.
  const std::string broken = sandbox::buildArchive({
      {"manifest.json", toJsonText(sandbox::bundleManifest("1.1", {"index.html", "checkin/missing.js"}))},
      {"deleted.json", R"(["index.html"])"},
  });
  // Both bodies fail as incremental updates without trying the full archive, and the staging
  // folder is removed each time.
  for (const std::string& body : {broken, std::string("not an archive")}) {
    answerCheck({{"latest_version", "1.1"},
                 {"incr_url", "https://www.lumio.test/flex/incr.zip"},
                 {"full_url", "https://www.lumio.test/flex/full.zip"}});
    serve("/flex/incr.zip", body);
    const LMFlexUpdateOutcome outcome = runCheck();
    EXPECT_EQ(outcome.result, Result::kFailed);
    EXPECT_TRUE(outcome.incremental);
    EXPECT_EQ(treeOf(live()), before);
    EXPECT_EQ(utility_->localVersion(), "1.0");
    EXPECT_EQ(requestsTo("/flex/full.zip"), 0u);
    EXPECT_FALSE(fs::exists(fs::path(utility_->libraryPath()) / "Lumio/staging"));
  }
}

TEST_F(FlexTest, FullArchiveFailingItsManifestIsNotInstalled) {
  install10();
  const auto before = treeOf(live());
  answerCheck({{"latest_version", "1.1"}, {"full_url", "https://www.lumio.test/flex/full.zip"}});
  // The manifest lists a page the archive lacks.
  serve("/flex/full.zip",
        sandbox::buildArchive({{"manifest.json", toJsonText(sandbox::bundleManifest("1.1", {"index.html"}))}}));
  EXPECT_EQ(runCheck().result, Result::kFailed);
  EXPECT_EQ(treeOf(live()), before);
  EXPECT_EQ(utility_->localVersion(), "1.0");
}

TEST_F(FlexTest, ArchiveAddressesMustBeHttpsOnTheServiceHosts) {
  // Refused: plain http, hosts not on the archive host list, the file scheme, and a string that is
  // no URL; the last test shows the partner host passes once the settings list it.
  const char* refused[] = {"http://www.lumio.test/flex/a.zip", "https://evil.test/flex/a.zip",
                           "https://open.partner.test/flex/a.zip", "file:///etc/passwd", "not a url"};
  serve("/flex/a.zip", sandbox::buildArchive(sandbox::bundleEntries("1.1", kBundle11)));
  for (const char* url : refused) {
    answerCheck({{"latest_version", "1.1"}, {"full_url", url}});
    const LMFlexUpdateOutcome outcome = runCheck();
    EXPECT_EQ(outcome.result, Result::kFailed) << url;
    // Refusal happens before any download request is sent.
    EXPECT_EQ(requestsTo("/flex/a.zip"), 0u) << url;
  }
  // Nothing was ever installed, so the live folder does not exist.
  EXPECT_FALSE(fs::exists(live()));
  EXPECT_EQ(utility_->localVersion(), std::nullopt);
}

TEST_F(FlexTest, ArchiveHostOutsideTheCookieDomainGetsNoServiceCookies) {
  // A second archive host is allowed, and reinstall() rebuilds the utility so it reads the new
  // settings.
  root_["flex"]["archiveHosts"] = {"www.lumio.test", "open.partner.test"};
  reinstall();
  ScriptedResponse check{200, {}, toJsonText(Json{{"status_code", 0}, {"msg", ""}, {"data", {
      {"latest_version", "1.1"},
      {"incr_url", "https://www.lumio.test/flex/incr.zip"},
      {"full_url", "https://open.partner.test/flex/full.zip"}}}})};
  check.headers.add("Set-Cookie", "csrftoken=csrf-secret; Domain=lumio.test; Path=/; Secure");
  check.headers.add("Set-Cookie", "auth_token=session-secret; Domain=lumio.test; Path=/; Secure; HttpOnly");
  service_.on("GET", "/api/v1/flex/", check);
  // The incremental 404 forces the full download as well, so one request reaches each host and
  // both can be inspected.
  service_.on("GET", "/flex/incr.zip", ScriptedResponse{404, {}, "gone"});
  serve("/flex/full.zip", sandbox::buildArchive(sandbox::bundleEntries("1.1", kBundle11)));

  EXPECT_EQ(runCheck().result, Result::kInstalled);
  std::optional<RecordedRequest> incr, full;
  for (const auto& r : service_.requests()) {
    if (r.path == "/flex/incr.zip") incr = r;
    if (r.path == "/flex/full.zip") full = r;
  }
  ASSERT_TRUE(incr && full);
  // The service's own host hears its cookies; the outside host hears none.
  EXPECT_NE(incr->header("Cookie").find("auth_token=session-secret"), std::string::npos);
  // The partner host is outside the cookies' domain, so its request carries neither the cookies
  // nor the CSRF header derived from them.
  EXPECT_EQ(full->header("Cookie"), "");
  EXPECT_EQ(full->header("X-CSRFToken"), "");
}

TEST_F(FlexTest, OlderVersionThanInstalledIsNotFetched) {
  // Versions compare by numeric parts: 1.10 has 10 against 9, so 1.9 is older even though "1.9"
  // sorts after "1.10" as text.
  LMUserInfoStore::setLocalFlexVersion(PropertyValue("1.10"));
  answerCheck({{"latest_version", "1.9"}, {"full_url", "https://www.lumio.test/flex/full.zip"}});
  serve("/flex/full.zip", sandbox::buildArchive(sandbox::bundleEntries("1.9", kBundle11)));
  EXPECT_EQ(runCheck().result, Result::kUpToDate);
  EXPECT_EQ(requestsTo("/flex/full.zip"), 0u);
  EXPECT_EQ(utility_->localVersion(), "1.10");
}

TEST_F(FlexTest, OneUpdateAtATime) {
  ScriptedResponse slow{200, {}, toJsonText(Json{{"status_code", 0}, {"msg", ""}, {"data", Json::object()}})};
  // The 300 ms delay keeps the first check running when the second call arrives, so the second
  // call finishes first with kBusy and the first later with kUpToDate, after one request.
  slow.delay = std::chrono::milliseconds(300);
  service_.on("GET", "/api/v1/flex/", slow);
  std::vector<Result> results;
  utility_->checkUpdate([&](const LMFlexUpdateOutcome& o) { results.push_back(o.result); });
  utility_->checkUpdate([&](const LMFlexUpdateOutcome& o) { results.push_back(o.result); });
  ASSERT_TRUE(waitFor([&] { return results.size() == 2; }));
  EXPECT_EQ(results[0], Result::kBusy);
  EXPECT_EQ(results[1], Result::kUpToDate);
  EXPECT_EQ(requestsTo("/api/v1/flex/"), 1u);
}

TEST_F(FlexTest, NumericVersionFromTheServiceIsRecordedUnchanged) {
  // A numeric latest_version is stored as an integer value, while localVersion renders it as the
  // text "12".
  answerCheck({{"latest_version", 12}, {"full_url", "https://www.lumio.test/flex/full.zip"}});
  serve("/flex/full.zip", sandbox::buildArchive(sandbox::bundleEntries("12", kBundle11)));
  EXPECT_EQ(runCheck().result, Result::kInstalled);
  auto stored = LMUserInfoStore::localFlexVersion();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->integer(), 12);
  EXPECT_EQ(utility_->localVersion(), "12");
}

}  // namespace
}  // namespace lum::test
