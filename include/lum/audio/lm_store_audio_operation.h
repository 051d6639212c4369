// One download of a pronunciation: tries the mirror URLs in order until one
// yields a file that passes the checks, and saves it durably at `save_path`.
//
// A finished answer is checked in this order: the status (outside 200..399:
// code 53), the length against "Content-Length" (101) and the type against
// "Content-Type" (not "audio/..." nor "application/octet-stream": 102) -
// these two are recorded and do not stop the save - then the integrity
// check (size, expected length and MD5) and whether the file decodes as
// audio (both: 100), then the copy into the store (105, or 104 when the
// destination lies outside `store_directory`). Transport errors are recorded
// as they come. Every error is kept in `storeErrors`; the completion gets
// the first one, and -100 stands for "no mirror was tried successfully"
// when nothing else was recorded. The empty mirror list ends with code 50.
//
// With a progress block the download reports through the shared session's
// delegate (progress on the main thread); otherwise through a completion
// handler of the task.
//
// Threads: the operation takes each finished download's file over from the
// session and hands the events to its own serial queue
// ("com.lumio.store.audio.operation.delegate"), which owns its state and
// checks and saves the file. The completion (exactly once) and progress run on the main
// thread. Posts LMAudioStoreOperationStartNotification when it starts and
// LMAudioStoreOperationStopNotification when it ends, on its own queue.
// Persists: the saved file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lum/audio/lm_store_audio_session.h"
#include "lum/operations/operations/lm_operation.h"
#include "lum/platform/dispatch.h"

namespace lum {

inline constexpr const char* kLMStoreAudioOperationQueueLabel = "com.lumio.store.audio.operation.delegate";

using LMStoreAudioProgress = std::function<void(int64_t totalBytesWritten, int64_t totalBytesExpected)>;
using LMStoreAudioCompletion = std::function<void(bool saved, const OptionalError& firstError)>;

class LMStoreAudioOperation : public LMOperation, public LMStoreAudioTaskDelegate {
 public:
  // initWithAudioUrls:audioName:savePath:progress:completion:
  static std::shared_ptr<LMStoreAudioOperation> initWithAudioUrls(std::vector<std::string> audioUrls,
                                                                  std::string audioName, std::string savePath,
                                                                  LMStoreAudioProgress progress,
                                                                  LMStoreAudioCompletion completion);
  ~LMStoreAudioOperation() override;

  // Set before the operation is queued.
  bool httpDNSEnabled = false;
  int64_t expectedLength = 0;
  std::string expectedMd5;
  // The folder the file must be saved in; empty: not checked.
  std::string store_directory;

  const std::vector<std::string>& audio_urls() const { return audio_urls_; }
  const std::string& audio_name() const { return audio_name_; }
  const std::string& save_path() const { return save_path_; }
  bool preferDelegate() const { return preferDelegate_; }
  // Read after the operation finished (or on its queue).
  bool fileDownloaded() const;
  ErrorList storeErrors() const;
  size_t downloadIndex() const;

  void execute() override;

  // LMStoreAudioTaskDelegate (on the session's delegate queue)
  void didWriteData(const DownloadTask& task, int64_t totalBytesWritten, int64_t totalBytesExpected) override;
  void didFinishDownloading(const DownloadTask& task, const HttpResponse& response,
                            const std::string& location) override;
  void didCompleteWithError(const DownloadTask& task, const OptionalError& error) override;

 private:
  LMStoreAudioOperation(std::vector<std::string> audioUrls, std::string audioName, std::string savePath,
                        LMStoreAudioProgress progress, LMStoreAudioCompletion completion);
  // On delegateQueue_.
  void tryURL();
  void tryNextURL();
  void checkDownload(const DownloadTask& task, const HttpResponse& response, const std::string& location);
  void record(Error error);
  void finishDownload();
  Json urlDetails(const DownloadTask& task) const;
  std::shared_ptr<LMStoreAudioOperation> me();

  const std::vector<std::string> audio_urls_;
  const std::string audio_name_;
  const std::string save_path_;
  const LMStoreAudioProgress progress_;
  const bool preferDelegate_;
  const std::shared_ptr<DispatchQueue> delegateQueue_;
  LMStoreAudioCompletion completion_;  // delegateQueue_ only
  bool fileDownloaded_ = false;        // delegateQueue_ only
  size_t downloadIndex_ = 0;           // delegateQueue_ only
  ErrorList storeErrors_;              // delegateQueue_ only
  bool finishedDownload_ = false;      // delegateQueue_ only
  DownloadTask currentTask_;           // delegateQueue_ only
};

}  // namespace lum
