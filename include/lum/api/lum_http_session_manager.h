// The REST service's HTTP session: builds requests from a method, a URL
// string (relative to the REST origin, or absolute) and parameters, stamps
// the default headers and the "X-CSRFToken" header, and decodes answers.
//
// Parameters: a JSON object (or null). The form serializer puts them in the
// query string for GET, HEAD and DELETE and in an
// "application/x-www-form-urlencoded" body otherwise; the JSON serializer
// puts them in the query string for GET, HEAD and DELETE and in a JSON body
// otherwise. Nested values are written as "key[]=v" (arrays) and
// "key[sub]=v" (objects); booleans as 1 and 0.
//
// Answers: a body that parses as JSON reaches `success` as that value; any
// other body as raw bytes (a JSON binary value). A status outside 200..299
// is always a failure with the transport's error -1011 (kURLErrorDomain),
// the HTTP status under kLumHTTPStatusCodeKey; when the body is an envelope,
// its "msg" is the description and the whole envelope rides under
// kLumNetworkErrorInfoKey ("com.lumio.error.info"). Only a 2xx answer can
// give an error of the network domain (lum_networking.h). Transport failures
// reach `failure` unchanged.
//
// The service's cookies (from the shared cookie store) and "X-CSRFToken"
// reach only hosts inside the service cookie domain ("/service/cookieDomain");
// a request to any other host, or a redirect leaving the domain, carries
// neither.
//
// Threads: tasks may be built and started on any thread. `success` and
// `failure` run on the main queue, exactly once per started task (or once
// for a task that could not be built), with the answer decoded already
// off the main thread (a lone request's by the session's worker as it
// ends, those of a burst and large ones on a pool thread), so the main
// thread only runs the callback.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lum/platform/error.h"
#include "lum/platform/http_body.h"
#include "lum/platform/http_cookie_storage.h"
#include "lum/platform/http_headers.h"
#include "lum/platform/http_session.h"
#include "lum/platform/json.h"

namespace lum {

class LumHTTPSessionManager;
namespace api_detail {
class InFlightTasks;
}  // namespace api_detail

// One request built by the session manager; resume() sends it.
class LumURLSessionDataTask : public std::enable_shared_from_this<LumURLSessionDataTask> {
 public:
  void resume();
  void cancel();
  const HttpRequest& request() const { return request_; }

 private:
  friend class LumHTTPSessionManager;
  LumURLSessionDataTask() = default;
  std::shared_ptr<HttpSession> session_;
  HttpRequest request_;
  std::function<void(std::shared_ptr<LumURLSessionDataTask>, HttpResponse, OptionalError)> completion_;
  HttpTask handle_;
  bool resumed_ = false;
  // The manager's list of started tasks, for cancelAllTasks().
  std::weak_ptr<api_detail::InFlightTasks> inFlight_;
};

// The decoded answer is the callback's own: it may move from it; a callback
// taking it as const& works unchanged. What it leaves there (or puts back)
// is freed afterwards on the thread that decoded it.
using LumTaskSuccess = std::function<void(const std::shared_ptr<LumURLSessionDataTask>& task,
                                          std::optional<Json>& responseObject)>;
using LumTaskFailure = std::function<void(const std::shared_ptr<LumURLSessionDataTask>& task, const Error& error)>;

class LumRequestSerializer {
 public:
  enum class Kind { Form, JSON };
  explicit LumRequestSerializer(Kind kind) : kind_(kind) {}

  Kind kind() const { return kind_; }
  void setValueForHTTPHeaderField(const std::string& value, const std::string& field) {
    headers_.set(field, value);
  }
  const HttpHeaders& HTTPRequestHeaders() const { return headers_; }

  // Builds the request for an absolute, already escaped URL. Nothing when
  // the URL cannot be used; the reason goes to `error`.
  std::optional<HttpRequest> requestWithMethod(const std::string& method, const std::string& url,
                                               const Json& parameters, Error* error) const;

 private:
  Kind kind_;
  HttpHeaders headers_;
};

// Collects the parts of a multipart body.
class LumMultipartFormData {
 public:
  void appendPartWithFileData(std::string data, std::string name, std::string fileName, std::string mimeType) {
    parts_.push_back(MultipartPart::file(std::move(name), std::move(fileName), std::move(mimeType), std::move(data)));
  }
  void appendPartWithFormData(std::string data, std::string name) {
    parts_.push_back(MultipartPart::field(std::move(name), std::move(data)));
  }
  const std::vector<MultipartPart>& parts() const { return parts_; }

