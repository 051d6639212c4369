/*
 * Holds the shared and background download sessions, each created lazily under a mutex. It routes
 * each task's delegate callbacks to the operation that started it. Operations register through
 * setTask in a process-wide table of weak links keyed by task identifier, and each link is erased
 * when its task completes. The class also keeps one completion handler per background session
 * identifier and runs it once that session has delivered all its events. When HTTP DNS is on, it
 * adds a Host header to redirects whose path names a configured CDN host.
 */
#include "lum/audio/lm_store_audio_session.h"

#include "lum/audio/lm_audio_store.h"
#include "lum/platform/lazy_shared.h"
#include "lum/platform/log.h"
#include "lum/platform/settings.h"
#include "lum/platform/url.h"

namespace lum {
namespace {

struct TaskLinks {
  Mutex mu;
  std::unordered_map<uint64_t, std::weak_ptr<LMStoreAudioTaskDelegate>> links LUM_GUARDED_BY(mu);
};

TaskLinks& taskLinks() {
  // Never destroyed, so callbacks that arrive during process exit still find the table.
  static auto* links = new TaskLinks;
  return *links;
}

std::vector<std::string> configuredCDNHosts() {
  std::vector<std::string> hosts;
  if (const Json* list = Settings::shared()->find("/audio/cdnHosts"); list && list->is_array()) {
    for (const auto& host : *list) {
      // Only non-empty strings count. A missing or non-array setting gives no hosts, and so no
      // redirect rewriting.
      if (host.is_string() && !host.get<std::string>().empty()) hosts.push_back(host.get<std::string>());
    }
  }
  return hosts;
}

}  // namespace

std::shared_ptr<LMStoreAudioSession> LMStoreAudioSession::sharedInstance() {
  static auto* shared = new LazyShared<LMStoreAudioSession>([] { return std::make_shared<LMStoreAudioSession>(); });
  return shared->get();
}

LMStoreAudioSession::LMStoreAudioSession()
    : delegateQueue_(DispatchQueue::create(kLMStoreAudioSessionDelegateQueueLabel)), cdnHosts_(configuredCDNHosts()) {}

LMStoreAudioSession::~LMStoreAudioSession() {
  std::shared_ptr<DownloadSession> shared, background;
  {
    MutexLock lock(mu_);
    // The sessions leave the members under the lock and are released when the locals go out of
    // scope, after the lock is dropped.
    shared.swap(shared_);
    background.swap(background_);
  }
}

std::shared_ptr<DownloadSession> LMStoreAudioSession::makeSession(bool background) {
  auto settings = Settings::shared();
  DownloadSessionConfiguration configuration;
  configuration.background = background;
  // Only the background session gets the fixed identifier, which later selects its completion
  // handler.
  configuration.identifier = background ? LMStoreAudioSessionIdentifier : "";
  configuration.temporaryDirectory = LMAudioStore::temporaryDirectoryPath();
  configuration.http = HttpSessionConfig::fromSettings(*settings);
  // The session points back weakly, so this object must be owned by a shared_ptr, as
  // sharedInstance makes it.
  return std::make_shared<DownloadSession>(std::move(configuration), weak_from_this(), delegateQueue_);
}

std::shared_ptr<DownloadSession> LMStoreAudioSession::sharedSession() {
  MutexLock lock(mu_);
  if (!shared_) shared_ = makeSession(false);
  return shared_;
}

std::shared_ptr<DownloadSession> LMStoreAudioSession::backgroundSession() {
  MutexLock lock(mu_);
  if (!background_) background_ = makeSession(true);
  return background_;
}

void LMStoreAudioSession::setTask(const DownloadTask& task,
                                  const std::shared_ptr<LMStoreAudioTaskDelegate>& withTaskDelegate) {
  if (!task.isValid() || !withTaskDelegate) return;
  auto& links = taskLinks();
  MutexLock lock(links.mu);
  // Registering a task again replaces its earlier delegate.
  links.links[task.taskIdentifier()] = withTaskDelegate;
}

std::shared_ptr<LMStoreAudioTaskDelegate> LMStoreAudioSession::getTaskDelegate(const DownloadTask& task) {
  if (!task.isValid()) return nullptr;
  auto& links = taskLinks();
  MutexLock lock(links.mu);
  auto it = links.links.find(task.taskIdentifier());
  // A delegate that has already gone yields nullptr, and its callbacks are dropped.
  return it == links.links.end() ? nullptr : it->second.lock();
}

void LMStoreAudioSession::addCompletionHandler(std::function<void()> handler, const std::string& forSession) {
  MutexLock lock(mu_);
  if (completionHandlerDictionary_.count(forSession)) {
    Log::line("Error: Got multiple handlers for a single session identifier.  This should not happen.\n");
  }
  // A second handler for the same identifier is logged and then replaces the first.
  completionHandlerDictionary_[forSession] = std::move(handler);
}

void LMStoreAudioSession::callCompletionHandlerForSession(const std::string& identifier) {
  std::function<void()> handler;
  {
    MutexLock lock(mu_);
    auto it = completionHandlerDictionary_.find(identifier);
    if (it == completionHandlerDictionary_.end()) return;
    handler = std::move(it->second);
    // Removed before the call and run outside the lock, so each handler runs at most once and may
    // itself register a new one.
    completionHandlerDictionary_.erase(it);
  }
  Log::line("Calling completion handler for session ", identifier);
  if (handler) handler();
}

void LMStoreAudioSession::didWriteData(DownloadSession&, const DownloadTask& task, int64_t totalBytesWritten,
                                       int64_t totalBytesExpected) {
  if (auto owner = getTaskDelegate(task)) owner->didWriteData(task, totalBytesWritten, totalBytesExpected);
}

void LMStoreAudioSession::didFinishDownloading(DownloadSession&, const DownloadTask& task,
                                               const HttpResponse& response, const std::string& location) {
  if (auto owner = getTaskDelegate(task)) owner->didFinishDownloading(task, response, location);
}

void LMStoreAudioSession::didCompleteWithError(DownloadSession&, const DownloadTask& task, const OptionalError& error) {
  // The owner is fetched before the link is erased, so this final callback still reaches it. The
  // link goes even when the owner is already gone.
  auto owner = getTaskDelegate(task);
  {
    auto& links = taskLinks();
    MutexLock lock(links.mu);
    links.links.erase(task.taskIdentifier());
  }
  if (owner) owner->didCompleteWithError(task, error);
}

std::optional<DownloadRequest> LMStoreAudioSession::willPerformHTTPRedirection(DownloadSession&, const DownloadTask&,
                                                                               const HttpResponse&,
                                                                               DownloadRequest newRequest) {
  if (!enableHTTPDNS()) return newRequest;
  const auto parts = parseURL(newRequest.url);
  if (!parts) return newRequest;
  for (const auto& name : cdnHosts_) {
    if (parts->path.find(name) != std::string::npos && parts->host != name) {
      DownloadRequest copy = newRequest;
      copy.headers.set("Host", parts->host);
      Log::line("set host for ", newRequest.url);
      return copy;
    }
  }
  // With HTTP DNS off, an unparsable URL or no matching host, the redirect is followed unchanged.
  return newRequest;
}

void LMStoreAudioSession::didFinishEventsForBackgroundSession(DownloadSession& session) {
  // The shared session has an empty identifier and normally no handler stored for it, so this
  // usually does nothing for it.
  callCompletionHandlerForSession(session.configuration().identifier);
}

}  // namespace lum
