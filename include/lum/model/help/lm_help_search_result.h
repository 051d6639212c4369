// One hit of a help centre search: an article, or a frequently asked question.
//
// Thread safety: plain data.
#pragma once

#include <optional>
#include <string>

#include "lum/model/lm_model.h"

namespace lum {

struct LMHelpSearchResult : LMModel<LMHelpSearchResult> {
  std::optional<std::string> title;
  std::optional<std::string> summary;
  std::optional<std::string> slug;
  std::optional<bool> is_faq;

  static KeyMap keyMap() {
    return {"LMHelpSearchResult",
            {
                field<&LMHelpSearchResult::title>("title"),
                field<&LMHelpSearchResult::summary>("summary"),
                field<&LMHelpSearchResult::slug>("slug"),
                field<&LMHelpSearchResult::is_faq>("is_faq"),
            }};
  }
};

}  // namespace lum
