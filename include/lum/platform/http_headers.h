// An ordered list of HTTP header fields with case-insensitive names.
//
// Requests keep their fields in the order they were added; a name may repeat
// (responses carry several "Set-Cookie" fields, for example). Look-ups ignore
// the case of the name; values are kept byte for byte.
//
// Thread safety: a value type; copies are independent.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lum {

class HttpHeaders {
 public:
  using Field = std::pair<std::string, std::string>;

  HttpHeaders() = default;
  HttpHeaders(std::initializer_list<Field> fields) : fields_(fields) {}
  explicit HttpHeaders(std::vector<Field> fields) : fields_(std::move(fields)) {}

  // Replaces every field named `name` with one field, kept where the first
  // of them stood (appended when there was none).
  void set(std::string_view name, std::string value);
  // Appends a field, keeping any earlier ones of the same name.
  void add(std::string name, std::string value);
  // Removes every field named `name`; returns how many were removed.
  size_t remove(std::string_view name);

  bool contains(std::string_view name) const;
  // The first value of `name`, or nothing.
  std::optional<std::string> value(std::string_view name) const;
  // Every value of `name`, in order.
  std::vector<std::string> values(std::string_view name) const;

  const std::vector<Field>& fields() const { return fields_; }
  std::vector<Field>::const_iterator begin() const { return fields_.begin(); }
  std::vector<Field>::const_iterator end() const { return fields_.end(); }
  size_t size() const { return fields_.size(); }
  bool empty() const { return fields_.empty(); }
  void clear() { fields_.clear(); }

  bool operator==(const HttpHeaders& other) const = default;

  // ASCII case-insensitive equality, the rule for header names.
  static bool namesEqual(std::string_view a, std::string_view b);

 private:
  std::vector<Field> fields_;
};

}  // namespace lum
