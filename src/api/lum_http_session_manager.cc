#include "lum/api/lum_http_session_manager.h"

#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

#include "lum/api/lum_envelope.h"
#include "lum/api/lum_network_error.h"
#include "lum/platform/application.h"
#include "lum/platform/dispatch.h"
#include "lum/platform/main_queue.h"
#include "lum/platform/mutex.h"
#include "lum/platform/service_cookie_domain.h"
#include "lum/platform/url.h"
#include "lum/platform/url_error.h"

namespace lum {
namespace {

// Answers up to this size are decoded on the main thread (a few
// microseconds); larger ones on a background queue.
constexpr size_t kMainThreadDecodeLimit = 64 * 1024;

bool parametersInQuery(const std::string& method) {
  return method == "GET" || method == "HEAD" || method == "DELETE";
}

void appendPairs(const std::string& key, const Json& value, FormFields& out) {
  if (value.is_object()) {
    for (const auto& [sub, v] : value.items()) appendPairs(key.empty() ? sub : key + "[" + sub + "]", v, out);
  } else if (value.is_array()) {
    for (const auto& v : value) appendPairs(key + "[]", v, out);
  } else if (value.is_string()) {
    out.emplace_back(key, value.get<std::string>());
  } else if (value.is_boolean()) {
    out.emplace_back(key, value.get<bool>() ? "1" : "0");
  } else if (value.is_null()) {
    out.emplace_back(key, "");
  } else {
    out.emplace_back(key, toJsonText(value));
  }
}

// The error for an answer whose status lies outside 200..299: always the
// transport's -1011 with the HTTP status, so the network domain stays the
// service's verdict on a 2xx answer. An envelope in the body still lends its
// "msg" as the description and rides along whole under
// "com.lumio.error.info", so callers can show the service's words.
Error statusError(const HttpResponse& response) {
  Error error = badServerResponseError(response).value_or(
      urlError(kURLErrorBadServerResponse, response.url, "bad server response"));
  if (std::optional<Json> body = parseJson(response.body); body && lumIsEnvelope(*body)) {
    if (std::optional<std::string> msg = jsonString(*body, "msg"); msg && !msg->empty())
      error.userInfo[kLocalizedDescriptionKey] = *msg;
    error.userInfo[kLumNetworkErrorInfoKey] = std::move(*body);
  }
  error.userInfo[kLumHTTPStatusCodeKey] = response.statusCode;
  return error;
}

// A body that parses as JSON becomes that value; JSON nested too deeply to
// handle safely nothing (a malformed answer); anything else raw bytes.
std::optional<Json> decodeBody(const std::string& body) {
  if (body.empty()) return std::nullopt;
  if (auto parsed = parseJson(body)) return parsed;
  const size_t first = body.find_first_not_of(" \t\r\n");
  if (first != std::string::npos && (body[first] == '[' || body[first] == '{') && exceedsJsonDepth(body)) {
    return std::nullopt;
  }
  return Json::binary(std::vector<std::uint8_t>(body.begin(), body.end()));
}

}  // namespace

namespace api_detail {

// What one answer comes to for the callbacks: the failure, or the decoded
// body. Settled once, by the thread that decodes (the session's worker or a
// background queue); read afterwards on the main queue, which the session's
// queueing orders after the write.
struct Outcome {
  // Where the answer was decoded, so that what the callbacks leave of it is
  // freed there (see release()).
  enum class DecodedOn { main, worker, pool };

  bool ready = false;
  DecodedOn decodedOn = DecodedOn::main;
  OptionalError failed;
  std::optional<Json> decoded;

