// The look-up behind the word window: holds the word being looked up and
// the last record received, asks the service for the word and its examples,
// and tells every registered dispatcher.
//
// One look-up at a time: a reply that arrives after another word was asked
// for (or after resetData()) is stale and is dropped: `vocabulary` keeps its
// value and dispatchers hear nothing; its own block still runs, once.
//
// Threads: main thread only; blocks and dispatcher calls run on the main
// queue. Persists nothing (the collins status is read from LMUserInfoStore).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lum/model/applets/lm_applet_status.h"
#include "lum/model/vocabulary/lm_vocabulary.h"
#include "lum/operations/utils/lum_multicast_delegate.h"
#include "lum/platform/error.h"

namespace lum {

// Listeners of the look-up; every method is optional.
class LMWordTranslationDispatcher {
 public:
  virtual ~LMWordTranslationDispatcher() = default;
  virtual void didRequestVocabulary(const std::optional<LMVocabulary>& vocabulary, const OptionalError& error,
                                    const std::optional<LMAppletStatus>& collinsStatus) {
    (void)vocabulary, (void)error, (void)collinsStatus;
  }
  virtual void didRequestExamples(const std::vector<LMExample>& examples) { (void)examples; }
  // Declared for dictionary-applet definitions; the datasource never sends it.
  virtual void didRequestCollinsDefinitions(const Json& definitions) { (void)definitions; }
};

class LMWordTranslationDatasource {
 public:
  using VocabularyBlock = std::function<void(const std::optional<LMVocabulary>& vocabulary, const OptionalError& error)>;

  static std::shared_ptr<LMWordTranslationDatasource> sharedInstance();

  LMWordTranslationDatasource() = default;
  LMWordTranslationDatasource(const LMWordTranslationDatasource&) = delete;
  LMWordTranslationDatasource& operator=(const LMWordTranslationDatasource&) = delete;

  const std::string& word() const { return word_; }
  void setWord(std::string word) { word_ = std::move(word); }
  const std::optional<LMVocabulary>& vocabulary() const { return vocabulary_; }
  LumMulticastDelegate<LMWordTranslationDispatcher>& multicast() { return multicast_; }

  void addDelegate(const std::shared_ptr<LMWordTranslationDispatcher>& delegate);

  // Looks the held word up. `completion` gets true when the reply was taken,
  // false at once for an empty word and false for a stale reply.
  void loadVocabularyWithMoreData(bool loadMoreData, std::function<void(bool)> completion);
  // Examples of the held record, or the look-up (with examples) when none is held.
  void loadExamples();
  void requestVocabularyWithWord(const std::string& word, bool loadMoreData, VocabularyBlock block);
  // Examples of `vocabularyId`, for a signed-in user only; errors are dropped.
  void requestExamples(std::optional<int64_t> vocabularyId);
  // Forgets the word, the record and every dispatcher.
  void resetData();

 private:
  std::string word_;
  std::optional<LMVocabulary> vocabulary_;
  LumMulticastDelegate<LMWordTranslationDispatcher> multicast_;
  // Bumped by every look-up and reset; a reply carrying an older value is stale.
  uint64_t generation_ = 0;
  // Replies reach the datasource only while it lives.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace lum
