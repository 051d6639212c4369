/*
 * Sends the word-learning and applet-market requests for the shared client. Most calls check their
 * required argument first; when it is missing or empty, they answer with a missing-argument error
 * or a rejected promise and send no request. Batch calls join their ids into one comma list and
 * return promises. Autocomplete and translate return the task they start. Applet state replies go
 * through storedStatus, and the applet lookup stores its embedded status, so LMUserInfoStore holds
 * the status before the caller's block runs.
 */
#include "lum/api/lum_api_client_vocabulary.h"

#include "api/lum_api_endpoint_support.h"
#include "lum/api/lum_api_client.h"
#include "lum/api/lum_api_path.h"
#include "lum/api/lum_network_error.h"
#include "lum/platform/main_queue.h"
#include "lum/store/lm_user_info_store.h"

namespace lum {

using endpoint_detail::clientOf;
using endpoint_detail::rejectedMissingArgument;

namespace {

constexpr const char* kLearningPath = "/api/v1/lexio/learning/";
constexpr const char* kUserAppletIdPath = "/api/v1/market/userapplet/id/";

// Writes the ids in order with commas between and none at either end, so {3, 17, 42} gives
// "3,17,42"; an empty list gives an empty string.
std::string joinIds(const std::vector<int64_t>& ids) {
  std::string out;
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i) out += ',';
    out += std::to_string(ids[i]);
  }
  return out;
}

Error malformed() { return LumNetworkError::networkErrorWithType(LumNetworkErrorMalformedResponse); }

// Decodes one applet status reply, stores it, then tells the caller.
LumDataBlock storedStatus(LumModelBlock<LMAppletStatus> block) {
  return [block = std::move(block)](const std::optional<Json>& data, const OptionalError& error) {
    if (error) {
      if (block) block(ModelResult<LMAppletStatus>(), error);
      return;
    }
    Error mappingError;
    ModelResult<LMAppletStatus> result =
        data && data->is_object() ? LMAppletStatus::modelWithJSON(*data, &mappingError) : ModelResult<LMAppletStatus>();
    // A mapping error counts as failure even when a model was produced, so a status is stored only
    // when it mapped without error.
    if (!result.model() || !mappingError.domain.empty()) {
      if (block) block(ModelResult<LMAppletStatus>(), malformed());
      return;
    }
    // The status is stored before the caller hears back, so a store read inside the block already
    // sees it.
    LMUserInfoStore::storeAppletStatus(*result.model(), nullptr);
    if (block) block(std::move(result), std::nullopt);
  };
}

// A GET on the runner's transport that hands back its task.
template <class T>
std::shared_ptr<LumURLSessionDataTask> modelTask(LumAPIClient& client, const std::string& path,
                                                 const std::string& word, LumModelCompletion<T> completion) {
  // An empty word returns a null task as well as the error, so callers must check the pointer.
  if (word.empty()) {
    if (completion) completion(ModelResult<T>(), LumAPIClient::missingArgumentError());
    return nullptr;
  }
  auto task = client.networking().sessionManager().dataTaskWithHTTPMethod(
      "GET", path, nullptr, Json{{"word", word}}, nullptr, nullptr,
      [completion](const std::shared_ptr<LumURLSessionDataTask>&, const std::optional<Json>& response) {
        if (!completion) return;
        // The reply is checked by inspectTask against 200. Its error wins, and a reply with no
        // data gives an empty result with no error.
        LumNetworkingResult outcome = LumNetworking::inspectTask(200, response);
        if (outcome.error) return completion(ModelResult<T>(), outcome.error);
        if (!outcome.data) return completion(ModelResult<T>(), std::nullopt);
        Error error;
        ModelResult<T> result = T::modelWithJSON(*outcome.data, &error);
        // Any mapping error replaces the result, so a partly mapped model is dropped.
        if (!error.domain.empty()) return completion(ModelResult<T>(), error);
        completion(std::move(result), std::nullopt);
      },
      [completion](const std::shared_ptr<LumURLSessionDataTask>&, const Error& error) {
        if (completion) completion(ModelResult<T>(), error);
      });
  // The task is started here; a null task from the session manager is returned unstarted.
  if (task) task->resume();
  return task;
}

}  // namespace

void LumAPIClientVocabulary::searchWord(const std::string& word, LumModelBlock<LMVocabulary> block) {
  if (word.empty()) {
    if (block) block(ModelResult<LMVocabulary>(), LumAPIClient::missingArgumentError());
    return;
  }
  // version 2 is sent with every search.
  clientOf(*this).modelWithMethod<LMVocabulary>("GET", "/api/v1/lexio/search/", Json{{"word", word}, {"version", 2}},
                                                std::move(block));
}

