// The API client: the one object through which the library and the host app
// call the REST service by operation name. This header holds its core: the
// generic request operations every endpoint operation is built on, the
// promise forms, experiment membership, image uploads and reachability.
// Endpoint operations live in per-domain category classes
// (lum_api_client_<domain>.h) that LumAPIClient derives from, so each domain
// keeps its operations in files of its own while callers see one client.
//
// The request convention every endpoint operation follows:
//   1. a missing required argument calls the block at once, on the caller's
//      thread, with network error -1000, and sends nothing;
//   2. the path is a fixed template with each value percent-encoded as one
//      segment (lum_api_path.h);
//   3. parameters carry the keys the operation names; absent optional
//      arguments are left out;
//   4. one generic operation below sends the request (form-encoded unless the
//      operation says JSON);
//   5. the payload is mapped (a model, a page, one value, or unchanged) and
//      the block is called exactly once.
//
// Errors: the runner's (lum_networking.h): network errors of the service,
// -998, -999 (failed upload), -1000; transport errors of
// platform/url_error.h unchanged.
//
// Threads: operations may be called from any thread. Blocks run on the main
// queue, except the argument check of step 1. The `networkRequired` and
// `requestIdentifier` arguments are accepted and have no effect.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lum/api/lum_api_blocks.h"
#include "lum/api/lum_api_client_ask.h"
#include "lum/api/lum_api_client_badge.h"
#include "lum/api/lum_api_client_community.h"
#include "lum/api/lum_api_client_core_endpoints.h"
#include "lum/api/lum_api_client_notification.h"
#include "lum/api/lum_api_client_plan.h"
#include "lum/api/lum_api_client_punch.h"
#include "lum/api/lum_api_client_purchase.h"
#include "lum/api/lum_api_client_share_type.h"
#include "lum/api/lum_api_client_social.h"
#include "lum/api/lum_api_client_soup.h"
#include "lum/api/lum_api_client_user.h"
#include "lum/api/lum_api_client_vocabulary.h"
#include "lum/api/lum_network_error.h"
#include "lum/api/lum_networking.h"
#include "lum/model/lm_model.h"
#include "lum/model/lm_objects_model.h"
#include "lum/model/model_result.h"
#include "lum/platform/main_queue.h"
#include "lum/platform/promise.h"

