// A process killed at any point of an install leaves a working bundle: lumctl
// installs an archive and kills itself (SIGKILL) at one step of the install;
// the next start of the library (here: this process over the same data
// directory) finds a bundle that passes its manifest check, whose files all
// belong to one version, and whose recorded version is that version.
#include <sys/wait.h>

#include <cstdio>

#include "flex_fixture.h"
#include "lum/platform/sealed_file.h"

namespace lum::test {
namespace {

namespace fs = std::filesystem;
using Result = LMFlexUpdateOutcome::Result;

#ifdef LUMCTL_PATH

const Files kBundle11 = {{"index.html", "discover 1.1"},
                         {"checkin/index.html", "checkin 1.1"},
                         {"checkin/new.js", "new"},
                         {"react/js/main2.jsbundle", "bundle 1.1"}};

// Runs `lumctl flex apply` with the install stopped by SIGKILL at `stopAt`
// (none: runs to the end). Returns the raw wait status.
int runApply(const std::string& settings, const std::string& archive, const std::string& stopAt) {
  std::string command = "env -u LUM_SETTINGS";
  if (!stopAt.empty()) command += " LUMCTL_FLEX_STOP_AT=" + stopAt;
  command += " " + std::string(LUMCTL_PATH) + " --settings " + settings + " flex apply " + archive +
             " >/dev/null 2>&1";
  return std::system(command.c_str());
}

class FlexKillTest : public FlexTest {
 protected:
  FlexKillTest() {
    settingsFile_ = dir_.file("settings.json");
    EXPECT_TRUE(writeFileAtomically(settingsFile_, toJsonText(root_), 0600));
    full10_ = dir_.file("full-1.0.zip");
    full11_ = dir_.file("full-1.1.zip");
    incr11_ = dir_.file("incr-1.1.zip");
    writeText(full10_, sandbox::buildArchive(sandbox::bundleEntries("1.0", kBundle10)));
    writeText(full11_, sandbox::buildArchive(sandbox::bundleEntries("1.1", kBundle11)));
    std::vector<std::string> list;
    for (const auto& [path, content] : kBundle11) list.push_back(path);
    writeText(incr11_, sandbox::buildArchive({
                           {"manifest.json", toJsonText(sandbox::bundleManifest("1.1", list))},
                           {"index.html", "discover 1.1"},
                           {"checkin/index.html", "checkin 1.1"},
                           {"checkin/new.js", "new"},
                           {"react/js/main2.jsbundle", "bundle 1.1"},
                           {"deleted.json", R"(["checkin/old.js"])"},
                       }));
  }

  // As if the app started again: fresh singletons over the same folder.
  void restart() {
    utility_.reset();
    reinstall();
  }

  void expectWholeBundle(const std::string& version) {
    EXPECT_TRUE(utility_->checkIntegrity());
    EXPECT_EQ(utility_->localVersion(), version);
    auto tree = treeOf(live());
    tree.erase("manifest.json");
    const Files& files = version == "1.0" ? kBundle10 : kBundle11;
    EXPECT_EQ(tree, (std::map<std::string, std::string>(files.begin(), files.end())));
    for (const char* leftover : {"staging", "webview.previous", "install.pending"})
      EXPECT_FALSE(fs::exists(fs::path(utility_->libraryPath()) / "Lumio" / leftover)) << leftover;
  }

  std::string settingsFile_, full10_, full11_, incr11_;
};

TEST_F(FlexKillTest, KilledInstallLeavesAWorkingBundle) {
  struct Case {
    const char* step;
    const char* survivor;  // the version live after the restart
  };
  const Case cases[] = {{"unpacked", "1.0"},    {"checked", "1.0"},    {"staged", "1.0"},
                        {"swapped-out", "1.0"}, {"swapped-in", "1.1"}, {"recorded", "1.1"}};
  for (const std::string* archive : {&full11_, &incr11_}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.step) + (archive == &incr11_ ? " (incremental)" : " (full)"));
      utility_.reset();
      ASSERT_EQ(runApply(settingsFile_, full10_, ""), 0);
      const int status = runApply(settingsFile_, *archive, c.step);
      // The shell reports a child killed by SIGKILL as 128 + 9.
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGKILL) << "status " << status;
      restart();
      expectWholeBundle(c.survivor);
      // The next install goes through as usual.
      utility_.reset();
      ASSERT_EQ(runApply(settingsFile_, *archive, ""), 0);
      restart();
      expectWholeBundle("1.1");
    }
  }
}

TEST_F(FlexKillTest, LumctlReportsStatusAndRefusesABrokenArchive) {
  utility_.reset();
  ASSERT_EQ(runApply(settingsFile_, full10_, ""), 0);
  writeText(dir_.file("broken.zip"), "not an archive");
  EXPECT_EQ(WEXITSTATUS(runApply(settingsFile_, dir_.file("broken.zip"), "")), 1);
  const std::string command =
      "env -u LUM_SETTINGS " + std::string(LUMCTL_PATH) + " --settings " + settingsFile_ + " flex status 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
  EXPECT_EQ(WEXITSTATUS(::pclose(pipe)), 0);
  auto json = parseJson(out);
  ASSERT_TRUE(json) << out;
  EXPECT_EQ((*json)["installed"], "1.0");
  EXPECT_EQ((*json)["intact"], true);
}

#endif

}  // namespace
}  // namespace lum::test
