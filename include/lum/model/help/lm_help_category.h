// A help centre category with its articles.
//
// Thread safety: plain data.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "lum/model/help/lm_help_article.h"
#include "lum/model/lm_model.h"

namespace lum {

struct LMHelpCategory : LMModel<LMHelpCategory> {
  std::optional<std::string> slug;
  std::optional<std::string> name;
  std::vector<LMHelpArticle> articles;

  static KeyMap keyMap() {
    return {"LMHelpCategory",
            {
                field<&LMHelpCategory::slug>("slug"),
                field<&LMHelpCategory::name>("name"),
                field<&LMHelpCategory::articles>("articles"),
            }};
  }
};

}  // namespace lum
