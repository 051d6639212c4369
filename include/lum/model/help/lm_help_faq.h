// A frequently asked question of the help centre; the list is cached by the
// user info store.
//
// Thread safety: plain data.
#pragma once

#include <optional>
#include <string>

#include "lum/model/help/lm_help_article.h"
#include "lum/model/lm_model.h"

namespace lum {

struct LMHelpFAQ : LMModel<LMHelpFAQ> {
  std::optional<std::string> title;
  Json app;  // the apps the entry applies to
  std::optional<std::string> summary;
  std::optional<std::string> content;
  std::optional<std::string> content_html;
  Json tagList;
  std::optional<LMHelpArticle> target_article;  // absent when the entry links to no article

  static KeyMap keyMap() {
    return {"LMHelpFAQ",
            {
                field<&LMHelpFAQ::title>("title"),
                field<&LMHelpFAQ::app>("app"),
                field<&LMHelpFAQ::summary>("summary"),
                field<&LMHelpFAQ::content>("content"),
                field<&LMHelpFAQ::content_html>("content_html"),
                field<&LMHelpFAQ::tagList>("tagList"),
                field<&LMHelpFAQ::target_article>("target_article"),
            }};
  }
};

}  // namespace lum