namespace lum {

// Settings of the object-storage client used by uploads.
struct OSSClientConfiguration {
  int maxRetryCount = 2;
  double timeoutIntervalForRequest = 60;
  double timeoutIntervalForResource = 86400;
};

class LumAPIClient : public LumAPIClientGeneral,
                     public LumAPIClientAsk,
                     public LumAPIClientBadge,
                     public LCAPIClient,
                     public LumAPIClientNotification,
                     public LumAPIClientPlan,
                     public LumAPIClientPunch,
                     public LumAPIClientPunchReminder,
                     public LumAPIClientPurchase,
                     public LumAPIClientShareType,
                     public LumAPIClientSocial,
                     public LumAPIClientSoup,
                     public LumAPIClientUser,
                     public LumAPIClientVocabulary {
 public:
  // The process-wide client, created on first call (its React Native module
  // is registered by startLumFoundation(), lum_api_client_native_module.h).
  static std::shared_ptr<LumAPIClient> sharedClient();

  // A client over `networking` (the shared runner unless a test gives one).
  explicit LumAPIClient(std::shared_ptr<LumNetworking> networking);
  LumAPIClient(const LumAPIClient&) = delete;
  LumAPIClient& operator=(const LumAPIClient&) = delete;

  LumNetworking& networking() { return *networking_; }
  OSSClientConfiguration ossConf;

  // Generic requests; the data forms hand the runner's outcome on unchanged.
  void dataWithAPI(const std::string& API, const std::string& method, const Json& params, bool networkRequired,
                   LumDataBlock block);
  void dataWithAPI(const std::string& API, const std::string& method, const Json& params,
                   const std::string& requestIdentifier, bool networkRequired, LumDataBlock block);
  void rawDataWithAPI(const std::string& API, const std::string& method, const Json& params, bool networkRequired,
                      LumDataBlock block);
  void getDataWithAPI(const std::string& API, const std::string& method, const Json& params, bool networkRequired,
                      LumDataBlock block);
  void resultWithAPI(const std::string& API, const std::string& method, const Json& params, bool networkRequired,
                     LumResultBlock block);

  // GET, mapped to T; the block is posted to the main queue once more.
  template <class T>
  void modelWithAPI(const std::string& API, const Json& parameters, bool networkRequired, LumModelBlock<T> block) {
    (void)networkRequired;
    networking_->dataWithHTTPMethod(
        "GET", API, parameters, [block](const std::optional<Json>& data, const OptionalError& error) {
          if (!block) return;
          if (error) {
            MainQueue::shared()->async([block, error] { block(ModelResult<T>(), error); });
            return;
          }
          ModelResult<T> result = data ? T::modelWithJSON(*data) : ModelResult<T>();
          MainQueue::shared()->async(
              [block, result = std::move(result)]() mutable { block(std::move(result), std::nullopt); });
        });
  }
  template <class T>
  void modelWithAPI(const std::string& API, const Json& parameters, const std::string& requestIdentifier,
                    bool networkRequired, LumModelBlock<T> block) {
    (void)requestIdentifier;
    modelWithAPI<T>(API, parameters, networkRequired, std::move(block));
  }

  // The caller's method, mapped to T; the block runs in the runner's
  // completion (main queue).
  template <class T>
  void modelWithMethod(const std::string& method, const std::string& api, const Json& parameters,
                       LumModelBlock<T> completion) {
    networking_->dataWithHTTPMethod(method, api, parameters,
                                    [completion](const std::optional<Json>& data, const OptionalError& error) {
                                      if (!completion) return;
                                      if (error) return completion(ModelResult<T>(), error);
                                      completion(data ? T::modelWithJSON(*data) : ModelResult<T>(), std::nullopt);
                                    });
  }

  // Promise of one model from an object payload, mapped straight through
  // the key map: an empty object is a model with nothing set. A payload that
  // is not an object rejects with -998, a mapping error with that error.
  template <class T>
  Promise<T> fetchModel(const std::string& url, int encoding, const Json& parameter) {
    Promise<T> promise;
    networking_->fetchWithMethod("GET", url, encoding, parameter)
        .then(
            [promise](const Json& payload) mutable {
              if (!payload.is_object())
                return promise.reject(LumNetworkError::networkErrorWithType(LumNetworkErrorMalformedResponse));
              T model;
              MappingContext context;
              const ModelDescriptor& descriptor = T::JSONKeyPathsByPropertyKey();
              if (descriptor.map(payload, model, context)) return promise.fulfil(std::move(model));
              Error error;
              model_detail::reportModelError(context.takeError(), descriptor.className(), &error);
              promise.reject(error);
            },
            [promise](const Error& error) mutable { promise.reject(error); });
    return promise;
  }
  template <class T>
  Promise<std::vector<T>> fetchModels(const std::string& url, int encoding, const Json& parameter) {
    Promise<std::vector<T>> promise;
    networking_->fetchWithMethod("GET", url, encoding, parameter)
        .then(
            [promise](const Json& payload) mutable {
              Error error;
              if (!payload.is_array()) return promise.reject(LumNetworkError::networkErrorWithType(-998));
              ModelResult<T> result = T::modelWithJSON(payload, &error);
              if (!error.domain.empty()) return promise.reject(error);
              promise.fulfil(result.takeArray().value_or(std::vector<T>{}));
            },
            [promise](const Error& error) mutable { promise.reject(error); });
    return promise;
  }

  // Cancels every request of this client still in flight (uploads too):
  // each one's block then gets the transport's cancellation error (-999)
  // exactly once, on the main queue. Requests cannot be cancelled one by
  // one by identifier.
  void cancelALLRequest() { networking_->sessionManager().cancelAllTasks(); }

  // Reachability of a general connection, and of an outside host
  // ("/network/stabilityProbeHost").
  bool isNetworkAvailable() const;
  bool isNetworkStable() const;

  // Whether this device is in the "experiment" group of `codeName`.
  void hasExperimentQualificationWithCodeName(const std::string& codeName, std::function<void(bool)> block);

  // Multipart image upload (always a POST): "type" 1 or 2 when `paraType` is
  // 1 or 2, "name" when given, one file part named `imageName` holding
  // `data` as "image/jpeg" under a file name of the current time in
  // microseconds. A failed envelope gives -999 with its "msg".
  void uploadImageData(const std::string& data, const std::string& API, const std::string& method,
                       const std::string& imageName, int paraType, const std::optional<std::string>& paraName,
                       LumDataBlock block);
  void uploadPostImageWithImageData(const std::string& imageData, LumDataBlock block);
  void uploadFeedbackImageWithImageData(const std::string& imageData, LumDataBlock block);

  // The error of a missing required argument: -1000 with `message`, or "未知错误".
  static Error missingArgumentError(const std::optional<std::string>& message = std::nullopt);

 private:
  std::shared_ptr<LumNetworking> networking_;
};

}  // namespace lum
