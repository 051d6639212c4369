/*
 * Downloads one audio file by trying its URLs in order, checking each response and saving the
 * first good file to the save path, then reports once. The operation's state (errors, URL index,
 * saved and finished flags) is changed on its own delegate queue, and the getters read it with a
 * synchronous hop onto that queue. With a progress callback, the task is linked in the session's
 * table, and the session forwards didWriteData, didFinishDownloading and didCompleteWithError
 * here. Without one, a per-task completion closure does the same work. Every attempt ends in
 * tryNextURL, which either finishes after a save or moves to the next URL. finishDownload runs
 * once and posts the completion on the main queue.
 */
#include "lum/audio/lm_store_audio_operation.h"

#include <sys/stat.h>
#include <unistd.h>

#include "lum/api/lm_network_activity_indicator_manager.h"
#include "lum/api/lum_api_config.h"
#include "lum/audio/lm_audio_host_resolver.h"
#include "lum/audio/lm_audio_store_error.h"
#include "lum/audio/lm_audio_store_utility.h"
#include "lum/platform/audio_decoder.h"
#include "lum/platform/log.h"
#include "lum/platform/main_queue.h"
#include "lum/platform/notification_center.h"
#include "lum/platform/url.h"
#include "lum/platform/url_error.h"

namespace lum {
namespace {

const std::string& identityString() {
  // Built once: the identity does not change while the process runs.
  static const std::string agent = LumAPIConfig::defaultConfig().userAgent;
  return agent;
}

// ASCII lowercasing for the Content-Type test, e.g. "Audio/MPEG" becomes "audio/mpeg".
std::string lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Moves the session's temporary file to a name of the operation's own beside
// it, so it outlives the session's callback; empty when there is none.
std::string takeOver(const std::string& location) {
  if (location.empty()) return {};
  const std::string owned = location + ".checking";
  // If the rename fails, the empty result later fails the integrity check as a bad file.
  return ::rename(location.c_str(), owned.c_str()) == 0 ? owned : std::string();
}

}  // namespace

std::shared_ptr<LMStoreAudioOperation> LMStoreAudioOperation::initWithAudioUrls(std::vector<std::string> audioUrls,
                                                                                std::string audioName,
                                                                                std::string savePath,
                                                                                LMStoreAudioProgress progress,
                                                                                LMStoreAudioCompletion completion) {
  // The operation must be owned by a shared_ptr, since me() relies on shared_from_this for every
  // callback.
  return std::shared_ptr<LMStoreAudioOperation>(new LMStoreAudioOperation(
      std::move(audioUrls), std::move(audioName), std::move(savePath), std::move(progress), std::move(completion)));
}

LMStoreAudioOperation::LMStoreAudioOperation(std::vector<std::string> audioUrls, std::string audioName,
                                             std::string savePath, LMStoreAudioProgress progress,
                                             LMStoreAudioCompletion completion)
    : audio_urls_(std::move(audioUrls)),
      audio_name_(std::move(audioName)),
      save_path_(std::move(savePath)),
      progress_(std::move(progress)),
      preferDelegate_(static_cast<bool>(progress_)),
      delegateQueue_(DispatchQueue::create(kLMStoreAudioOperationQueueLabel)),
      completion_(std::move(completion)) {}

LMStoreAudioOperation::~LMStoreAudioOperation() = default;

std::shared_ptr<LMStoreAudioOperation> LMStoreAudioOperation::me() {
  return std::static_pointer_cast<LMStoreAudioOperation>(shared_from_this());
}

bool LMStoreAudioOperation::fileDownloaded() const {
  bool value = false;
  delegateQueue_->sync([&] { value = fileDownloaded_; });
  return value;
}

ErrorList LMStoreAudioOperation::storeErrors() const {
  ErrorList value;
  delegateQueue_->sync([&] { value = storeErrors_; });
  return value;
}

size_t LMStoreAudioOperation::downloadIndex() const {
  size_t value = 0;
  delegateQueue_->sync([&] { value = downloadIndex_; });
  return value;
}

void LMStoreAudioOperation::execute() {
  NotificationCenter::defaultCenter().post(LMAudioStoreOperationStartNotification);
  auto self = me();
  delegateQueue_->async([self] {
    // An empty URL list records NoAudioURL and finishes without any request.
    if (self->audio_urls_.empty()) {
      self->record(audioStoreErrorWithoutMessage(LMAudioStoreErrorNoAudioURL));
      self->finishDownload();
      return;
    }
    self->tryURL();
  });
}

// Errors keep their arrival order; the completion receives only the first.
void LMStoreAudioOperation::record(Error error) { storeErrors_.push_back(std::move(error)); }

Json LMStoreAudioOperation::urlDetails(const DownloadTask& task) const {
  std::string original = task.originalRequestURL();
  // Falls back to the list entry when the task has no original URL; the final URL shows where
  // redirects led.
  if (original.empty() && downloadIndex_ < audio_urls_.size()) original = audio_urls_[downloadIndex_];
  return Json{{"audio_url", original}, {"final_audio_url", task.currentRequestURL()}};
}

void LMStoreAudioOperation::tryURL() {
  if (finishedDownload_) return;
  // Cancellation is seen only here, between attempts, and it ends the operation with a cancelled
  // URL error.
  if (isCancelled()) {
    record(urlError(kURLErrorCancelled, downloadIndex_ < audio_urls_.size() ? audio_urls_[downloadIndex_] : "",
                    "cancelled"));
    finishDownload();
    return;
  }
  if (downloadIndex_ >= audio_urls_.size()) {
    // NoMirrorSucceeded is added only when no attempt left an error, so the first reported error
    // names a real cause where there is one.
    if (storeErrors_.empty()) record(audioStoreError(LMAudioStoreErrorNoMirrorSucceeded));
    finishDownload();
    return;
  }
  const std::string& url = audio_urls_[downloadIndex_];
  DownloadRequest request;
  request.url = url;
  if (!identityString().empty()) request.headers.set("User-Agent", identityString());
  if (httpDNSEnabled) {
    // Only host names get an entry, not IP literals. It has the form "host:port:address", with the
    // address supplied by LMAudioHostResolver.
    if (auto parts = parseURL(url); parts && !parts->host.empty() && !isIPAddress(parts->host)) {
      if (auto address = LMAudioHostResolver::shared()->addressForHost(parts->host)) {
        request.resolve.push_back(parts->host + ":" + std::to_string(parts->effectivePort()) + ":" + *address);
      }
    }
  }
  auto session = LMStoreAudioSession::sharedInstance()->sharedSession();
  DownloadTask task;
  if (preferDelegate_) {
    task = session->downloadTask(std::move(request));
    // The link is keyed by task identifier and held weakly, so it does not keep this operation
    // alive.
    LMStoreAudioSession::setTask(task, me());
  } else {
    auto self = me();
    task = session->downloadTask(std::move(request), [self](const std::string& location, const HttpResponse& response,
                                                            const OptionalError& error) {
      // The file lives only for this call: take it over, and check it on
      // this operation's own queue, so one slow check or save does not hold
      // up every other download's report.
      std::string owned = takeOver(location);
      self->delegateQueue_->async([self, owned = std::move(owned), response, error] {
        if (!self->finishedDownload_) {
          if (error) {
            self->record(*error);
          } else {
            // The closure has no task of its own, so urlDetails reads the current task.
            self->checkDownload(self->currentTask_, response, owned);
          }
          self->tryNextURL();
        }
        // The taken-over file is deleted on every path, even after finishing, because copyFileFrom
        // copies rather than moves it.
        if (!owned.empty()) ::unlink(owned.c_str());
      });
    });
  }
  // Kept for urlDetails and cleared by finishDownload.
  currentTask_ = task;
  task.setTaskDescription(audio_name_);
  Log::line("try No.", downloadIndex_, " url : ", url);
  task.resume();
}

void LMStoreAudioOperation::tryNextURL() {
  Log::line("tryNextUrl called, self.fileDownloaded = ", fileDownloaded_ ? "YES" : "NO");
  // Reached from each attempt's end, whether it succeeded or failed.
  if (fileDownloaded_) {
    finishDownload();
    return;
  }
  ++downloadIndex_;
  tryURL();
}

void LMStoreAudioOperation::checkDownload(const DownloadTask& task, const HttpResponse& response,
                                          const std::string& location) {
  // A status of 0 is treated as a response that was not HTTP.
  if (response.statusCode == 0) {
    Json details = urlDetails(task);
    details["download_response_class"] = "URLResponse";
    record(audioStoreError(LMAudioStoreErrorNotHTTPResponse, details));
    return;
  }
  // Only 2xx and 3xx pass; e.g. 304 goes on to the file checks, while 404 stops here.
  if (response.statusCode < 200 || response.statusCode >= 400) {
    Log::line("error response ", response.statusCode, " ", response.url);
    Json details = urlDetails(task);
    details["status_code"] = response.statusCode;
    record(audioStoreError(LMAudioStoreErrorHTTPStatus, details));
    return;
  }
  struct stat info {};
  const bool haveSize = !location.empty() && ::stat(location.c_str(), &info) == 0;
  const auto lengthHeader = response.headers.value("Content-Length");
  if (haveSize && lengthHeader) {
    int64_t length = -1;
    try {
      // A header that does not parse leaves -1, which never equals a file size, so it is recorded
      // as a mismatch.
      length = std::stoll(*lengthHeader);
    } catch (...) {
      length = -1;
    }
    // A mismatch is recorded but does not stop the save, so the completion can report saved true
    // along with this first error.
    if (length != static_cast<int64_t>(info.st_size)) {
      Json details = urlDetails(task);
      details["file_size"] = static_cast<int64_t>(info.st_size);
      details["content_length"] = *lengthHeader;
      record(audioStoreError(LMAudioStoreErrorLengthMismatch, details));
    }
  } else {
    Log::line("warning skip content length checking");
  }
  if (const auto type = response.headers.value("Content-Type"); !type) {
    Log::line("warning skip content type checking");
  } else {
    const std::string t = lower(*type);
    // Accepts any "audio/" type or octet-stream. A rejection is only recorded, like the length
    // check.
    if (t.rfind("audio/", 0) != 0 && t != "application/octet-stream") {
      Json details = urlDetails(task);
      details["content_type"] = *type;
      record(audioStoreError(LMAudioStoreErrorContentType, details));
    }
  }
  // Valid audio is audio that decodes: a page or picture served in its
  // place is not saved whatever its name or type says.
  if (!LMAudioStoreUtility::checkAuidoIntegrityAt(location, expectedLength, expectedMd5) ||
      !AudioDecoder::isValidAudioFile(location)) {
    record(audioStoreError(LMAudioStoreErrorBadFile, urlDetails(task)));
    return;
  }
  // When a store folder is set, the save path must be its immediate child, not a deeper or outside
  // path.
  if (!store_directory.empty() && !LMAudioStoreUtility::isDirectlyInside(save_path_, store_directory)) {
    Json details = urlDetails(task);
    details["reason"] = "the save path lies outside the store";
    record(audioStoreError(LMAudioStoreErrorSaveFailed, details));
    return;
  }
  Error copyError;
  if (LMAudioStoreUtility::copyFileFrom(location, save_path_, &copyError)) {
    Log::line("audio ", audio_name_, " saved");
    // tryNextURL sees this flag and finishes instead of trying more URLs.
    fileDownloaded_ = true;
  } else {
    Json details = urlDetails(task);
    // Carries over the copy failure's "reason" detail, or an empty string when it has none.
    details["reason"] = copyError.userInfo.value(LMAudioStoreErrorInfoKey, Json::object()).value("reason", "");
    record(audioStoreError(LMAudioStoreErrorCopyFailed, details));
  }
}

void LMStoreAudioOperation::didWriteData(const DownloadTask&, int64_t totalBytesWritten, int64_t totalBytesExpected) {
  if (!progress_) return;
  auto progress = progress_;
  // Captures a copy of the callback, so the report does not depend on the operation's fields once
  // posted.
  MainQueue::shared()->runOrAsync(
      [progress, totalBytesWritten, totalBytesExpected] { progress(totalBytesWritten, totalBytesExpected); });
}

void LMStoreAudioOperation::didFinishDownloading(const DownloadTask& task, const HttpResponse& response,
                                                 const std::string& location) {
  auto self = me();
  // takeOver runs inside the session callback, before the hop, while the file still exists.
  // Advancing to the next URL is left to didCompleteWithError.
  delegateQueue_->async([self, task, response, owned = takeOver(location)] {
    if (!self->finishedDownload_) self->checkDownload(task, response, owned);
    if (!owned.empty()) ::unlink(owned.c_str());
  });
}

void LMStoreAudioOperation::didCompleteWithError(const DownloadTask&, const OptionalError& error) {
  auto self = me();
  // In the delegate path this is what ends an attempt, after any didFinishDownloading work queued
  // before it.
  delegateQueue_->async([self, error] {
    if (self->finishedDownload_) return;
    if (error) self->record(*error);
    Log::line("download task completed");
    self->tryNextURL();
  });
}

void LMStoreAudioOperation::finishDownload() {
  // The flag makes every later callback a no-op, including ones already queued.
  if (finishedDownload_) return;
  finishedDownload_ = true;
  currentTask_ = DownloadTask();
  finish(storeErrors_);
  OptionalError first;
  if (!storeErrors_.empty()) first = storeErrors_.front();
  const bool saved = fileDownloaded_;
  // The completion is moved out and cleared, so it can run only once even if finish is reached
  // again.
  if (auto completion = std::move(completion_)) {
    completion_ = nullptr;
    MainQueue::shared()->runOrAsync([completion, saved, first] { completion(saved, first); });
  }
  NotificationCenter::defaultCenter().post(LMAudioStoreOperationStopNotification);
  std::string errors = "(";
  // Joins the errors as "(e1, e2)"; an empty list logs "()".
  for (const auto& e : storeErrors_) errors += (errors.size() > 1 ? ", " : "") + describe(e);
  errors += ")";
  Log::line("audio ", audio_name_, " saved = ", saved ? "YES" : "NO", ", errors = ", errors);
}

}  // namespace lum
