// Word look-up, study-list and applet endpoint operations of the API client.
//
// Every operation follows the request convention of lum_api_client.h. The
// looked-up word always travels as a query parameter ("C++", "a&b" and
// "naïve" arrive as typed); applet code names go into paths as one encoded
// segment. Missing arguments (an empty word or code name, a word without id
// for addWord, a word without learning id, an applet without `user_applet`
// id) call the block at once with error -1000 and send nothing. Applet
// replies that do not decode as their record answer -998. Applet statuses
// received are stored with LMUserInfoStore before the caller hears of them.
//
// autocompleteWord() and translateWord() start their request on the
// runner's transport and return its task, so a caller can cancel a
// superseded one while the user types (the completion then gets -999); an
// empty word completes at once with -1000 and returns no task.
//
// Threads: blocks and completions run on the main queue, except the -1000
// answers, which run at once on the caller's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lum/api/lum_api_blocks.h"
#include "lum/api/lum_http_session_manager.h"
#include "lum/model/applets/lm_applet_status.h"
#include "lum/model/applets/lm_user_applet.h"
#include "lum/model/purchase/lm_price.h"
#include "lum/model/vocabulary/lm_vocabulary.h"
#include "lum/model/vocabulary/lum_autocomplete_result.h"
#include "lum/model/vocabulary/lum_translate_result.h"
#include "lum/platform/promise.h"

namespace lum {

template <class T>
using LumModelCompletion = std::function<void(ModelResult<T> result, const OptionalError& error)>;

class LumAPIClientVocabulary {
 public:
  void searchWord(const std::string& word, LumModelBlock<LMVocabulary> block);
  void examplesForVocab(std::optional<int64_t> vocabularyId, LumModelBlock<LMExample> block);
  void addWord(const LMVocabulary& word, LumDataBlock block);
  void iForgot(const LMVocabulary& word, LumDataBlock block);
  void applySenseId(int64_t senseId, std::optional<int64_t> ForLearning, LumDataBlock block);

  std::shared_ptr<LumURLSessionDataTask> autocompleteWord(const std::string& word,
                                                          LumModelCompletion<LumAutocompleteResult> completion);
  std::shared_ptr<LumURLSessionDataTask> translateWord(const std::string& word,
                                                       LumModelCompletion<LumTranslateResult> completion);

  Promise<Json> addVocabularyIds(const std::vector<int64_t>& ids);
  Promise<Json> deleteVocabularyIds(const std::vector<int64_t>& ids);
  Promise<std::vector<LMVocabulary>> queryVocabulariesWithIds(const std::vector<int64_t>& ids);
  Promise<std::vector<LMVocabulary>> queryLearningsWithIds(const std::vector<int64_t>& ids);
  Promise<std::vector<LMVocabulary>> vocabulariesWithIds(const std::vector<int64_t>& ids);

  void myApplet(const std::string& codeName, LumModelBlock<LMUserApplet> block);
  Promise<std::vector<LMAppletStatus>> userAppletsWithUserID(const std::string& userId);
  void pricesForApplet(const std::string& codeName, bool forIAP, LumModelBlock<LMPrice> block);
  void setDisable(int64_t disable, const LMUserApplet& forApplet, LumModelBlock<LMAppletStatus> block);
  void changeAppletState(int64_t disable, int64_t forAppletObjectId, LumModelBlock<LMAppletStatus> block);
  void buyAppletWithCodeName(const std::string& codeName, const std::string& priceId, LumDataBlock block);

 protected:
  LumAPIClientVocabulary() = default;
  ~LumAPIClientVocabulary() = default;
};

}  // namespace lum
