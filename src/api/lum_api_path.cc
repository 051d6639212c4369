/*
 * Fills named placeholders in URL path templates with percent-encoded values; each value is
 * encoded once and written over every occurrence.
 */
#include "lum/api/lum_api_path.h"

#include "lum/platform/url.h"

namespace lum {

std::string lumPathComponent(std::string_view value) { return percentEncodeComponent(value); }

std::string lumFillPath(std::string_view pathTemplate,
                        std::initializer_list<std::pair<std::string_view, std::string_view>> values) {
  std::string out(pathTemplate);
  for (const auto& [name, value] : values) {
    const std::string encoded = percentEncodeComponent(value);
    std::string single = "{";
    single.append(name).append("}");
    std::string doubled = "{";
    doubled.append(single).append("}");
    // The doubled form is replaced first; otherwise "{{id}}" would lose only its inner braces. For
    // example, "/u/{{id}}/p/{id}" with id "42" becomes "/u/42/p/42".
    for (const std::string& placeholder : {doubled, single}) {
      for (size_t at = out.find(placeholder); at != std::string::npos;
           at = out.find(placeholder, at + encoded.size())) {
        out.replace(at, placeholder.size(), encoded);
      }
    }
  }
  return out;
}

}  // namespace lum
