/*
 * Builds errors whose message sits in user info under the localized-description key, falling back
 * to a sentence built from domain and code, e.g. "(X error 5.)"; describe puts domain and code
 * before that message.
 */
#include "lum/platform/error.h"

namespace lum {

Error Error::make(std::string domain, int64_t code, const std::string& description) {
  return Error(std::move(domain), code, Json{{kLocalizedDescriptionKey, description}});
}

std::string Error::localizedDescription() const {
  if (auto text = jsonString(userInfo, kLocalizedDescriptionKey)) return *text;
  return "The operation couldn't be completed. (" + domain + " error " + std::to_string(code) + ".)";
}

std::string describe(const Error& error) {
  return error.domain + " " + std::to_string(error.code) + ": " + error.localizedDescription();
}

}  // namespace lum
