// The library's error value: a domain, an integer code and a user-info
// object. No exception crosses the library's interface; every failure is one
// of these, handed to a completion block or returned.
//
// Well-known user-info keys:
//   kLocalizedDescriptionKey  the human-readable description (a string)
// Each module documents its own domain and code table in its header.
//
// Thread safety: a value type; copies are independent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lum/platform/json.h"

namespace lum {

inline constexpr const char* kLocalizedDescriptionKey = "NSLocalizedDescription";

struct Error {
  std::string domain;
  int64_t code = 0;
  Json userInfo = Json::object();

  Error() = default;
  Error(std::string domain_, int64_t code_, Json userInfo_ = Json::object())
      : domain(std::move(domain_)), code(code_), userInfo(std::move(userInfo_)) {
    if (!userInfo.is_object()) userInfo = Json::object();
  }

  // An error whose user info holds only `description`.
  static Error make(std::string domain, int64_t code, const std::string& description);

  // The description under kLocalizedDescriptionKey, or a generic text naming
  // the domain and code.
  std::string localizedDescription() const;

  bool operator==(const Error& other) const = default;
};

using ErrorList = std::vector<Error>;
using OptionalError = std::optional<Error>;

// "domain code: description" for logs and tools.
std::string describe(const Error& error);

}  // namespace lum
