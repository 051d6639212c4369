// The host application as the library sees it, in place of the phone
// platform's application object: the status-bar network activity indicator
// and the count of running image downloads. The host reads the indicator to
// draw it; the image downloader reports its running downloads.
//
// Thread safety: every member may be used from any thread.
#pragma once

#include <atomic>

namespace lum {

class Application {
 public:
  static Application& shared();

  bool isNetworkActivityIndicatorVisible() const { return indicatorVisible_.load(); }
  void setNetworkActivityIndicatorVisible(bool visible) { indicatorVisible_.store(visible); }

  // Downloads the image downloader is running now.
  int runningImageDownloads() const { return imageDownloads_.load(); }
  void setRunningImageDownloads(int count) { imageDownloads_.store(count); }

  // Requests the REST session has in flight (its own activity indicator).
  int runningSessionRequests() const { return sessionRequests_.load(); }
  void addRunningSessionRequests(int delta) { sessionRequests_.fetch_add(delta); }

  void reset();

 private:
  std::atomic<bool> indicatorVisible_{false};
  std::atomic<int> imageDownloads_{0};
  std::atomic<int> sessionRequests_{0};
};

}  // namespace lum