  void settle(HttpResponse& answer, OptionalError& error, DecodedOn on) {
    failed = std::move(error);
    if (!failed && (answer.statusCode < 200 || answer.statusCode > 299)) failed = statusError(answer);
    if (!failed) decoded = decodeBody(answer.body);
    answer.body.clear();
    decodedOn = on;
    ready = true;
  }
};

// The tasks a manager started, held weakly: a task lives until its
// completion has run, so an expired entry is a finished request.
class InFlightTasks {
 public:
  void add(const std::shared_ptr<LumURLSessionDataTask>& task) {
    MutexLock lock(mu_);
    std::erase_if(tasks_, [](const std::weak_ptr<LumURLSessionDataTask>& entry) { return entry.expired(); });
    tasks_.push_back(task);
  }

  // Requests sent and not yet completed, for choosing where answers are
  // decoded.
  void started() { running_.fetch_add(1, std::memory_order_relaxed); }
  void completed() { running_.fetch_sub(1, std::memory_order_relaxed); }
  int running() const { return running_.load(std::memory_order_relaxed); }
  std::vector<std::shared_ptr<LumURLSessionDataTask>> takeAll() {
    std::vector<std::weak_ptr<LumURLSessionDataTask>> taken;
    {
      MutexLock lock(mu_);
      taken.swap(tasks_);
    }
    std::vector<std::shared_ptr<LumURLSessionDataTask>> live;
    for (const auto& entry : taken)
      if (auto task = entry.lock()) live.push_back(std::move(task));
    return live;
  }

 private:
  Mutex mu_;
  std::vector<std::weak_ptr<LumURLSessionDataTask>> tasks_ LUM_GUARDED_BY(mu_);
  std::atomic<int> running_{0};
};

// Where the answers of a burst are decoded: the session queues the
// completions that finished together as one block, which runs on a pool
// thread; each completion decodes its answer there and leaves its callback
// in the block's collection, and the collection reaches the main queue as
// one block. The session's worker goes on driving the other transfers, and
// the main thread wakes once per burst for finished values only.
class DecodeQueue final : public Queue {
 public:
  static const std::shared_ptr<DecodeQueue>& shared() {
    static auto* queue = new std::shared_ptr<DecodeQueue>(std::make_shared<DecodeQueue>());
    return *queue;
  }

  void async(Block block) override {
    if (!block) return;
    DispatchQueue::global()->async([block = std::move(block)] {
      std::vector<Block> finished;
      collected() = &finished;
      block();
      collected() = nullptr;
      if (finished.empty()) return;
      MainQueue::shared()->async([finished = std::move(finished)]() mutable {
        std::vector<Json> answers;
        {
          // Restores the outer batch's list when a callback runs the main
          // queue in turn (and on the way out of an exception).
          struct Releasing {
            std::vector<Json>* outer;
            explicit Releasing(std::vector<Json>* list) : outer(std::exchange(releasing(), list)) {}
            ~Releasing() { releasing() = outer; }
          } scope(&answers);
          for (Block& callback : finished) {
            callback();
            callback = nullptr;  // release what it captured before the next one runs
          }
        }
        if (!answers.empty()) DispatchQueue::global()->async([answers = std::move(answers)] {});
      });
    });
  }
  const std::string& label() const override { return label_; }
  bool isCurrent() const override { return collected() != nullptr; }

  // Hands `callback` to the main queue: with the running block's collection
  // when called from one, else at once.
  static void toMain(Block callback) {
    if (std::vector<Block>* batch = collected()) {
      batch->push_back(std::move(callback));
    } else {
      MainQueue::shared()->async(std::move(callback));
    }
  }

  // Frees `answer` on a pool thread: with the other answers of the batch
  // whose callbacks are running, else on its own.
  static void release(Json answer) {
    if (std::vector<Json>* answers = releasing()) {
      answers->push_back(std::move(answer));
    } else {
      DispatchQueue::global()->async([answer = std::make_shared<Json>(std::move(answer))] {});
    }
  }