void LumAPIClientVocabulary::examplesForVocab(std::optional<int64_t> vocabularyId, LumModelBlock<LMExample> block) {
  if (!vocabularyId) {
    if (block) block(ModelResult<LMExample>(), LumAPIClient::missingArgumentError());
    return;
  }
  // The id is sent as a decimal string rather than a number.
  clientOf(*this).modelWithMethod<LMExample>("GET", "/api/v1/lexio/example/sys/",
                                             Json{{"vocabulary_id", std::to_string(*vocabularyId)}}, std::move(block));
}

void LumAPIClientVocabulary::addWord(const LMVocabulary& word, LumDataBlock block) {
  if (!word.objectId) {
    if (block) block(std::nullopt, LumAPIClient::missingArgumentError());
    return;
  }
  // The word's objectId is sent as a string, and content_type is added only when the word has one.
  Json params{{"id", std::to_string(*word.objectId)}};
  if (word.content_type) params["content_type"] = *word.content_type;
  clientOf(*this).dataWithAPI(kLearningPath, "POST", params, true, std::move(block));
}

void LumAPIClientVocabulary::iForgot(const LMVocabulary& word, LumDataBlock block) {
  // learning_id, not objectId, picks the record that is updated.
  if (!word.learning_id) {
    if (block) block(std::nullopt, LumAPIClient::missingArgumentError());
    return;
  }
  // The id follows kLearningPath's trailing slash with no slash after it, so 88 gives
  // /api/v1/lexio/learning/88.
  clientOf(*this).dataWithAPI(kLearningPath + std::to_string(*word.learning_id), "PUT", Json{{"retention", "1"}},
                              true, std::move(block));
}

// Only the learning id is required; senseId is always sent, as a string.
void LumAPIClientVocabulary::applySenseId(int64_t senseId, std::optional<int64_t> ForLearning, LumDataBlock block) {
  if (!ForLearning) {
    if (block) block(std::nullopt, LumAPIClient::missingArgumentError());
    return;
  }
  clientOf(*this).dataWithAPI(kLearningPath + std::to_string(*ForLearning), "PUT",
                              Json{{"sense", std::to_string(senseId)}}, true, std::move(block));
}

std::shared_ptr<LumURLSessionDataTask> LumAPIClientVocabulary::autocompleteWord(
    const std::string& word, LumModelCompletion<LumAutocompleteResult> completion) {
  return modelTask<LumAutocompleteResult>(clientOf(*this), "/api/v1/lexio/vocabulary/search/", word,
                                          std::move(completion));
}

std::shared_ptr<LumURLSessionDataTask> LumAPIClientVocabulary::translateWord(
    const std::string& word, LumModelCompletion<LumTranslateResult> completion) {
  return modelTask<LumTranslateResult>(clientOf(*this), "/api/v1/lexio/vocabulary/trans/", word,
                                       std::move(completion));
}

Promise<Json> LumAPIClientVocabulary::addVocabularyIds(const std::vector<int64_t>& ids) {
  // An empty list rejects at once instead of sending an empty vocabulary_ids.
  if (ids.empty()) return rejectedMissingArgument<Json>();
  return clientOf(*this).networking().fetchWithMethod("POST", kLearningPath, Json{{"vocabulary_ids", joinIds(ids)}});
}

Promise<Json> LumAPIClientVocabulary::deleteVocabularyIds(const std::vector<int64_t>& ids) {
  if (ids.empty()) return rejectedMissingArgument<Json>();
  // Every delete sends pass and force as 1.
  return clientOf(*this).networking().fetchWithMethod("PUT", kLearningPath,
                                                      Json{{"ids", joinIds(ids)}, {"pass", 1}, {"force", 1}});
}

Promise<std::vector<LMVocabulary>> LumAPIClientVocabulary::queryVocabulariesWithIds(const std::vector<int64_t>& ids) {
  if (ids.empty()) return rejectedMissingArgument<std::vector<LMVocabulary>>();
  // These three lookups differ only in the key the ids go under and, for vocabulariesWithIds, in
  // the path and the added version 2.
  return clientOf(*this).fetchModels<LMVocabulary>(kLearningPath, LumParameterEncodingTypeForm,
                                                   Json{{"vocabulary_ids", joinIds(ids)}});
}

