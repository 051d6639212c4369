// The help centre's search: a submitted keyword is searched page by page
// (searchHelpWithKeyword), hits are gathered into one list (a hit that is a
// frequently asked question shows the stored question with the same id when
// there is one), and the tip line and empty view follow the result count.
// An empty keyword, or clearing the field, shows the default list: the
// stored frequently asked questions.
//
// Only the newest search counts: answers to a search the user has replaced
// (or cleared) are dropped when they arrive. One page loads at a time.
//
// Threads: main thread only; the listener runs on the main thread after each
// change. Persists nothing (reads the stored questions of LMUserInfoStore).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lum/model/help/lm_help_faq.h"
#include "lum/model/help/lm_help_search_result.h"

namespace lum {

// One line of the result list: the search hit, or the stored question that
// stands for it.
struct LMHelpSearchHit {
  LMHelpSearchResult result;
  std::optional<LMHelpFAQ> faq;
};

class LMHelpSearch {
 public:
  static constexpr int64_t kPageSize = 20;
  using Listener = std::function<void()>;

  explicit LMHelpSearch(int64_t ipp = kPageSize);
  ~LMHelpSearch();
  LMHelpSearch(const LMHelpSearch&) = delete;
  LMHelpSearch& operator=(const LMHelpSearch&) = delete;

  void setListener(Listener listener) { listener_ = std::move(listener); }

  // The user submitted `keyword`: trimmed; empty shows the default list,
  // anything else starts a new search at page 1.
  void searchWithKeyword(const std::string& keyword);
  // The field was cleared: the default list again.
  void clear();
  // Scrolled to the end: loads the next page when paging is offered and the
  // counter has not passed the page count. False when nothing was asked.
  bool loadNextPage();

  bool isShowingDefaultList() const { return keyword_.empty(); }
  const std::string& keyword() const { return keyword_; }
  const std::vector<LMHelpFAQ>& defaultList() const { return defaultList_; }
  const std::vector<LMHelpSearchHit>& results() const { return results_; }
  // total / ipp rounded up, from the first page's answer; an "ipp" of 0 (or
  // less) counts as one page.
  int64_t totalPages() const { return totalPages_; }
  // The next page to load.
  int64_t page() const { return page_; }
  bool isPagingOffered() const { return totalPages_ >= 2; }
  bool canLoadMore() const { return isPagingOffered() && page_ <= totalPages_ && !loading_; }
  bool isLoading() const { return loading_; }
  // After a search's first answer: "faq_search_result_format" with the
  // count, or "faq_search_no_result" (with the empty view).
  const std::string& tipText() const { return tip_; }
  bool showsEmptyView() const { return emptyView_; }

  // The page count for a first page's "total" and "ipp".
  static int64_t pageCount(int64_t total, int64_t ipp);

 private:
  void showDefaultList();
  void request();
  void notify();

  const int64_t ipp_;
  std::shared_ptr<uint64_t> generation_;  // shared with the answers in flight
  Listener listener_;
  std::string keyword_;
  std::vector<LMHelpFAQ> defaultList_;
  std::vector<LMHelpSearchHit> results_;
  int64_t totalPages_ = 0;
  int64_t page_ = 1;
  bool loading_ = false;
  std::string tip_;
  bool emptyView_ = false;
};

}  // namespace lum
