/*
 * Routes API calls to a LumNetworking instance and unpacks the replies that need it. The
 * process-wide client from sharedClient is built lazily around LumNetworking::shared(). The
 * dataWithAPI overloads, rawDataWithAPI, getDataWithAPI and resultWithAPI all end in one
 * form-encoded dataWithHTTPMethod call. Image uploads skip that path: they go straight to the
 * session manager as multipart POSTs, and their JSON envelope is checked here. The client also
 * answers reachability questions and looks up experiment groups by the vendor device identifier.
 */
#include "lum/api/lum_api_client.h"

#include <chrono>

#include "lum/api/lum_api_path.h"
#include "lum/api/lum_envelope.h"
#include "lum/platform/app_info.h"
#include "lum/platform/clock.h"
#include "lum/platform/lazy_shared.h"
#include "lum/platform/reachability.h"
#include "lum/platform/settings.h"
#include "lum/platform/url.h"

namespace lum {

std::shared_ptr<LumAPIClient> LumAPIClient::sharedClient() {
  // The runner's shared instance is built under a lock of its own, never this one.
  static auto* shared =
      new LazyShared<LumAPIClient>([] { return std::make_shared<LumAPIClient>(LumNetworking::shared()); });
  // After the first build, every call returns the same shared client.
  return shared->get();
}

LumAPIClient::LumAPIClient(std::shared_ptr<LumNetworking> networking) : networking_(std::move(networking)) {}

Error LumAPIClient::missingArgumentError(const std::optional<std::string>& message) {
  // A given message travels with the error; without one, the error carries only its type.
  return message ? LumNetworkError::networkErrorWithType(LumNetworkErrorMissingArgument, message)
                 : LumNetworkError::networkErrorWithType(LumNetworkErrorMissingArgument);
}

void LumAPIClient::dataWithAPI(const std::string& API, const std::string& method, const Json& params,
                               bool networkRequired, LumDataBlock block) {
  (void)networkRequired;
  // Parameters are always form-encoded, and the callback is handed to the networking layer to
  // report the result.
  networking_->dataWithHTTPMethod(method, API, LumParameterEncodingTypeForm, params, std::move(block));
}

void LumAPIClient::dataWithAPI(const std::string& API, const std::string& method, const Json& params,
                               const std::string& requestIdentifier, bool networkRequired, LumDataBlock block) {
  (void)requestIdentifier;
  // The identifier plays no part in the request, so this overload behaves exactly like the one
  // above.
  dataWithAPI(API, method, params, networkRequired, std::move(block));
}

void LumAPIClient::rawDataWithAPI(const std::string& API, const std::string& method, const Json& params,
                                  bool networkRequired, LumDataBlock block) {
  dataWithAPI(API, method, params, networkRequired, std::move(block));
}

void LumAPIClient::getDataWithAPI(const std::string& API, const std::string& method, const Json& params,
                                  bool networkRequired, LumDataBlock block) {
  // getDataWithAPI passes through rawDataWithAPI into dataWithAPI, so all three send identical
  // requests.
  rawDataWithAPI(API, method, params, networkRequired, std::move(block));
}

void LumAPIClient::resultWithAPI(const std::string& API, const std::string& method, const Json& params,
                                 bool networkRequired, LumResultBlock block) {
  // The payload is dropped; the callback receives only whether an error was set, plus that error.
  dataWithAPI(API, method, params, networkRequired, [block](const std::optional<Json>&, const OptionalError& error) {
    if (block) block(error.has_value(), error);
  });
}

bool LumAPIClient::isNetworkAvailable() const { return Reachability::forInternetConnection().isReachable(); }

bool LumAPIClient::isNetworkStable() const {
  // The probe host comes from settings and falls back to the built-in default when the key is
  // unset.
  const std::string host = Settings::shared()->string("/network/stabilityProbeHost", "www.example.com");
  return Reachability::withHostName(host).isReachable();
}

void LumAPIClient::hasExperimentQualificationWithCodeName(const std::string& codeName,
                                                          std::function<void(bool)> block) {
  const std::string deviceId = DeviceInfo::current().identifierForVendor;
  // Without a vendor identifier there is nothing to look up, so the answer is false and no request
  // is made.
  if (deviceId.empty()) {
    if (block) block(false);
    return;
  }
  networking_->dataWithHTTPMethod(
      "GET", "/api/v2/experiment/user_experiment/?device_id=" + lumPathComponent(deviceId), Json(),
      [block, codeName](const std::optional<Json>& data, const OptionalError& error) {
        if (!block) return;
        // An error, a missing body or a body that is not an array all answer false.
        if (error || !data || !data->is_array()) return block(false);
        for (const Json& entry : *data) {
          // The first entry whose "experiment" equals codeName decides the answer, and later
          // entries are ignored. For example, [{"experiment":"x","group":"control"}] with codeName
          // "x" answers false.
          if (jsonString(entry, "experiment") == codeName) return block(jsonString(entry, "group") == "experiment");
        }
        block(false);
      });
}

void LumAPIClient::uploadImageData(const std::string& data, const std::string& API, const std::string& method,
                                   const std::string& imageName, int paraType,
                                   const std::optional<std::string>& paraName, LumDataBlock block) {
  (void)method;  // uploads are always POSTs
  Json parameters = Json::object();
  // Only types 1 and 2 are sent; any other value leaves the "type" field out.
  if (paraType == 1 || paraType == 2) parameters["type"] = paraType;
  if (paraName) parameters["name"] = *paraName;
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                          Clock::shared()->wallNow().time_since_epoch())
                          .count();
  // The file name is the wall-clock time in microseconds since the epoch, so two uploads within
  // the same microsecond get the same name.
  const std::string fileName = std::to_string(micros);
  networking_->sessionManager().POST(
      percentEscapeURL(API), nullptr, parameters,
      [&](LumMultipartFormData& form) { form.appendPartWithFileData(data, imageName, fileName, "image/jpeg"); },
      nullptr,
      [block](const std::shared_ptr<LumURLSessionDataTask>&, const std::optional<Json>& response) {
        if (!block) return;
        // A reply that is not a JSON object is reported as malformed.
        if (!response || !response->is_object())
          return block(std::nullopt, LumNetworkError::networkErrorWithType(LumNetworkErrorMalformedResponse));
        const LumEnvelopeStatus status = lumEnvelopeStatusCode(*response);
        // An envelope status that cannot be used is also reported as malformed. A usable but
        // nonzero code becomes an upload failure carrying the server's "msg".
        if (status.isUnusable())
          return block(std::nullopt, LumNetworkError::networkErrorWithType(LumNetworkErrorMalformedResponse));
        if (status.code != 0)
          return block(std::nullopt,
                       LumNetworkError::networkErrorWithType(LumNetworkErrorUploadFailed, jsonString(*response, "msg")));
        const Json* payload = jsonMember(*response, "data");
        // A missing or null "data" member still counts as success, with no payload.
        block(payload && !payload->is_null() ? std::optional<Json>(*payload) : std::nullopt, std::nullopt);
      },
      [block](const std::shared_ptr<LumURLSessionDataTask>&, const Error& error) {
        // Transport failures reach the caller unchanged.
        if (block) block(std::nullopt, error);
      });
}

void LumAPIClient::uploadPostImageWithImageData(const std::string& imageData, LumDataBlock block) {
  uploadImageData(imageData, "/api/v1/media/image/user/upload", "POST", "image_file", 2, std::nullopt,
                  std::move(block));
}

void LumAPIClient::uploadFeedbackImageWithImageData(const std::string& imageData, LumDataBlock block) {
  // The two upload helpers differ only in type: 1 here for feedback, 2 above for posts.
  uploadImageData(imageData, "/api/v1/media/image/user/upload", "POST", "image_file", 1, std::nullopt,
                  std::move(block));
}

}  // namespace lum
