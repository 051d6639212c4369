/*
 * Looks up one word at a time through the API client and broadcasts the answer to a multicast of
 * dispatchers, optionally following up with example sentences. A generation counter goes up with
 * each vocabulary request and each reset. Answers from an older generation, or arriving after
 * alive_ has expired, do not reach the delegates or the stored state.
 */
#include "lum/vocabulary/lm_word_translation_datasource.h"

#include "lum/api/lum_api_client.h"
#include "lum/platform/lazy_shared.h"
#include "lum/service/lm_singleton_factory.h"
#include "lum/store/lm_user_info_store.h"

namespace lum {
namespace {

LazyShared<LMWordTranslationDatasource>& sharedDatasource() {
  // Created on first use and never destroyed.
  static auto* shared = new LazyShared<LMWordTranslationDatasource>(
      [] { return std::make_shared<LMWordTranslationDatasource>(); });
  return *shared;
}

std::shared_ptr<LumAPIClient> client() {
  // An injected client from the factory takes precedence over the shared one.
  if (auto injected = LMSingletonFactory::defaultFactory().apiClient<LumAPIClient>()) return injected;
  return LumAPIClient::sharedClient();
}

std::optional<LMAppletStatus> collinsStatus() {
  const auto statuses = LMUserInfoStore::appletsStatus();
  const auto it = statuses.find(LMAppletCodeNameCollins);
  // nullopt when the user has no Collins entry.
  if (it == statuses.end()) return std::nullopt;
  return it->second;
}

}  // namespace

std::shared_ptr<LMWordTranslationDatasource> LMWordTranslationDatasource::sharedInstance() {
  return sharedDatasource().get();
}

void LMWordTranslationDatasource::addDelegate(const std::shared_ptr<LMWordTranslationDispatcher>& delegate) {
  multicast_.addDelegate(delegate);
}

void LMWordTranslationDatasource::loadVocabularyWithMoreData(bool loadMoreData, std::function<void(bool)> completion) {
  if (word_.empty()) {
    // With no word set, the completion gets false at once and no request is made.
    if (completion) completion(false);
    return;
  }
  // requestVocabularyWithWord increments generation_ before sending, so the request will carry
  // this value. With generation_ at 4, expected is 5; a reset before the answer arrives moves it
  // to 6, and the completion gets false. True means the answer is still current, not that it
  // succeeded.
  const uint64_t expected = generation_ + 1;
  requestVocabularyWithWord(word_, loadMoreData,
                            [this, expected, completion = std::move(completion)](const std::optional<LMVocabulary>&,
                                                                                 const OptionalError&) {
                              if (completion) completion(generation_ == expected);
                            });
}

void LMWordTranslationDatasource::loadExamples() {
  // With a vocabulary already loaded, only examples are fetched; otherwise the vocabulary is
  // fetched with loadMoreData, which chains the example request.
  if (vocabulary_) {
    requestExamples(vocabulary_->objectId);
  } else {
    loadVocabularyWithMoreData(true, nullptr);
  }
}

void LMWordTranslationDatasource::requestVocabularyWithWord(const std::string& word, bool loadMoreData,
                                                            VocabularyBlock block) {
  const uint64_t generation = ++generation_;
  // The Collins status is read when the request is sent and delivered with the answer.
  const std::optional<LMAppletStatus> collins = collinsStatus();
  std::weak_ptr<bool> alive = alive_;
  client()->searchWord(word, [this, alive, generation, loadMoreData, collins, block = std::move(block)](
                                 ModelResult<LMVocabulary> result, const OptionalError& error) {
    std::optional<LMVocabulary> vocabulary;
    if (const LMVocabulary* one = result.model()) vocabulary = *one;
    // Stale or orphaned answers skip the delegates, but the caller's block is still called.
    if (alive.lock() && generation == generation_) {
      // The stored vocabulary changes only on success, while failures still reach the delegates
      // along with the error.
      if (!error && vocabulary) vocabulary_ = vocabulary;
      multicast_.invoke(&LMWordTranslationDispatcher::didRequestVocabulary, vocabulary, error, collins);
      if (!error && vocabulary && loadMoreData) requestExamples(vocabulary->objectId);
    }
    if (block) block(vocabulary, error);
  });
}

void LMWordTranslationDatasource::requestExamples(std::optional<int64_t> vocabularyId) {
  // Without a current user, no examples are requested.
  if (!LMUserInfoStore::isCurrentUserExist()) return;
  // The generation is read without incrementing it, so the next vocabulary request or reset
  // discards this answer.
  const uint64_t generation = generation_;
  std::weak_ptr<bool> alive = alive_;
  client()->examplesForVocab(vocabularyId, [this, alive, generation](ModelResult<LMExample> result,
                                                                     const OptionalError& error) {
    // Errors are dropped without notifying delegates.
    if (error || !alive.lock() || generation != generation_) return;
    std::vector<LMExample> examples;
    // The result may hold a list or a single example; both become a list.
    if (const auto* list = result.array()) {
      examples = *list;
    } else if (const LMExample* one = result.model()) {
      examples.push_back(*one);
    }
    multicast_.invoke(&LMWordTranslationDispatcher::didRequestExamples, examples);
  });
}

void LMWordTranslationDatasource::resetData() {
  // Bumping the generation discards every answer still in flight.
  ++generation_;
  word_.clear();
  vocabulary_.reset();
  multicast_.removeAllDelegates();
}

}  // namespace lum
