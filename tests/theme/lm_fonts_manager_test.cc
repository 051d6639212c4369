// Font look-up through fontconfig and the registration of resource fonts,
// shown with the free DejaVu fonts of the fonts-dejavu-core package.
#include "lum/theme/lm_fonts_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lum/platform/log.h"
#include "support/settings_fixture.h"

namespace lum {
namespace {

namespace fs = std::filesystem;

// Tests that use this file are skipped when it is absent, instead of failing.
constexpr const char* kDejaVuMono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

TEST(FontsManagerTest, AFontExistsOnlyWhenTheBestMatchIsThatFont) {
  if (!fs::exists(kDejaVuMono)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
  struct Row {
    const char* name;
    bool exists;
  };
  // The rows pin the matching rule: a full family name or PostScript name matches, and a partial,
  // differently cased, unknown or empty name does not.
  const Row rows[] = {
      {"DejaVu Sans", true},          // a family name
      {"DejaVuSans-Bold", true},      // a PostScript name
      {"DejaVu", false},              // only part of a family name
      {"dejavusans-bold", false},     // names are compared exactly
      {"LumioNoSuchFont-Bold", false},
      {"", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(LMFontsManager::canCreateFont(row.name), row.exists);
  }
  // fontconfig still answers for an absent font, with some fallback.
  const auto fallback = LMFontsManager::bestMatch("LumioNoSuchFont-Bold");
  // bestMatch returns a result even when nothing matches exactly, so existence cannot be judged by
  // whether it returns anything. The returned name differs from the one asked for.
  ASSERT_TRUE(fallback);
  EXPECT_FALSE(fallback->file.empty());
  EXPECT_NE(fallback->postScriptName, "LumioNoSuchFont-Bold");
}

TEST(FontsManagerTest, NamedFontsFallBackWhenTheirFontIsMissing) {
  // The expected names depend on the fonts installed on this machine, so the test asks
  // canCreateFont first instead of assuming whether Verdana is present.
  const bool verdana = LMFontsManager::canCreateFont("Verdana");
  const bool verdanaBold = LMFontsManager::canCreateFont("Verdana-Bold");
  EXPECT_EQ(LMFontsManager::lumioDefaultEnglishFontName(), verdana ? "Verdana" : "HelveticaNeue");
  EXPECT_EQ(LMFontsManager::lumioDefaultEnglishLightFontName(), verdana ? "Verdana" : "HelveticaNeue-Light");
  EXPECT_EQ(LMFontsManager::lumioDefaultEnglishBoldFontName(), verdanaBold ? "Verdana-Bold" : "HelveticaNeue-Medium");
  // The pronunciation font has no fallback check; HelveticaNeue is expected either way.
  EXPECT_EQ(LMFontsManager::lumioPronunciationFontName(), "HelveticaNeue");
}

class ResourceFontsTest : public ::testing::Test {
 protected:
  // Each test gets its own data and resource directories, installed as settings, with a fonts
  // subfolder that registerFontName reads. Log lines are captured so tests can assert on them.
  ResourceFontsTest() {
    fs::create_directories(fonts_);
    Json root = test::baseSettings(data_.path().string());
    root["resourceDirectory"] = resources_.path().string();
    settings_ = std::make_unique<test::ScopedSettings>(root);
    Log::setSink([this](std::string_view line) { log_.emplace_back(line); });
  }
  // The sink captures this, so it is removed before log_ is destroyed.
  ~ResourceFontsTest() override { Log::setSink(nullptr); }

  bool registered(const fs::path& file) const {
    const auto files = LMFontsManager::registeredFontFiles();
    // Compares canonical paths and requires exactly one entry, so a duplicate registration fails.
    return std::count(files.begin(), files.end(), fs::canonical(file).string()) == 1;
  }

  test::TempDir data_;
  test::TempDir resources_;
  test::TempDir outside_;
  // Relies on resources_ being declared, and so constructed, before this member.
  fs::path fonts_ = resources_.path() / "fonts";
  std::unique_ptr<test::ScopedSettings> settings_;
  std::vector<std::string> log_;
};

TEST_F(ResourceFontsTest, RegistersAFontFileOfTheResourcesOnce) {
  if (!fs::exists(kDejaVuMono)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
  // The file name is the font name plus the type as extension, including the spaces.
  const fs::path file = fonts_ / "Lumio Test Mono.ttf";
  fs::copy_file(kDejaVuMono, file);
  EXPECT_TRUE(LMFontsManager::registerFontName("Lumio Test Mono", "ttf"));
  EXPECT_TRUE(registered(file));
  // A second registration still returns true but adds no second entry.
  EXPECT_TRUE(LMFontsManager::registerFontName("Lumio Test Mono", "ttf"));
  EXPECT_TRUE(registered(file));  // still listed once
  EXPECT_TRUE(log_.empty());
}

TEST_F(ResourceFontsTest, MissingUnreadableAndOutsideFilesAreNotRegistered) {
  if (!fs::exists(kDejaVuMono)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
  // Missing: skipped without a word; the named resource fonts are absent too.
  EXPECT_FALSE(LMFontsManager::registerFontName("Absent", "otf"));
  EXPECT_FALSE(LMFontsManager::registerFontName("", "otf"));
  EXPECT_EQ(LMFontsManager::lumioPunchDaysTitleFontName(), "Big John");
  EXPECT_EQ(LMFontsManager::lumioPunchDateTileFontName(), "126-CAI978");
  EXPECT_TRUE(log_.empty());

  // Not a font: the reason is logged.
  std::ofstream(fonts_ / "Broken.ttf") << "not a font";
  EXPECT_FALSE(LMFontsManager::registerFontName("Broken", "ttf"));
  ASSERT_EQ(log_.size(), 1u);
  // rfind at position 0 checks that the line starts with the prefix.
  EXPECT_EQ(log_[0].rfind("Failed to load font: ", 0), 0u) << log_[0];

  // Names that would leave the fonts folder are refused, whatever lies there.
  fs::copy_file(kDejaVuMono, outside_.path() / "Outside.ttf");
  fs::copy_file(kDejaVuMono, resources_.path() / "Above.ttf");
  // The link's own path is inside fonts_, so only resolving it shows that the target is outside
  // the folder.
  fs::create_symlink(outside_.path() / "Outside.ttf", fonts_ / "Linked.ttf");
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"../Above", "ttf"},
      {(outside_.path() / "Outside").string(), "ttf"},
      {"..", "ttf"},
      {"Linked", "ttf"},  // a link inside the folder pointing out of it
      {"Above", "../ttf"},
      {"Above", "ttf/.."},
  };
  for (const auto& [name, type] : refused) {
    SCOPED_TRACE(name + "." + type);
    log_.clear();
    EXPECT_FALSE(LMFontsManager::registerFontName(name, type));
    // Each refused name logs exactly one line, unlike the missing file above, which logs nothing.
    EXPECT_EQ(log_.size(), 1u);
  }
  // None of the refused attempts may have registered either font file outside the fonts folder.
  for (const fs::path& file : {outside_.path() / "Outside.ttf", resources_.path() / "Above.ttf"}) {
    EXPECT_FALSE(registered(file)) << file;
  }
}

}  // namespace
}  // namespace lum
