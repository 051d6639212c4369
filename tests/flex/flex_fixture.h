// The offline web bundle over the service double: settings with the data
// directory, the shipped bundle and the download folder in a temporary
// folder, helpers that build archives with libarchive, serve them and read
// what got installed.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "flex_archive_writer.h"
#include "lum/flex/lm_flex_utility.h"
#include "lum/store/lm_user_info_store.h"
#include "support/api_fixture.h"

namespace lum::test {

using sandbox::ArchiveEntry;
using Files = std::vector<std::pair<std::string, std::string>>;

inline std::string readText(const std::filesystem::path& path) {
  // Binary mode keeps the bytes unchanged. A missing file yields an empty string.
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void writeText(const std::filesystem::path& path, const std::string& text) {
  // Parent folders are created first, so callers can write deep paths in one call.
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Every file under `root`, relative path -> content (links as "->target").
inline std::map<std::string, std::string> treeOf(const std::filesystem::path& root) {
  std::map<std::string, std::string> tree;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    const std::string relative = it->path().lexically_relative(root).string();
    if (it->is_symlink()) {
      tree[relative] = "->" + std::filesystem::read_symlink(it->path()).string();
    } else if (it->is_regular_file()) {
      tree[relative] = readText(it->path());
    } else if (!it->is_directory()) {
      tree[relative] = "<special>";
    }
  }
  return tree;
}

// These are the four files of the 1.0 bundle used by install10 and the limits test.
inline const Files kBundle10 = {{"index.html", "discover 1.0"},
                                {"checkin/index.html", "checkin 1.0"},
                                {"checkin/old.js", "old"},
                                {"react/js/main2.jsbundle", "bundle 1.0"}};

class FlexTest : public ApiTest {
 protected:
  // The shipped bundle and the download folder are pointed inside the test folder before the
  // utility is first fetched.
  FlexTest() {
    std::filesystem::create_directories(dir_.path() / "downloads");
    std::filesystem::create_directories(dir_.path() / "outside");
    root_["flex"] = {{"shippedRoot", (dir_.path() / "shipped").string()},
                     {"downloadDirectory", (dir_.path() / "downloads").string()}};
    reinstall();
  }

  void reinstall() {
    // The old settings are dropped before the new ones are built from root_, so the two never
    // exist at once.
    settings_.reset();
    settings_ = std::make_unique<ScopedSettings>(root_);
    utility_ = LMFlexUtility::sharedUtility();
  }

  std::filesystem::path live() const { return utility_->localRoot(); }

  // Writes `bytes` under the test folder and installs it as lumctl would.
  LMFlexUpdateOutcome applyBytes(const std::string& bytes, std::optional<bool> incremental = std::nullopt) {
    // The counter gives every archive its own file name within a test.
    const std::string file = dir_.file("local-" + std::to_string(++archives_) + ".zip");
    writeText(file, bytes);
    return utility_->applyArchiveFile(file, incremental);
  }

  void install10() {
    auto outcome = applyBytes(sandbox::buildArchive(sandbox::bundleEntries("1.0", kBundle10)));
    ASSERT_EQ(outcome.result, LMFlexUpdateOutcome::Result::kInstalled) << outcome.reason;
    ASSERT_EQ(utility_->localVersion(), "1.0");
  }

  void serve(const std::string& path, const std::string& bytes) {
    service_.on("GET", path, ScriptedResponse{200, {}, bytes, "application/zip"});
  }
  void answerCheck(const Json& data) {
    // The data is wrapped in the service's envelope with status_code 0.
    service_.on("GET", "/api/v1/flex/",
                ScriptedResponse{200, {}, toJsonText(Json{{"status_code", 0}, {"msg", ""}, {"data", data}})});
  }

  LMFlexUpdateOutcome runCheck() {
    std::optional<LMFlexUpdateOutcome> outcome;
    utility_->checkUpdate([&](const LMFlexUpdateOutcome& o) { outcome = o; });
    // If the callback never fires, this expectation fails and a default outcome is returned
    // instead of hanging.
    EXPECT_TRUE(waitFor([&] { return outcome.has_value(); }));
    return outcome.value_or(LMFlexUpdateOutcome{});
  }

  size_t requestsTo(const std::string& path) const {
    size_t n = 0;
    // This counts the recorded requests whose path matches exactly.
    for (const auto& r : service_.requests()) n += r.path == path;
    return n;
  }

  std::shared_ptr<LMFlexUtility> utility_;
  int archives_ = 0;
};

}  // namespace lum::test
