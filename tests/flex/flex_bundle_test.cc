/*
 * Checks the offline bundle code through the fixture. Archives are built in memory and unpacked
 * into the utility's temp root, folders on disk are checked against their manifest, and
 * incremental updates copy from a source folder into a destination. The static helpers for
 * versions and bundle paths are called directly. Most tests loop over a table of cases under
 * SCOPED_TRACE, so a failure names its case, and they reset the folders between cases so no case
 * sees another's leftovers. An escape is caught by comparing the tree outside the bundle folders,
 * or a victim file's content, before and after each call.
 */
#include <sys/stat.h>
#include <unistd.h>

#include "flex/flex_bundle.h"
#include "flex_fixture.h"

namespace lum::test {
namespace {

namespace fs = std::filesystem;
using Kind = ArchiveEntry::Kind;
using sandbox::ArchiveFormat;

// Everything under the test folder except the library's own data, so that
// a write anywhere outside the bundle folders shows up.
std::map<std::string, std::string> outsideTree(const fs::path& root) {
  std::map<std::string, std::string> tree;
  for (auto& [path, content] : treeOf(root))
    if (path.rfind("Lumio/", 0) != 0 && path.rfind("defaults/", 0) != 0) tree[path] = content;
  return tree;
}

TEST_F(FlexTest, HostileArchivesAreRefusedWithNothingWrittenOutside) {
  // The absolute-path case targets a file inside the test folder, so an escape would change
  // outsideTree rather than the real system.
  const std::string outside = (dir_.path() / "outside" / "escaped.txt").string();
  struct Case {
    const char* name;
    std::vector<ArchiveEntry> entries;
    ArchiveFormat format;
  };
  // Each case is one whole archive that must be refused. The link, device and fifo cases also must
  // not leave such an entry behind in the temp root.
  const std::vector<Case> cases = {
      {"dot-dot", {{"../outside/escaped.txt", "x"}}, ArchiveFormat::kZip},
      {"dot-dot inside", {{"a/../../outside/escaped.txt", "x"}}, ArchiveFormat::kTar},
      {"absolute", {{outside, "x"}}, ArchiveFormat::kTar},
      {"symlink then file through it",
       {{"link", (dir_.path() / "outside").string(), Kind::kSymlink}, {"link/escaped.txt", "x"}},
       ArchiveFormat::kZip},
      {"dangling symlink", {{"index.html", "/etc/passwd", Kind::kSymlink}}, ArchiveFormat::kTar},
      {"hard link", {{"index.html", "/etc/passwd", Kind::kHardlink}}, ArchiveFormat::kTar},
      {"device", {{"null", "", Kind::kCharDevice}}, ArchiveFormat::kTar},
      {"fifo", {{"pipe", "", Kind::kFifo}}, ArchiveFormat::kTar},
      {"empty name", {{"", "x"}}, ArchiveFormat::kTar},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // ASSERT here stops the loop if the writer could not build the archive, since an empty archive
    // would be refused for the wrong reason.
    const std::string bytes = sandbox::buildArchive(c.entries, c.format);
    ASSERT_FALSE(bytes.empty());
    // The snapshot is retaken for every case, so a write by an earlier case cannot hide a later
    // one.
    const auto before = outsideTree(dir_.path());
    // Clearing the temp root first means the checks below see only what this case unpacked.
    utility_->cleanTempRoot();
    EXPECT_FALSE(utility_->saveAndUnzipData(bytes, "https://www.lumio.test/a.zip", utility_->tempRoot()));
    EXPECT_EQ(outsideTree(dir_.path()), before);
    // treeOf marks symlinks with a leading "->", so this fails for any link left in the temp root.
    for (const auto& [path, content] : treeOf(utility_->tempRoot())) EXPECT_EQ(content.rfind("->", 0), std::string::npos) << path;
    // treeOf reports anything that is not a file, folder or link as "<special>".
    for (const auto& [path, content] : treeOf(utility_->tempRoot())) EXPECT_NE(content, "<special>") << path;
  }
  // After every refusal, the download folder must still hold nothing.
  EXPECT_TRUE(fs::is_empty(dir_.path() / "downloads"));
}

TEST_F(FlexTest, UnpackingOnlyGoesToTheTempRootAndHonoursItsLimits) {
  const std::string bytes = sandbox::buildArchive(sandbox::bundleEntries("1.0", kBundle10));
  // A destination other than the temp root is refused even for a valid bundle, and nothing lands
  // there.
  EXPECT_FALSE(utility_->saveAndUnzipData(bytes, "https://www.lumio.test/a.zip", (dir_.path() / "outside").string()));
  EXPECT_TRUE(fs::is_empty(dir_.path() / "outside"));
  EXPECT_FALSE(utility_->saveAndUnzipData("", "https://www.lumio.test/a.zip", utility_->tempRoot()));
  // A URL with a space and a '?' in its last part still unpacks.
  EXPECT_TRUE(utility_->saveAndUnzipData(bytes, "https://www.lumio.test/a b?.zip", utility_->tempRoot()));
  // The 1.0 bundle unpacked at the temp root passes the manifest check.
  EXPECT_TRUE(utility_->checkIntegrityWithRoot(utility_->tempRoot()));

  root_["flex"]["maxUnpackedBytes"] = 1000;
  root_["flex"]["maxEntries"] = 3;
  // reinstall rebuilds the settings from root_ and refetches the utility, so the new limits apply
  // to the calls below.
  reinstall();
  // 2000 bytes unpacked exceed the 1000-byte limit. The next archive's four entries exceed the
  // limit of three.
  const std::string big = sandbox::buildArchive({{"big.bin", std::string(2000, 'z')}});
  const std::string many = sandbox::buildArchive({{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}});
  for (const std::string& archive : {big, many}) {
    utility_->cleanTempRoot();
    EXPECT_FALSE(utility_->saveAndUnzipData(archive, "https://www.lumio.test/a.zip", utility_->tempRoot()));
  }
}

TEST_F(FlexTest, IntegrityFollowsTheManifest) {
  const fs::path root = dir_.path() / "bundle";
  writeText(dir_.path() / "outside" / "secret.txt", "outside");
  struct Case {
    const char* name;
    std::optional<std::string> manifest;  // nothing: no manifest file
    bool expected;
  };
  // The cases show that a missing listed path is tolerated only when its first component starts
  // with a dot. "checkin/.hidden" still fails. current_version may be a string or a number, or
  // absent. file_list must be an array of strings.
  const Case cases[] = {
      {"every file there", R"({"current_version": "1", "file_list": ["index.html", "checkin/index.html"]})", true},
      {"missing dot-file tolerated", R"({"file_list": ["index.html", ".DS_Store", ".cache/x"]})", true},
      {"missing page", R"({"file_list": ["index.html", "missing.html"]})", false},
      {"missing file in a dot-named folder's sibling", R"({"file_list": ["checkin/.hidden"]})", false},
      {"numeric version", R"({"current_version": 3, "file_list": []})", true},
      {"file_list not an array", R"({"file_list": "index.html"})", false},
      {"file_list holds a number", R"({"file_list": ["index.html", 7]})", false},
      {"no file_list", R"({"current_version": "1"})", false},
      {"version of the wrong kind", R"({"current_version": [1], "file_list": []})", false},
      {"not an object", R"(["index.html"])", false},
      {"not JSON", "{file_list", false},
      {"empty", "", false},
      {"no manifest", std::nullopt, false},
      {"path leaving the root", R"({"file_list": ["index.html", "../outside/secret.txt"]})", false},
      {"absolute path", R"({"file_list": ["/etc/passwd"]})", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh bundle folder holding exactly index.html and
    // checkin/index.html, plus the case's manifest if it has one.
    fs::remove_all(root);
    writeText(root / "index.html", "i");
    writeText(root / "checkin" / "index.html", "c");
    if (c.manifest) writeText(root / "manifest.json", *c.manifest);
    EXPECT_EQ(utility_->checkIntegrityWithRoot(root.string()), c.expected);
  }
  // A root that does not exist fails, and so does a root that is a regular file.
  EXPECT_FALSE(utility_->checkIntegrityWithRoot((dir_.path() / "nowhere").string()));
  EXPECT_FALSE(utility_->checkIntegrityWithRoot((root / "index.html").string()));
}

TEST_F(FlexTest, IntegrityDoesNotLookThroughALinkedFolder) {
  const fs::path root = dir_.path() / "bundle";
  writeText(dir_.path() / "outside" / "page.html", "outside");
  writeText(root / "manifest.json", R"({"file_list": ["pages/page.html"]})");
  // The listed file really exists through the link, so only a refusal to follow the linked folder
  // makes the check fail.
  fs::create_directory_symlink(dir_.path() / "outside", root / "pages");
  EXPECT_FALSE(utility_->checkIntegrityWithRoot(root.string()));
}

TEST_F(FlexTest, IncrementalUpdateStaysInsideBothFolders) {
  const fs::path src = dir_.path() / "src";
  const fs::path dst = dir_.path() / "dst";
  const fs::path victim = dir_.path() / "outside" / "victim.txt";
  // Each case gets a fresh victim, a destination holding index.html and a manifest listing it, and
  // an empty source.
  auto reset = [&] {
    fs::remove_all(src);
    fs::remove_all(dst);
    writeText(victim, "keep me");
    writeText(dst / "index.html", "old");
    writeText(dst / "manifest.json", R"({"file_list": ["index.html"]})");
    fs::create_directories(src);
  };
  struct Case {
    const char* name;
    std::string deleted;
    std::string manifest;
    bool linkDst;  // dst/linked -> outside
    bool expected;
  };
  // Only the cases that stay inside both folders succeed. A missing path to delete and a deletion
  // list that is not an array are both accepted.
  const Case cases[] = {
      {"deleting a missing path is fine", R"(["never/there.js"])", "", false, true},
      {"deletion leaving the folder", R"(["../outside/victim.txt"])", "", false, false},
      {"deletion through a linked folder", R"(["linked/victim.txt"])", "", true, false},
      {"deletion list of another shape is ignored", R"({"a": 1})", "", false, true},
      {"manifest listing a path outside", "",
       R"({"file_list": ["../outside/victim.txt"]})", false, false},
      {"copy through a linked folder", "", R"({"file_list": ["linked/victim.txt"]})", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    // dst/linked points at the folder holding the victim, so any step that follows it would touch
    // the victim.
    if (c.linkDst) fs::create_directory_symlink(dir_.path() / "outside", dst / "linked");
    if (!c.deleted.empty()) writeText(src / "deleted.json", c.deleted);
    if (!c.manifest.empty()) {
      writeText(src / "manifest.json", c.manifest);
      // The source holds a file at the linked path, so the copy case really has something to copy
      // through the link.
      writeText(src / "linked" / "victim.txt", "replaced");
    }
    EXPECT_EQ(utility_->doIncrementalUpdateFrom(src.string(), dst.string()), c.expected);
    // The victim must be untouched in every case, including the ones that return true.
    EXPECT_EQ(readText(victim), "keep me");
  }
}

TEST_F(FlexTest, IncrementalUpdateCopiesListedFilesAndMakesFolders) {
  const fs::path src = dir_.path() / "src";
  const fs::path dst = dir_.path() / "dst";
  writeText(dst / "index.html", "old");
  // deep is a regular file where the update needs a folder, yet deep/a/b.js is expected to be
  // created.
  writeText(dst / "deep", "a file where a folder must go");
  writeText(dst / "gone.js", "x");
  writeText(src / "manifest.json", R"({"current_version": "2", "file_list": ["index.html", "deep/a/b.js", "kept.js"]})");
  writeText(src / "index.html", "new");
  writeText(src / "deep" / "a" / "b.js", "b");
  writeText(src / "deleted.json", R"(["gone.js"])");
  EXPECT_TRUE(utility_->doIncrementalUpdateFrom(src.string(), dst.string()));
  auto tree = treeOf(dst);
  EXPECT_EQ(tree["index.html"], "new");
  EXPECT_EQ(tree["deep/a/b.js"], "b");
  // Files named in deleted.json are removed from the destination.
  EXPECT_EQ(tree.count("gone.js"), 0u);
  EXPECT_EQ(tree.count("kept.js"), 0u);  // listed but not part of this update: skipped
  // The source manifest ends up in the destination unchanged.
  EXPECT_EQ(tree["manifest.json"], readText(src / "manifest.json"));
}

// The incremental update works on a linked copy of the live bundle: a file
// it replaces must be a new file, never the live one written over.
TEST_F(FlexTest, IncrementalUpdateNeverWritesIntoTheLiveFiles) {
  install10();
  const fs::path liveIndex = live() / "checkin" / "index.html";
  struct stat before {};
  ASSERT_EQ(::stat(liveIndex.c_str(), &before), 0);
  // This is the live file's content as install10 left it, read before the update runs.
  const std::string held = readText(liveIndex);
  // The archive holds one changed page, a 1.1 manifest and a deletion list, one of whose entries
  // names the whole react folder.
  auto outcome = applyBytes(sandbox::buildArchive({
      {"manifest.json", toJsonText(sandbox::bundleManifest("1.1", {"index.html", "checkin/index.html"}))},
      {"checkin/index.html", "checkin 1.1"},
      {"deleted.json", R"(["checkin/old.js", "react"])"},
  }));
  ASSERT_EQ(outcome.result, LMFlexUpdateOutcome::Result::kInstalled) << outcome.reason;
  // applyBytes passed no incremental flag, so the outcome reports the incremental path on its own.
  EXPECT_TRUE(outcome.incremental);
  EXPECT_EQ(readText(live() / "checkin" / "index.html"), "checkin 1.1");
  EXPECT_EQ(held, "checkin 1.0");
  // A deletion entry naming a folder removes the folder.
  EXPECT_FALSE(fs::exists(live() / "react"));
  EXPECT_EQ(utility_->localVersion(), "1.1");
}

TEST(FlexBundle, VersionsCompareNumericallyByDottedParts) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  };
  // The cases show numeric comparison per dotted part, where 1.10 beats 1.9. Missing parts equal
  // zero, and leading zeros are ignored. A letter suffix ranks above none and letters compare
  // among themselves. Empty equals "0". Parts longer than 64 bits still compare.
  const Case cases[] = {
      {"1.10", "1.9", 1}, {"1.9", "1.10", -1}, {"1.0", "1", 0},     {"2", "10", -1},
      {"1.2.3", "1.2", 1}, {"01.2", "1.02", 0}, {"1.0a", "1.0", 1}, {"1.0a", "1.0b", -1},
      {"", "0", 0},        {"99999999999999999999.1", "99999999999999999999.0", 1},
  };
  for (const Case& c : cases) {
    const int r = LMFlexUtility::compareVersions(c.a, c.b);
    // Only the sign of the result is checked, so any positive or negative magnitude passes.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
  }
}

TEST(FlexBundle, BundlePathsAreNormalised) {
  // Empty and "." components are dropped. A ".." component is refused wherever it appears, even
  // where it would stay inside, as with "a/..". "..b" is an ordinary name. Absolute paths refuse,
  // and so do paths that normalise to nothing.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"a//b/./c", "a/b/c"}, {"./index.html", "index.html"}, {".hidden", ".hidden"}, {"a/..b", "a/..b"},
      {"../x", std::nullopt}, {"a/../../x", std::nullopt},   {"a/..", std::nullopt}, {"/etc/passwd", std::nullopt},
      {"", std::nullopt},     {".", std::nullopt},            {"./", std::nullopt},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(flex::normaliseBundlePath(in), out) << in;
  // The explicit length of 3 keeps the embedded NUL, which a plain literal would cut off.
  EXPECT_EQ(flex::normaliseBundlePath(std::string("a\0b", 3)), std::nullopt);
}

TEST_F(FlexTest, ReactBundleIsTheInstalledOneOnlyWhenNewerThanTheShipped) {
  const fs::path shipped = utility_->shippedLocalRoot();
  writeText(shipped / "react/js/main2.jsbundle", "shipped");
  writeText(live() / "react/js/main2.jsbundle", "installed");
  struct Case {
    const char* shippedVersion;
    std::optional<std::string> localVersion;
    bool usingShippedSwitch;
    bool installed;
  };
  // The installed bundle wins only when the local version is strictly newer under numeric
  // comparison, as with 1.10 over 1.9, and the debug switch is off. An equal or older local
  // version falls back to the shipped one, and so does having none.
  const Case cases[] = {
      {"1.0", "1.1", false, true},       {"1.9", "1.10", false, true},   {"1.2", "1.1", false, false},
      {"1.1", "1.1", false, false},      {"1.0", "1.1", true, false},    {"1.0", std::nullopt, false, false},
  };
  for (const Case& c : cases) {
    // shippedVersion is taken from the shipped manifest, so the manifest is rewritten for each
    // case.
    writeText(shipped / "manifest.json", toJsonText(sandbox::bundleManifest(c.shippedVersion, {})));
    LMUserInfoStore::setLocalFlexVersion(c.localVersion ? std::optional<PropertyValue>(*c.localVersion)
                                                        : std::nullopt);
    // The switch is stored in the defaults, and true forces the shipped bundle.
    LMUserInfoStore::updateLumioDefaults([&](LMUserInfoStore::Dictionary& d) {
      d.insert_or_assign("kNameDebugUsingLocalFLEX", PropertyValue(c.usingShippedSwitch));
      return true;
    });
    EXPECT_EQ(utility_->shippedVersion(), c.shippedVersion);
    EXPECT_EQ(utility_->reactJSBundle(), ((c.installed ? live() : shipped) / "react/js/main2.jsbundle").string())
        << c.shippedVersion << " vs " << c.localVersion.value_or("none");
  }
  fs::remove(live() / "react/js/main2.jsbundle");
  // With the installed file gone, the shipped path is returned.
  EXPECT_EQ(utility_->reactJSBundle(), (shipped / "react/js/main2.jsbundle").string());
  fs::remove(shipped / "manifest.json");
  // Without a shipped manifest, the shipped version is the empty string.
  EXPECT_EQ(utility_->shippedVersion(), "");
}

}  // namespace
}  // namespace lum::test
