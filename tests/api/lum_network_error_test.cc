/*
 * Checks how network errors are built from a type code plus an optional message or payload. It
 * also checks how the activity indicator manager counts audio operations and image downloads to
 * decide when the application shows the network indicator. Counts change as soon as a notification
 * is posted, while hiding the indicator waits for the main queue, so drain() is what turns it off.
 */
#include "lum/api/lum_network_error.h"

#include <gtest/gtest.h>

#include "lum/api/lm_network_activity_indicator_manager.h"
#include "lum/platform/application.h"
#include "lum/platform/main_queue.h"
#include "support/settings_fixture.h"

namespace lum {
namespace {

TEST(LumNetworkErrorTest, CodesAndDescriptions) {
  Error missing = LumNetworkError::networkErrorWithType(LumNetworkErrorMissingArgument);
  EXPECT_EQ(missing.domain, "com.lumio.error.network");
  EXPECT_EQ(missing.code, -1000);
  EXPECT_EQ(missing.localizedDescription(), "未知错误");

  // A user-info payload is kept under kLumNetworkErrorInfoKey, while the description still comes
  // from the code -998 and not from the payload.
  Error malformed = LumNetworkError::networkErrorWithTypeUserInfo(-998, Json{{"raw", 1}});
  EXPECT_EQ(malformed.localizedDescription(), "返回数据格式错误");
  EXPECT_EQ(malformed.userInfo[kLumNetworkErrorInfoKey], (Json{{"raw", 1}}));

  // A service code with a message uses the message itself as the localized description.
  Error service = LumNetworkError::networkErrorWithType(403, std::string("x"));
  EXPECT_EQ(service.code, 403);
  EXPECT_EQ(service.localizedDescription(), "x");
  // Without "msg" the description is absent, not invented.
  Error bare = LumNetworkError::networkErrorWithType(403, std::nullopt);
  EXPECT_FALSE(bare.userInfo.contains(kLocalizedDescriptionKey));
}

TEST(LMNetworkActivityIndicatorManagerTest, CountsAudioAndHidesOnTheMainQueue) {
  test::ScopedSettings settings(test::baseSettings("/tmp/unused"));
  auto& app = Application::shared();
  LMNetworkActivityIndicatorManager manager;
  auto& center = NotificationCenter::defaultCenter();

  center.post(LMAudioStoreOperationStartNotification);  // counted even while disabled
  EXPECT_EQ(manager.audioOperationCount(), 1);
  // While the manager is disabled, the count alone does not show the indicator.
  EXPECT_FALSE(app.isNetworkActivityIndicatorVisible());

  manager.setEnabled(true);
  center.post(SDWebImageDownloadStartNotification);
  EXPECT_TRUE(app.isNetworkActivityIndicatorVisible());

  // One image still running counts as finishing: only the audio keeps it on.
  app.setRunningImageDownloads(1);
  center.post(SDWebImageDownloadStopNotification);
  // Draining runs any deferred hide, but the audio operation still running keeps the indicator
  // visible.
  MainQueue::shared()->drain();
  EXPECT_TRUE(app.isNetworkActivityIndicatorVisible());

  center.post(LMAudioStoreOperationStopNotification);
  EXPECT_EQ(manager.audioOperationCount(), 0);
  EXPECT_TRUE(app.isNetworkActivityIndicatorVisible());  // hidden only on the main queue
  MainQueue::shared()->drain();
  EXPECT_FALSE(app.isNetworkActivityIndicatorVisible());
}

}  // namespace
}  // namespace lum
