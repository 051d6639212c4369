/*
 * Serves app-wide requests through the shared API client: startup init status, release and update
 * checks, recommendations, language preference, help content and book comments. Methods that need
 * input reject missing input with the missing-argument error before any request. Each passes a
 * parsed model or raw data to the caller's block. Language, release status and FAQ answers also
 * update LMUserInfoStore on the way. lumCompareVersions is the ordering isUpdateNeeded uses to
 * compare the running version with the server's.
 */
#include "lum/api/lum_api_client_core_endpoints.h"

#include <cctype>

#include "lum/api/lm_global_client.h"
#include "lum/api/lum_api_client.h"
#include "lum/api/lum_api_path.h"
#include "lum/api/lum_app_family.h"
#include "lum/model/app/lm_language.h"
#include "lum/platform/app_info.h"
#include "lum/platform/log.h"
#include "lum/store/lm_user_info_store.h"
#include "api/lum_api_endpoint_support.h"

namespace lum {

using endpoint_detail::clientOf;
using endpoint_detail::intValue;

namespace {

constexpr const char* kInitPath = "/api/v1/lexio/init/";
constexpr const char* kAppStatusPath = "/api/v1/mobile/app/version/?code_name={{code_name}}&version={{version}}";
constexpr const char* kUpdatePath = "/api/v1/mobile/app/version/?code_name={{code_name}}";
constexpr const char* kBookCommentsPath = "/api/v1/libra/comment/{app_name}/{book_id}/{comment_type}/";

// The three placeholders are filled from the app name, the book id and one of "mine", "all" or
// "pagination".
std::string bookCommentsPath(const std::string& appName, const std::string& bookID, const char* type) {
  return lumFillPath(kBookCommentsPath, {{"app_name", appName}, {"book_id", bookID}, {"comment_type", type}});
}

// Gives nothing when there is no payload or it does not parse as a comment.
std::optional<LMBookComment> oneComment(const std::optional<Json>& data) {
  if (!data) return std::nullopt;
  return LMBookComment::modelWithJSON(*data).takeModel();
}

}  // namespace

// Returns -1, 0 or 1. Digit runs compare as numbers and other characters case-insensitively, so
// "1.10" > "1.9", "1.007" == "1.7" and "2.0B" == "2.0b". When one string is a prefix of the other,
// the longer one is larger, so "1.0" > "1".
int lumCompareVersions(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  auto isDigit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
  while (i < a.size() && j < b.size()) {
    if (isDigit(a[i]) && isDigit(b[j])) {
      // Compare the digit runs as numbers of any length: skip leading zeros,
      // then the longer run is the larger, then digit by digit.
      size_t ei = i, ej = j;
      while (ei < a.size() && isDigit(a[ei])) ++ei;
      while (ej < b.size() && isDigit(b[ej])) ++ej;
      std::string_view x = a.substr(i, ei - i), y = b.substr(j, ej - j);
      while (x.size() > 1 && x.front() == '0') x.remove_prefix(1);
      while (y.size() > 1 && y.front() == '0') y.remove_prefix(1);
      // After leading zeros are stripped, the longer run is the larger number, as "10" against
      // "9". Runs of equal length fall to lexicographic order, which matches numeric order for
      // pure digits.
      if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
      if (int c = x.compare(y); c != 0) return c < 0 ? -1 : 1;
      i = ei;
      j = ej;
      continue;
    }
    // A digit against a non-digit also lands here and compares by character code.
    const int x = std::tolower(static_cast<unsigned char>(a[i]));
    const int y = std::tolower(static_cast<unsigned char>(b[j]));
    if (x != y) return x < y ? -1 : 1;
    ++i;
    ++j;
  }
  // All compared positions matched, so the leftover tail decides.
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

void LumAPIClientGeneral::initWithBlock(LumStatusBlock block) {
  Log::write("initWithBlock");
  clientOf(*this).networking().dataWithHTTPMethod(
      "GET", kInitPath, Json(), [block](const std::optional<Json>& data, const OptionalError& error) {
        // Only errors outside LumNetworkErrorDomain end with status -1. A network-domain error
        // still reads init_status from whatever data came back (0 when absent) and passes the
        // error on.
        if (error && error->domain != LumNetworkErrorDomain) {
          Log::line("url:", kInitPath, "\nerror:", describe(*error));
          if (block) block(-1, error);
          return;
        }
        const int64_t status = intValue(data, "init_status").value_or(0);
        Log::line("init_status : ", status);
        if (block) block(status, error);
      });
}

void LumAPIClientGeneral::updateRecommendsWithBlock(LumModelBlock<LMRecommend> block) {
  // Recommendations come from a fixed device route and are parsed as LMRecommend.
  clientOf(*this).modelWithMethod<LMRecommend>("GET", "/api/v1/display/devices/iphone/", Json(), std::move(block));
}

void LumAPIClientGeneral::mobilePromotionListWithBlock(LumDataBlock block) {
  clientOf(*this).dataWithAPI("/api/v1/mobile/promotion/log/", "GET", Json(), true, std::move(block));
}

void LumAPIClientGeneral::getLanguage() {
  clientOf(*this).modelWithMethod<LMLanguage>(
      "GET", "/api/v1/lang_prefer/preference/", Json(), [](ModelResult<LMLanguage> result, const OptionalError& error) {
        // No block is involved: on success the language code is stored, and on failure nothing
        // changes.
        if (error) return;
        if (const LMLanguage* language = result.model()) LMUserInfoStore::setLanguageCode(language->language_code);
      });
}

void LumAPIClientGeneral::appStatusWithBlock(LumStatusBlock block) {
  const AppBundle bundle = AppBundle::main();
  // Without a bundle identifier or a non-empty short version, no request is sent and status 0
  // comes with the missing-argument error.
  if (bundle.bundleIdentifier.empty() || !bundle.shortVersion || bundle.shortVersion->empty()) {
    if (block) block(0, LumAPIClient::missingArgumentError());
    return;
  }
  // The release status is asked for the identifier as it is: an internal
  // build has releases of its own.
  const std::string path =
      lumFillPath(kAppStatusPath, {{"code_name", bundle.bundleIdentifier}, {"version", *bundle.shortVersion}});
  clientOf(*this).modelWithMethod<LMAppVersion>(
      "GET", path, Json(), [block](ModelResult<LMAppVersion> result, const OptionalError& error) {
        if (error) {
          // On error, the error code is reported as the status.
          if (block) block(error->code, error);
          return;
        }
        const LMAppVersion* version = result.model();
        const int64_t status = version ? version->status.value_or(0) : 0;
        // Only status 1 marks the running version as released in the store, and a missing model or
        // status counts as 0.
        LMUserInfoStore::setCurrentVersionReleaseStatus(status == 1);
        if (block) block(status, std::nullopt);
      });
}

void LumAPIClientGeneral::isUpdateNeeded(LumUpdateNeededBlock block) {
  const AppBundle bundle = AppBundle::main();
  if (bundle.bundleIdentifier.empty()) {
    if (block) block(false, std::nullopt, LumAPIClient::missingArgumentError());
    return;
  }
  // Unlike the release check, the code name goes through removingInhouse and no version is sent;
  // the comparison happens locally.
  const std::string path = lumFillPath(kUpdatePath, {{"code_name", removingInhouse(bundle.bundleIdentifier)}});
  const std::optional<std::string> running = bundle.shortVersion;
  clientOf(*this).modelWithMethod<LMAppVersion>(
      "GET", path, Json(), [block, running](ModelResult<LMAppVersion> result, const OptionalError& error) {
        if (!block) return;
        if (error) return block(false, std::nullopt, error);
        std::optional<LMAppVersion> version = result.takeModel();
        // A server answer without a non-empty version reports no update and no error.
        if (!version || !version->version || version->version->empty()) return block(false, std::nullopt, std::nullopt);
        // A running app without a version cannot be compared and is taken as current.
        const bool needed = running && lumCompareVersions(*running, *version->version) < 0;
        block(needed, version, std::nullopt);
      });
}

void LumAPIClientGeneral::helpCategoriesWithBlock(LumModelBlock<LMHelpCategory> block) {
  clientOf(*this).modelWithMethod<LMHelpCategory>("GET", "/api/v1/help/category/", Json(), std::move(block));
}

void LumAPIClientGeneral::helpArticlesForSlug(const std::string& slug, LumModelBlock<LMHelpArticle> block) {
  // The slug is one encoded segment; "." and ".." would name another path.
  if (slug.empty() || slug == "." || slug == "..") {
    if (block) block(ModelResult<LMHelpArticle>(), LumAPIClient::missingArgumentError());
    return;
  }
  clientOf(*this).modelWithMethod<LMHelpArticle>("GET", "/api/v1/help/article/" + lumPathComponent(slug), Json(),
                                                 std::move(block));
}

void LumAPIClientGeneral::helpFAQWithBlock(LumModelBlock<LMHelpFAQ> block) {
  clientOf(*this).modelWithMethod<LMHelpFAQ>(
      "GET", "/api/v1/help/faq/", Json(), [block](ModelResult<LMHelpFAQ>&& result, const OptionalError& error) {
        if (!error) {
          // Only a successful answer is stored: a non-empty array, or else a single model as a
          // one-element list. The block gets the result either way.
          if (const auto* list = result.array(); list && !list->empty()) LMUserInfoStore::storeFAQList(*list);
          else if (const LMHelpFAQ* one = result.model()) LMUserInfoStore::storeFAQList({*one});
        }
        if (block) block(std::move(result), error);
      });
}

void LumAPIClientGeneral::searchHelpWithKeyword(const std::string& keyword, int64_t ipp, int64_t page,
                                                LumPagedBlock<LMHelpSearchResult> block) {
  // Keyword, page and ipp go as request parameters. Results parse under "objects", and no page
  // number is set on them.
  const Json params = {{"q", keyword}, {"page", page}, {"ipp", ipp}};
  clientOf(*this).dataWithAPI("/api/v1/help/search/", "GET", params, true,
                              [block](const std::optional<Json>& data, const OptionalError& error) {
                                if (!block) return;
                                if (error || !data) return block(std::nullopt, error);
                                block(LMObjectsModel<LMHelpSearchResult>::modelWithObjectsName("objects", *data),
                                      std::nullopt);
                              });
}

void LumAPIClientGeneral::getMyCommentsWithBookID(const std::string& bookID, LumModelBlock<LMBookComment> block) {
  const std::optional<std::string> appName = LMGlobalClient::getAppNameForComment();
  // Each comment request needs the app name from LMGlobalClient and a non-empty book id, or else
  // it answers at once with the missing-argument error.
  if (!appName || bookID.empty()) {
    if (block) block(ModelResult<LMBookComment>(), LumAPIClient::missingArgumentError());
    return;
  }
  clientOf(*this).modelWithMethod<LMBookComment>("GET", bookCommentsPath(*appName, bookID, "mine"), Json(),
                                                 std::move(block));
}

void LumAPIClientGeneral::getAllCommentsWithBookID(const std::string& bookID, LumModelBlock<LMBookComment> block) {
  const std::optional<std::string> appName = LMGlobalClient::getAppNameForComment();
  if (!appName || bookID.empty()) {
    if (block) block(ModelResult<LMBookComment>(), LumAPIClient::missingArgumentError());
    return;
  }
  clientOf(*this).modelWithMethod<LMBookComment>("GET", bookCommentsPath(*appName, bookID, "all"), Json(),
                                                 std::move(block));
}

void LumAPIClientGeneral::getCommentsWithBookID(const std::string& bookID, int64_t page,
                                                LumCountListBlock<LMBookComment> block) {
  const std::optional<std::string> appName = LMGlobalClient::getAppNameForComment();
  if (!appName || bookID.empty()) {
    if (block) block(0, {}, LumAPIClient::missingArgumentError());
    return;
  }
  // Page 3 of book "b1" becomes the pagination path with "?page=3" appended.
  const std::string path = bookCommentsPath(*appName, bookID, "pagination") + "?page=" + std::to_string(page);
  clientOf(*this).dataWithAPI(path, "GET", Json(), true,
                              [block](const std::optional<Json>& data, const OptionalError& error) {
                                if (!block) return;
                                if (error) return block(0, {}, error);
                                std::vector<LMBookComment> comments;
                                // A missing or unparsable "comments" list leaves the list empty,
                                // and a missing "total" gives 0. Both are still delivered with no
                                // error.
                                if (const Json* list = data ? jsonMember(*data, "comments") : nullptr) {
                                  comments = LMBookComment::modelsWithJSONArray(*list).value_or(comments);
                                }
                                block(intValue(data, "total").value_or(0), std::move(comments), std::nullopt);
                              });
}

void LumAPIClientGeneral::postCommentWithBookID(const std::string& bookID, const std::string& content,
                                                LumBookCommentBlock block) {
  const std::optional<std::string> appName = LMGlobalClient::getAppNameForComment();
  if (!appName || bookID.empty()) {
    if (block) block(std::nullopt, LumAPIClient::missingArgumentError());
    return;
  }
  // New comments always carry an empty title.
  const Json params = {{"content", content}, {"book_id", bookID}, {"title", ""}};
  clientOf(*this).dataWithAPI(lumFillPath("/api/v1/libra/comment/{app_name}/", {{"app_name", *appName}}), "POST",
                              params, true, [block](const std::optional<Json>& data, const OptionalError& error) {
                                if (!block) return;
                                if (error) return block(std::nullopt, error);
                                block(oneComment(data), std::nullopt);
                              });
}

void LumAPIClientGeneral::updateCommentWithCommenId(const std::string& commenId, const std::string& content,
                                                    LumBookCommentBlock block) {
  // Editing also rejects empty content, which posting does not check.
  if (commenId.empty() || content.empty()) {
    if (block) block(std::nullopt, LumAPIClient::missingArgumentError());
    return;
  }
  clientOf(*this).dataWithAPI(lumFillPath("/api/v1/libra/comment/{comment_id}/", {{"comment_id", commenId}}), "PUT",
                              Json{{"content", content}}, true,
                              [block](const std::optional<Json>& data, const OptionalError& error) {
                                if (!block) return;
                                if (error) return block(std::nullopt, error);
                                // The updated comment is parsed from the answer the same way as a
                                // new one, and a parse failure yields nothing with no error.
                                block(oneComment(data), std::nullopt);
                              });
}

}  // namespace lum
