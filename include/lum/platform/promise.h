// A promise of one value or an error, settled once.
//
// Callbacks registered with then() run on the main queue, exactly once, after
// the promise settles (also when it settled before they were registered).
// Settling a second time is ignored.
//
// Thread safety: fulfil, reject and then may be called from any thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "lum/platform/error.h"
#include "lum/platform/main_queue.h"
#include "lum/platform/mutex.h"

namespace lum {

template <typename T>
class Promise {
 public:
  using OnValue = std::function<void(const T&)>;
  using OnError = std::function<void(const Error&)>;

  Promise() : state_(std::make_shared<State>()) {}

  void fulfil(T value) { settle(std::variant<std::monostate, T, Error>(std::in_place_index<1>, std::move(value))); }
  void reject(Error error) { settle(std::variant<std::monostate, T, Error>(std::in_place_index<2>, std::move(error))); }

  // Registers the two outcomes; exactly one of them runs, on the main queue.
  const Promise& then(OnValue onValue, OnError onError = nullptr) const {
    std::shared_ptr<State> s = state_;
    auto deliver = [onValue = std::move(onValue), onError = std::move(onError)](const auto& outcome) {
      if (outcome.index() == 1) {
        if (onValue) onValue(std::get<1>(outcome));
      } else if (onError) {
        onError(std::get<2>(outcome));
      }
    };
    MutexLock lock(s->mu);
    if (s->outcome.index() == 0) {
      s->waiting.push_back(std::move(deliver));
    } else {
      auto outcome = s->outcome;
      MainQueue::shared()->async([deliver = std::move(deliver), outcome] { deliver(outcome); });
    }
    return *this;
  }

  bool isPending() const {
    MutexLock lock(state_->mu);
    return state_->outcome.index() == 0;
  }
  std::optional<T> value() const {
    MutexLock lock(state_->mu);
    if (state_->outcome.index() != 1) return std::nullopt;
    return std::get<1>(state_->outcome);
  }
  std::optional<Error> error() const {
    MutexLock lock(state_->mu);
    if (state_->outcome.index() != 2) return std::nullopt;
    return std::get<2>(state_->outcome);
  }

 private:
  using Outcome = std::variant<std::monostate, T, Error>;
  struct State {
    Mutex mu;
    Outcome outcome LUM_GUARDED_BY(mu);
    std::vector<std::function<void(const Outcome&)>> waiting LUM_GUARDED_BY(mu);
  };

  void settle(Outcome outcome) {
    std::vector<std::function<void(const Outcome&)>> waiting;
    {
      MutexLock lock(state_->mu);
      if (state_->outcome.index() != 0) return;
      state_->outcome = outcome;
      waiting.swap(state_->waiting);
    }
    for (auto& deliver : waiting)
      MainQueue::shared()->async([deliver = std::move(deliver), outcome] { deliver(outcome); });
  }

  std::shared_ptr<State> state_;
};

}  // namespace lum