Promise<std::vector<LMVocabulary>> LumAPIClientVocabulary::queryLearningsWithIds(const std::vector<int64_t>& ids) {
  if (ids.empty()) return rejectedMissingArgument<std::vector<LMVocabulary>>();
  return clientOf(*this).fetchModels<LMVocabulary>(kLearningPath, LumParameterEncodingTypeForm,
                                                   Json{{"ids", joinIds(ids)}});
}

Promise<std::vector<LMVocabulary>> LumAPIClientVocabulary::vocabulariesWithIds(const std::vector<int64_t>& ids) {
  if (ids.empty()) return rejectedMissingArgument<std::vector<LMVocabulary>>();
  return clientOf(*this).fetchModels<LMVocabulary>("/api/v1/lexio/vocabulary/", LumParameterEncodingTypeForm,
                                                   Json{{"ids", joinIds(ids)}, {"version", 2}});
}

void LumAPIClientVocabulary::myApplet(const std::string& codeName, LumModelBlock<LMUserApplet> block) {
  if (codeName.empty()) {
    if (block) block(ModelResult<LMUserApplet>(), LumAPIClient::missingArgumentError());
    return;
  }
  clientOf(*this).dataWithAPI(
      "/api/v1/market/userapplet/applet/" + lumPathComponent(codeName) + "/", "GET", Json(), true,
      [block = std::move(block)](const std::optional<Json>& data, const OptionalError& error) {
        if (error) {
          if (block) block(ModelResult<LMUserApplet>(), error);
          return;
        }
        Error mappingError;
        ModelResult<LMUserApplet> result = data && data->is_object()
                                               ? LMUserApplet::modelWithJSON(*data, &mappingError)
                                               : ModelResult<LMUserApplet>();
        // Same checks as storedStatus; a partly mapped or non-object reply gives a
        // malformed-response error.
        if (!result.model() || !mappingError.domain.empty()) {
          if (block) block(ModelResult<LMUserApplet>(), malformed());
          return;
        }
        // Only the embedded user_applet status is stored, and only when the applet has one.
        if (const auto& status = result.model()->user_applet) LMUserInfoStore::storeAppletStatus(*status, nullptr);
        if (block) block(std::move(result), std::nullopt);
      });
}

Promise<std::vector<LMAppletStatus>> LumAPIClientVocabulary::userAppletsWithUserID(const std::string& userId) {
  if (userId.empty()) return rejectedMissingArgument<std::vector<LMAppletStatus>>();
  return clientOf(*this).fetchModels<LMAppletStatus>("/api/v1/market/userapplet/" + lumPathComponent(userId) + "/",
                                                     LumParameterEncodingTypeForm, Json());
}

void LumAPIClientVocabulary::pricesForApplet(const std::string& codeName, bool forIAP, LumModelBlock<LMPrice> block) {
  if (codeName.empty()) {
    if (block) block(ModelResult<LMPrice>(), LumAPIClient::missingArgumentError());
    return;
  }
  // forIAP is sent as the string "1" or "0".
  clientOf(*this).modelWithMethod<LMPrice>("GET", "/api/v1/market/applet/price/",
                                           Json{{"iap", forIAP ? "1" : "0"}, {"code", codeName}}, std::move(block));
}

void LumAPIClientVocabulary::setDisable(int64_t disable, const LMUserApplet& forApplet,
                                        LumModelBlock<LMAppletStatus> block) {
  // Both the status and its objectId must be present, because that id builds the path.
  if (!forApplet.user_applet || !forApplet.user_applet->objectId) {
    if (block) block(ModelResult<LMAppletStatus>(), LumAPIClient::missingArgumentError());
    return;
  }
  changeAppletState(disable, *forApplet.user_applet->objectId, std::move(block));
}

void LumAPIClientVocabulary::changeAppletState(int64_t disable, int64_t forAppletObjectId,
                                               LumModelBlock<LMAppletStatus> block) {
  // disable goes as a decimal string, and the reply is decoded and stored through storedStatus.
  clientOf(*this).dataWithAPI(kUserAppletIdPath + std::to_string(forAppletObjectId) + "/", "PUT",
                              Json{{"disable", std::to_string(disable)}}, true, storedStatus(std::move(block)));
}

void LumAPIClientVocabulary::buyAppletWithCodeName(const std::string& codeName, const std::string& priceId,
                                                   LumDataBlock block) {
  // Both the code name and the price id are required before anything is sent.
  if (codeName.empty() || priceId.empty()) {
    if (block) block(std::nullopt, LumAPIClient::missingArgumentError());
    return;
  }
  clientOf(*this).dataWithAPI("/api/v1/market/" + lumPathComponent(codeName) + "/buy/", "POST",
                              Json{{"price_id", priceId}}, true, std::move(block));
}

}  // namespace lum
