/*
 * Looks up IP information from an HTTP service. query builds the getIpInfo URL from the configured
 * base URL and sends it on the shared session, with completions on queue_. interpretBody then
 * turns the body into either the "data" member or an error. The static entry points forward to a
 * lazily created shared instance; getIpAddressCompletion asks about "myip" and adds a log object
 * holding either the result or the error text.
 */
#include "lum/dnspod/lm_ip_address_utility.h"

#include "lum/platform/http_session.h"
#include "lum/platform/lazy_shared.h"
#include "lum/platform/settings.h"
#include "lum/platform/url.h"

namespace lum {
namespace {

LazyShared<LMIPAddressUtility>& sharedUtility() {
  static auto* shared = new LazyShared<LMIPAddressUtility>([] { return std::make_shared<LMIPAddressUtility>(); });
  return *shared;
}

// The "%@" text of a JSON value: strings as they are, anything else as JSON.
std::string describe(const Json& value) {
  // Used for error messages: string data gives its text unquoted, null gives "(null)", and
  // objects, arrays and numbers give their serialized JSON.
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return "(null)";
  return toJsonText(value);
}

}  // namespace

LMIPAddressUtility::LMIPAddressUtility()
    : queue_(DispatchQueue::create(kLMIPAddressUtilityQueueName)), baseURL_([] {
        // Trailing slashes are removed so appending "/service/..." yields a single slash.
        std::string url = Settings::shared()->string("/ipInfo/baseURL", kLMIPAddressDefaultBaseURL);
        while (!url.empty() && url.back() == '/') url.pop_back();
        return url;
      }()) {}

std::shared_ptr<LMIPAddressUtility> LMIPAddressUtility::defaultUtility() { return sharedUtility().get(); }

void LMIPAddressUtility::getIpAddress(const std::string& ip, InfoBlock completion) {
  defaultUtility()->query(ip, std::move(completion));
}

void LMIPAddressUtility::getIpAddressCompletion(InfoLogBlock completion) {
  getIpAddress("myip", [completion = std::move(completion)](const std::optional<Json>& information,
                                                            const OptionalError& error) {
    // Without a completion, no log is built.
    if (!completion) return;
    Json log = Json::object();
    if (error) {
      log["get_ip_error"] = error->localizedDescription();
    } else {
      // On success the log holds the information, or JSON null when none came back.
      log["ip"] = information.value_or(Json());
    }
    completion(information, error, log);
  });
}

void LMIPAddressUtility::interpretBody(const std::string& body, std::optional<Json>& information,
                                       OptionalError& error) {
  // Both outputs are cleared first, and each path below sets exactly one of them.
  information.reset();
  error.reset();
  if (body.empty()) {
    error = Error::make(LMIPAddressUtilityErrorDomain, 0, "server empty response");
    return;
  }
  const std::optional<Json> json = parseJson(body);
  if (!json) {
    error = Error::make(LMIPAddressUtilityErrorDomain, 1, "parse json error");
    return;
  }
  const Json* code = json->is_object() ? jsonMember(*json, "code") : nullptr;
  const Json* data = json->is_object() ? jsonMember(*json, "data") : nullptr;
  // Success needs an object whose "code" reads as integer 0 through jsonIntValue. Otherwise the
  // error carries the data text, e.g. {"code":1,"data":"bad ip"} gives error code 1 with message
  // "bad ip"; a success with no "data" gives JSON null.
  if (code && jsonIntValue(*code) == int64_t{0}) {
    information = data ? *data : Json();
    return;
  }
  error = Error::make(LMIPAddressUtilityErrorDomain, 1, describe(data ? *data : Json()));
}

void LMIPAddressUtility::query(const std::string& ip, InfoBlock completion) {
  HttpRequest request;
  request.url = baseURL_ + "/service/getIpInfo.php?ip=" + percentEncodeComponent(ip);
  request.completionQueue = queue_;
  HttpSession::shared()->send(std::move(request),
                              [completion = std::move(completion)](HttpResponse response, OptionalError error) {
                                if (!completion) return;
                                // Transport errors are passed on unchanged with no information,
                                // and the body is not read.
                                if (error) return completion(std::nullopt, error);
                                std::optional<Json> information;
                                OptionalError failure;
                                interpretBody(response.body, information, failure);
                                completion(information, failure);
                              });
}

}  // namespace lum
