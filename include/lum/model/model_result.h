// What building models from JSON gives: one model, an array of models, or
// nothing.
//
//   if (const LMUser* user = result.model()) ...        // look without copying
//   std::optional<LMUser> user = LMUser::modelWithJSON(bytes).takeModel();
//   auto threads = LCThread::modelWithJSON(payload).takeArray();
//
// model() and array() are not available on a temporary result, so a pointer
// into a result that is about to vanish cannot be taken.
//
// Thread safety: a value type.
#pragma once

#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace lum {

template <class T>
class ModelResult {
 public:
  ModelResult() = default;
  explicit ModelResult(T model) : value_(std::move(model)) {}
  explicit ModelResult(std::vector<T> models) : value_(std::move(models)) {}

  bool isNothing() const { return std::holds_alternative<std::monostate>(value_); }
  bool isModel() const { return std::holds_alternative<T>(value_); }
  bool isArray() const { return std::holds_alternative<std::vector<T>>(value_); }
  explicit operator bool() const { return !isNothing(); }

  // The one model, or null when the result is an array or nothing.
  const T* model() const& { return std::get_if<T>(&value_); }
  const T* model() const&& = delete;
  // The array, or null when the result is one model or nothing.
  const std::vector<T>* array() const& { return std::get_if<std::vector<T>>(&value_); }
  const std::vector<T>* array() const&& = delete;

  // Move the model or the array out.
  std::optional<T> takeModel() {
    if (T* m = std::get_if<T>(&value_)) return std::move(*m);
    return std::nullopt;
  }
  std::optional<std::vector<T>> takeArray() {
    if (auto* a = std::get_if<std::vector<T>>(&value_)) return std::move(*a);
    return std::nullopt;
  }

 private:
  std::variant<std::monostate, T, std::vector<T>> value_;
};

}  // namespace lum
