/*
 * Runs paged help searches for a keyword and keeps the hits, a result tip and an empty-view flag,
 * calling the listener after each change. With no keyword it shows the FAQ list stored by
 * LMUserInfoStore. A shared generation counter is bumped by every new search, by clear and by
 * destruction, and each answer carries the generation of its request, so answers to superseded
 * requests are dropped.
 */
#include "lum/feedback/lm_help_search.h"

#include "lum/api/lum_api_client.h"
#include "lum/platform/resources.h"
#include "lum/service/lm_singleton_factory.h"
#include "lum/store/lm_user_info_store.h"
#include "lum/ui/global.h"

namespace lum {
namespace {

std::shared_ptr<Global> global() {
  if (auto injected = LMSingletonFactory::defaultFactory().LMGlobal<Global>()) return injected;
  return Global::sharedGlobal();
}

}  // namespace

// A non-positive page size is replaced by kPageSize.
LMHelpSearch::LMHelpSearch(int64_t ipp) : ipp_(ipp > 0 ? ipp : kPageSize), generation_(std::make_shared<uint64_t>(0)) {
  defaultList_ = LMUserInfoStore::getFAQList();
}

LMHelpSearch::~LMHelpSearch() {
  // Answers still in flight find a newer generation and are dropped.
  ++*generation_;
}

// Ceiling division: 45 items at 20 per page gives 2 + 1 = 3 pages. A non-positive page size counts
// as one page, and no items as zero pages.
int64_t LMHelpSearch::pageCount(int64_t total, int64_t ipp) {
  if (ipp <= 0) return 1;
  if (total <= 0) return 0;
  return total / ipp + (total % ipp != 0 ? 1 : 0);
}

void LMHelpSearch::searchWithKeyword(const std::string& keyword) {
  const std::string trimmed = Global::trimString(keyword);
  // A blank keyword shows the default list instead; a new keyword restarts at page 1.
  if (trimmed.empty()) return clear();
  ++*generation_;
  keyword_ = trimmed;
  page_ = 1;
  totalPages_ = 0;
  loading_ = false;
  request();
}

void LMHelpSearch::clear() {
  ++*generation_;
  showDefaultList();
}

void LMHelpSearch::showDefaultList() {
  keyword_.clear();
  results_.clear();
  page_ = 1;
  totalPages_ = 0;
  loading_ = false;
  tip_.clear();
  emptyView_ = false;
  defaultList_ = LMUserInfoStore::getFAQList();
  notify();
}

bool LMHelpSearch::loadNextPage() {
  // No request is made without a keyword or when canLoadMore says no.
  if (keyword_.empty() || !canLoadMore()) return false;
  request();
  return true;
}

// Captures the page at call time. The callback uses this only when the counter is still alive and
// unchanged since the request. After an error, page_ does not move, so the next load asks for the
// same page again.
void LMHelpSearch::request() {
  loading_ = true;
  const uint64_t generation = *generation_;
  const int64_t page = page_;
  std::weak_ptr<uint64_t> current = generation_;
  LumAPIClient::sharedClient()->searchHelpWithKeyword(
      keyword_, ipp_, page,
      [this, current, generation, page](std::optional<LMObjectsModel<LMHelpSearchResult>> answer,
                                        const OptionalError& error) {
        // The search was replaced, cleared or destroyed since: not ours to show.
        auto live = current.lock();
        if (!live || *live != generation) return;
        loading_ = false;
        if (error || !answer) {
          if (error) global()->showError(*error);
          return notify();
        }
        // Only the first page's answer resets the hits and sets the page total.
        if (page == 1) {
          results_.clear();
          totalPages_ = pageCount(answer->total.value_or(0), answer->ipp.value_or(0));
        }
        const std::vector<LMHelpFAQ> stored = LMUserInfoStore::getFAQList();
        for (auto& hit : answer->objects) {
          LMHelpSearchHit line{std::move(hit), std::nullopt};
          // FAQ hits are matched to stored FAQs by objectId, so openSearchHit can show them
          // without fetching.
          if (line.result.is_faq.value_or(false) && line.result.objectId) {
            for (const auto& faq : stored) {
              if (faq.objectId == line.result.objectId) {
                line.faq = faq;
                break;
              }
            }
          }
          results_.push_back(std::move(line));
        }
        // Moves to the page after the one just answered.
        page_ = page + 1;
        if (!results_.empty()) {
          // The tip counts all hits shown so far, across every page loaded.
          tip_ = LMResourceHelper::localizedFormat("faq_search_result_format", {std::to_string(results_.size())});
          emptyView_ = false;
        } else {
          tip_ = LMResourceHelper::localizedString("faq_search_no_result");
          emptyView_ = true;
        }
        notify();
      });
}

void LMHelpSearch::notify() {
  if (listener_) listener_();
}

}  // namespace lum
