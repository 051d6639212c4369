// The offline web bundle against the local service sandbox: the first check
// installs the full bundle, a later check with the debug switch on moves to
// the debug version through the incremental archive, and a check at the
// newest version changes nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "integration/sandbox_fixture.h"
#include "lum/api/lum_api_client.h"
#include "lum/flex/lm_flex_utility.h"
#include "lum/store/lm_user_info_store.h"

namespace lum::test {
namespace {

using Result = LMFlexUpdateOutcome::Result;

std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

class SandboxFlexTest : public SandboxTest {
 protected:
  LMFlexUpdateOutcome check() {
    return await<LMFlexUpdateOutcome>([](std::function<void(LMFlexUpdateOutcome)> done) {
      LMFlexUtility::sharedUtility()->checkUpdate([done](const LMFlexUpdateOutcome& o) { done(o); });
    });
  }
};

TEST_F(SandboxFlexTest, FullThenIncrementalUpdate) {
  auto utility = LMFlexUtility::sharedUtility();
  LMFlexUpdateOutcome first = check();
  ASSERT_EQ(first.result, Result::kInstalled) << first.reason;
  EXPECT_FALSE(first.incremental);
  EXPECT_EQ(utility->localVersion(), "1.1");
  const std::filesystem::path live = utility->localRoot();
  EXPECT_EQ(slurp(live / "checkin/index.html"), "<html><body>checkin 1.1</body></html>");
  EXPECT_TRUE(utility->checkIntegrity());

  EXPECT_EQ(check().result, Result::kUpToDate);

  LMUserInfoStore::updateLumioDefaults([](LMUserInfoStore::Dictionary& d) {
    d.insert_or_assign("kDebugOn", PropertyValue(true));
    return true;
  });
  LMFlexUpdateOutcome debug = check();
  ASSERT_EQ(debug.result, Result::kInstalled) << debug.reason;
  EXPECT_TRUE(debug.incremental);
  EXPECT_EQ(utility->localVersion(), "1.2");
  EXPECT_EQ(slurp(live / "react/js/main2.jsbundle"), "// bundle 1.2 (debug)\n");
  EXPECT_TRUE(utility->checkIntegrity());
}

// Clients from before the second bundle format get no answer they would misread.
TEST_F(SandboxFlexTest, VersionCheckWithoutTheFormatFlagIsRefused) {
  const int64_t code = await<int64_t>([](std::function<void(int64_t)> done) {
    LumAPIClient::sharedClient()->dataWithAPI("/api/v1/flex/?latest", "GET", Json(), true,
                                              [done](const std::optional<Json>&, const OptionalError& error) {
                                                done(error ? error->code : 0);
                                              });
  });
  EXPECT_NE(code, 0);
}

}  // namespace
}  // namespace lum::test