 private:
  static std::vector<Block>*& collected() {
    thread_local std::vector<Block>* batch = nullptr;
    return batch;
  }
  // On the main thread, while a batch's callbacks run.
  static std::vector<Json>*& releasing() {
    thread_local std::vector<Json>* answers = nullptr;
    return answers;
  }
  const std::string label_ = "com.lumio.api.decode";
};

}  // namespace api_detail

FormFields queryStringPairs(const Json& parameters) {
  FormFields out;
  if (parameters.is_object()) appendPairs("", parameters, out);
  return out;
}

std::optional<HttpRequest> LumRequestSerializer::requestWithMethod(const std::string& method, const std::string& url,
                                                                   const Json& parameters, Error* error) const {
  auto parts = parseURL(url);
  if (!parts || (parts->scheme != "https" && parts->scheme != "http")) {
    if (error) *error = urlError(kURLErrorBadURL, url, "the URL cannot be used: " + url);
    return std::nullopt;
  }
  HttpRequest request;
  request.method = method;
  request.url = url;
  request.headers = headers_;
  const bool hasParameters = parameters.is_object() && !parameters.empty();
  if (parametersInQuery(method)) {
    if (hasParameters) {
      const std::string query = formURLEncodedString(queryStringPairs(parameters));
      request.url += (parts->hasQuery ? "&" : "?") + query;
    }
  } else if (kind_ == Kind::JSON) {
    request.setBody(jsonBody(parameters.is_null() ? Json::object() : parameters));
  } else {
    request.setBody(formURLEncodedBody(queryStringPairs(parameters)));
  }
  return request;
}

void LumURLSessionDataTask::resume() {
  if (resumed_ || !session_) return;
  resumed_ = true;
  Application::shared().addRunningSessionRequests(1);
  if (auto inFlight = inFlight_.lock()) inFlight->started();
  // The request in flight keeps its task alive until the completion has run.
  handle_ = session_->send(request_, [self = shared_from_this(), done = std::move(completion_)](
                                         HttpResponse response, OptionalError error) mutable {
    done(std::move(self), std::move(response), std::move(error));
  });
  // Listed once the handle is set, so cancelAllTasks() sees a usable one.
  if (auto inFlight = inFlight_.lock()) inFlight->add(shared_from_this());
}

void LumURLSessionDataTask::cancel() { handle_.cancel(); }

LumHTTPSessionManager::LumHTTPSessionManager(std::string baseURL, std::shared_ptr<HttpSession> session,
                                             std::shared_ptr<HTTPCookieStorage> cookies, std::string cookieDomain)
    : baseURL_(std::move(baseURL)),
      session_(std::move(session)),
      cookies_(std::move(cookies)),
      cookieDomain_(normalisedCookieDomain(cookieDomain)),
      inFlight_(std::make_shared<api_detail::InFlightTasks>()) {}

void LumHTTPSessionManager::cancelAllTasks() {
  // Cancelled outside the list's lock: a cancellation completes through the
  // task's completion queue, never here, but no lock is held across it.
  for (const auto& task : inFlight_->takeAll()) task->cancel();
}

std::string LumHTTPSessionManager::resolve(const std::string& urlString) const {
  if (auto parts = parseURL(urlString); parts && parts->isAbsolute()) return urlString;
  if (urlString.empty() || urlString.front() != '/') return baseURL_ + "/" + urlString;
  return baseURL_ + urlString;
}

void LumHTTPSessionManager::stampServiceHeaders(HttpRequest& request) const {
  // The current "csrftoken" of the service domain; the header keeps the
  // serializer's empty value until the cookie exists.
  if (cookies_) {
    for (const HTTPCookie& cookie : cookies_->cookiesForURL(baseURL_)) {
      if (cookie.name == "csrftoken" && !cookieDomain_.empty() && cookie.domain == cookieDomain_) {
        request.headers.set("X-CSRFToken", cookie.value);
        break;
      }
    }
  }
  request.serviceOnlyHeaders.push_back("X-CSRFToken");
}

std::shared_ptr<LumURLSessionDataTask> LumHTTPSessionManager::makeTask(
    std::optional<HttpRequest> request, const Error& buildError, const HttpHeaders& customHeader,
    HttpProgressHandler uploadProgress, HttpProgressHandler downloadProgress, LumTaskSuccess success,
    LumTaskFailure failure) {
  if (!request) {
    if (failure) MainQueue::shared()->async([failure, buildError] { failure(nullptr, buildError); });
    return nullptr;
  }
  for (const auto& [name, value] : customHeader)
    if (!name.empty()) request->headers.set(name, value);
  stampServiceHeaders(*request);
  request->uploadProgress = std::move(uploadProgress);
  request->downloadProgress = std::move(downloadProgress);
  // The callbacks run on the main queue with the answer decoded already,
  // so the main thread is handed only the finished value. A lone request's
  // answer is decoded by the session's worker as the exchange ends
  // (finishOnWorker: no extra hop); a request sent while others are in
  // flight has its answer decoded on a pool thread (DecodeQueue), so a burst
  // does not hold up the worker that drives the other transfers. Progress
  // handlers must run on the main queue, so such a request keeps it. A body
  // larger than kMainThreadDecodeLimit is always decoded on a pool thread.
  const bool alone = inFlight_->running() == 0;
  const bool onPool = !alone && !request->uploadProgress && !request->downloadProgress;
  request->completionQueue = onPool ? std::static_pointer_cast<Queue>(api_detail::DecodeQueue::shared())
                                    : std::static_pointer_cast<Queue>(MainQueue::shared());
  auto outcome = std::make_shared<api_detail::Outcome>();
  if (!onPool) {
    request->finishOnWorker = [outcome](HttpResponse& answer, OptionalError& error) {
      if (answer.body.size() > kMainThreadDecodeLimit) return;  // left to a pool thread
      outcome->settle(answer, error, api_detail::Outcome::DecodedOn::worker);
    };
  }

  auto task = std::shared_ptr<LumURLSessionDataTask>(new LumURLSessionDataTask);
  task->session_ = session_;
  task->inFlight_ = inFlight_;
  task->request_ = std::move(*request);
  task->completion_ = [outcome, onPool, inFlight = inFlight_, success = std::move(success),
                       failure = std::move(failure)](std::shared_ptr<LumURLSessionDataTask> owner,
                                                     HttpResponse response, OptionalError error) mutable {
    Application::shared().addRunningSessionRequests(-1);
    inFlight->completed();
    auto deliver = [owner = std::move(owner), success = std::move(success), failure = std::move(failure)](
                       api_detail::Outcome& settled) {
      if (settled.failed) {
        if (failure) failure(owner, *settled.failed);
      } else if (success) {
        success(owner, settled.decoded);
      }
      // What the callbacks left of the answer (all of it, or what they
      // handed back) is freed by the thread that decoded it.
      if (!settled.decoded || settled.decoded->is_null()) return;
      switch (settled.decodedOn) {
        case api_detail::Outcome::DecodedOn::worker:
          owner->session_->releaseOnWorker(std::make_shared<const Json>(std::move(*settled.decoded)));
          break;
        case api_detail::Outcome::DecodedOn::pool:
          api_detail::DecodeQueue::release(std::move(*settled.decoded));
          break;
        case api_detail::Outcome::DecodedOn::main:
          break;
      }
      settled.decoded.reset();
    };
    if (onPool) {
      // On a pool thread: decode here, call back on the main queue.
      outcome->settle(response, error, api_detail::Outcome::DecodedOn::pool);
      api_detail::DecodeQueue::toMain([outcome, deliver = std::move(deliver)]() mutable { deliver(*outcome); });
      return;
    }
    // Settled on the worker: nothing is left but the callback.
    if (outcome->ready) {
      deliver(*outcome);
      return;
    }
    // Not seen by the worker (cancelled, refused, or ended by the session's
    // shutdown: no body to speak of), or a body too large to decode there.
    if (response.body.size() <= kMainThreadDecodeLimit) {
      outcome->settle(response, error, api_detail::Outcome::DecodedOn::main);
      deliver(*outcome);
      return;
    }
    DispatchQueue::global()->async([outcome, deliver = std::move(deliver), response = std::move(response),
                                    error = std::move(error)]() mutable {
      outcome->settle(response, error, api_detail::Outcome::DecodedOn::pool);
      MainQueue::shared()->async([outcome, deliver = std::move(deliver)]() mutable { deliver(*outcome); });
    });
  };
  return task;
}

std::shared_ptr<LumURLSessionDataTask> LumHTTPSessionManager::dataTaskWithHTTPMethod(
    const std::string& method, const std::string& URLString, const LumRequestSerializer* requestSerializer,
    const Json& parameters, const HttpHeaders& customHeader, HttpProgressHandler uploadProgress,
    HttpProgressHandler downloadProgress, LumTaskSuccess success, LumTaskFailure failure) {
  const LumRequestSerializer& serializer = requestSerializer ? *requestSerializer : requestSerializer_;
  Error error;
  auto request = serializer.requestWithMethod(method, resolve(URLString), parameters, &error);
  return makeTask(std::move(request), error, customHeader, std::move(uploadProgress), std::move(downloadProgress),
                  std::move(success), std::move(failure));
}

std::shared_ptr<LumURLSessionDataTask> LumHTTPSessionManager::dataTaskWithHTTPMethod(
    const std::string& method, const std::string& URLString, const LumRequestSerializer* requestSerializer,
    const Json& parameters, HttpProgressHandler uploadProgress, HttpProgressHandler downloadProgress,
    LumTaskSuccess success, LumTaskFailure failure) {
  return dataTaskWithHTTPMethod(method, URLString, requestSerializer, parameters, HttpHeaders{},
                                std::move(uploadProgress), std::move(downloadProgress), std::move(success),
                                std::move(failure));
}

std::shared_ptr<LumURLSessionDataTask> LumHTTPSessionManager::POST(const std::string& URLString,
                                                                   const LumRequestSerializer* requestSerializer,
                                                                   const Json& parameters, HttpProgressHandler progress,
                                                                   LumTaskSuccess success, LumTaskFailure failure) {
  auto task = dataTaskWithHTTPMethod("POST", URLString, requestSerializer, parameters, std::move(progress), nullptr,
                                     std::move(success), std::move(failure));
  if (task) task->resume();
  return task;
}

std::shared_ptr<LumURLSessionDataTask> LumHTTPSessionManager::PUT(const std::string& URLString,
                                                                  const LumRequestSerializer* requestSerializer,
                                                                  const Json& parameters, LumTaskSuccess success,
                                                                  LumTaskFailure failure) {
  auto task = dataTaskWithHTTPMethod("PUT", URLString, requestSerializer, parameters, nullptr, nullptr,
                                     std::move(success), std::move(failure));
  if (task) task->resume();
  return task;
}

std::shared_ptr<LumURLSessionDataTask> LumHTTPSessionManager::POST(
    const std::string& URLString, const LumRequestSerializer* requestSerializer, const Json& parameters,
    const std::function<void(LumMultipartFormData&)>& constructingBodyWithBlock, HttpProgressHandler progress,
    LumTaskSuccess success, LumTaskFailure failure) {
  const LumRequestSerializer& serializer = requestSerializer ? *requestSerializer : requestSerializer_;
  Error error;
  // Build on the form serializer for the headers, then replace the body.
  auto request = serializer.requestWithMethod("POST", resolve(URLString), Json::object(), &error);
  if (request) {
    LumMultipartFormData form;
    std::vector<MultipartPart> parts;
    for (auto& [key, value] : queryStringPairs(parameters)) parts.push_back(MultipartPart::field(key, value));
    if (constructingBodyWithBlock) constructingBodyWithBlock(form);
    parts.insert(parts.end(), form.parts().begin(), form.parts().end());
    request->setBody(multipartBody(parts));
  }
  auto task = makeTask(std::move(request), error, HttpHeaders{}, std::move(progress), nullptr, std::move(success),
                       std::move(failure));
  if (task) task->resume();
  return task;
}

}  // namespace lum
