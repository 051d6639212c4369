// The general endpoint operations of the API client: app start, app version,
// recommendations, language, help centre and book comments.
//
// Every operation follows the request convention of lum_api_client.h. Ids
// and names put into a path are required: an empty one calls the block at
// once with error -1000 and sends nothing. The book-comment paths carry the
// running app's comment app name (LMGlobalClient::getAppNameForComment); an
// app without one (an internal build, an app outside the family) gets error
// -1000 at once.
//
// Threads: blocks run on the main queue, except the -1000 answers, which run
// at once on the caller's thread. Nothing is persisted here; some results
// are handed to LMUserInfoStore as noted.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "lum/api/lum_api_blocks.h"
#include "lum/model/app/lm_app_version.h"
#include "lum/model/app/lm_recommend.h"
#include "lum/model/book/lm_book_comment.h"
#include "lum/model/help/lm_help_article.h"
#include "lum/model/help/lm_help_category.h"
#include "lum/model/help/lm_help_faq.h"
#include "lum/model/help/lm_help_search_result.h"

namespace lum {

using LumStatusBlock = std::function<void(int64_t status, const OptionalError& error)>;
using LumUpdateNeededBlock =
    std::function<void(bool needed, const std::optional<LMAppVersion>& version, const OptionalError& error)>;
using LumBookCommentBlock =
    std::function<void(const std::optional<LMBookComment>& comment, const OptionalError& error)>;

// Orders two version texts the way people read them: runs of digits compare
// as numbers, everything else character by character ignoring case
// ("1.10" is newer than "1.9"). Negative, zero or positive.
int lumCompareVersions(std::string_view a, std::string_view b);

class LumAPIClientGeneral {
 public:
  // "init_status" of the payload (0 when absent). A transport or HTTP error
  // gives (-1, error); a service error still reads status 0 and passes the
  // error along, so callers that only read the status keep working.
  void initWithBlock(LumStatusBlock block);
  void updateRecommendsWithBlock(LumModelBlock<LMRecommend> block);
  void mobilePromotionListWithBlock(LumDataBlock block);
  // Stores the user's "language_code" with LMUserInfoStore::setLanguageCode.
  void getLanguage();

  // The release status of the running version (1: released); stored with
  // LMUserInfoStore::setCurrentVersionReleaseStatus. A failure gives the
  // error's code and the error. Without a bundle identifier or version:
  // error -1000 at once.
  void appStatusWithBlock(LumStatusBlock block);
  // Whether the service knows a newer version than the running one. Without
  // a bundle identifier: (false, nothing, -1000) at once.
  void isUpdateNeeded(LumUpdateNeededBlock block);

  void helpCategoriesWithBlock(LumModelBlock<LMHelpCategory> block);
  void helpArticlesForSlug(const std::string& slug, LumModelBlock<LMHelpArticle> block);
  // A non-empty result is also stored with LMUserInfoStore::storeFAQList.
  void helpFAQWithBlock(LumModelBlock<LMHelpFAQ> block);
  void searchHelpWithKeyword(const std::string& keyword, int64_t ipp, int64_t page,
                             LumPagedBlock<LMHelpSearchResult> block);

  void getMyCommentsWithBookID(const std::string& bookID, LumModelBlock<LMBookComment> block);
  void getAllCommentsWithBookID(const std::string& bookID, LumModelBlock<LMBookComment> block);
  // "total" and the "comments" of one page.
  void getCommentsWithBookID(const std::string& bookID, int64_t page, LumCountListBlock<LMBookComment> block);
  void postCommentWithBookID(const std::string& bookID, const std::string& content, LumBookCommentBlock block);
  void updateCommentWithCommenId(const std::string& commenId, const std::string& content,
                                 LumBookCommentBlock block);

 protected:
  LumAPIClientGeneral() = default;
  ~LumAPIClientGeneral() = default;
};

}  // namespace lum
