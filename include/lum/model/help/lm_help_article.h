// A help centre article.
//
// Thread safety: plain data.
#pragma once

#include <optional>
#include <string>

#include "lum/model/lm_model.h"

namespace lum {

struct LMHelpArticle : LMModel<LMHelpArticle> {
  std::optional<std::string> slug;
  std::optional<std::string> title;
  Json content;  // an object; its "content_html" is the page

  std::optional<std::string> htmlString() const { return jsonString(content, "content_html"); }

  static KeyMap keyMap() {
    return {"LMHelpArticle",
            {
                field<&LMHelpArticle::slug>("slug"),
                field<&LMHelpArticle::title>("title"),
                field<&LMHelpArticle::content>("content"),
            }};
  }
};

}  // namespace lum