 private:
  std::vector<MultipartPart> parts_;
};

// "key=value" pairs of `parameters` in the order and nesting the service
// expects (see above).
FormFields queryStringPairs(const Json& parameters);

class LumHTTPSessionManager {
 public:
  // A manager on `baseURL` ("https://api.lumio.test") over `session`,
  // reading "csrftoken" from `cookies` (the session's jar) within
  // `cookieDomain` (".lumio.test"; written without the dot it is normalised,
  // see platform/service_cookie_domain.h).
  LumHTTPSessionManager(std::string baseURL, std::shared_ptr<HttpSession> session,
                        std::shared_ptr<HTTPCookieStorage> cookies, std::string cookieDomain);
  LumHTTPSessionManager(const LumHTTPSessionManager&) = delete;
  LumHTTPSessionManager& operator=(const LumHTTPSessionManager&) = delete;

  const std::string& baseURL() const { return baseURL_; }
  LumRequestSerializer& requestSerializer() { return requestSerializer_; }
  LumRequestSerializer& JSONRequestSerializer() { return jsonRequestSerializer_; }
  const std::shared_ptr<HttpSession>& session() const { return session_; }

  // Cancels every task of this manager that was started and has not yet
  // completed: each completes once with the cancellation error (-999).
  void cancelAllTasks();

  // Resolves `urlString` against the base URL: absolute URLs stay as they are.
  std::string resolve(const std::string& urlString) const;

  // Builds a task (not started). A null serializer means requestSerializer().
  // When the request cannot be built, `failure` is queued on the main queue
  // with the reason and nothing is returned.
  std::shared_ptr<LumURLSessionDataTask> dataTaskWithHTTPMethod(
      const std::string& method, const std::string& URLString, const LumRequestSerializer* requestSerializer,
      const Json& parameters, const HttpHeaders& customHeader, HttpProgressHandler uploadProgress,
      HttpProgressHandler downloadProgress, LumTaskSuccess success, LumTaskFailure failure);
  std::shared_ptr<LumURLSessionDataTask> dataTaskWithHTTPMethod(
      const std::string& method, const std::string& URLString, const LumRequestSerializer* requestSerializer,
      const Json& parameters, HttpProgressHandler uploadProgress, HttpProgressHandler downloadProgress,
      LumTaskSuccess success, LumTaskFailure failure);

  std::shared_ptr<LumURLSessionDataTask> POST(const std::string& URLString,
                                              const LumRequestSerializer* requestSerializer, const Json& parameters,
                                              HttpProgressHandler progress, LumTaskSuccess success,
                                              LumTaskFailure failure);
  std::shared_ptr<LumURLSessionDataTask> PUT(const std::string& URLString,
                                             const LumRequestSerializer* requestSerializer, const Json& parameters,
                                             LumTaskSuccess success, LumTaskFailure failure);
  // A multipart POST whose body `constructingBodyWithBlock` fills; parameters
  // become plain fields ahead of the parts. Started at once.
  std::shared_ptr<LumURLSessionDataTask> POST(const std::string& URLString,
                                              const LumRequestSerializer* requestSerializer, const Json& parameters,
                                              const std::function<void(LumMultipartFormData&)>& constructingBodyWithBlock,
                                              HttpProgressHandler progress, LumTaskSuccess success,
                                              LumTaskFailure failure);

 private:
  std::shared_ptr<LumURLSessionDataTask> makeTask(std::optional<HttpRequest> request, const Error& buildError,
                                                  const HttpHeaders& customHeader, HttpProgressHandler uploadProgress,
                                                  HttpProgressHandler downloadProgress, LumTaskSuccess success,
                                                  LumTaskFailure failure);
  void stampServiceHeaders(HttpRequest& request) const;

  const std::string baseURL_;
  const std::shared_ptr<HttpSession> session_;
  const std::shared_ptr<HTTPCookieStorage> cookies_;
  const std::string cookieDomain_;
  LumRequestSerializer requestSerializer_{LumRequestSerializer::Kind::Form};
  LumRequestSerializer jsonRequestSerializer_{LumRequestSerializer::Kind::JSON};
  const std::shared_ptr<api_detail::InFlightTasks> inFlight_;
};

}  // namespace lum
