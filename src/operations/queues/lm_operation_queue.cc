/*
 * Extends the base operation queue so that each queued LMOperation gets one shared observer. That
 * observer feeds operations it produces back into the same queue and reports its finish and errors
 * to an optional delegate. Other operations report their finish through a completion block with an
 * empty error list. Conditions of an LMOperation can queue extra dependencies ahead of it and
 * register it for exclusive categories. The delegate is held weakly behind a mutex and an atomic
 * flag, so calls skip the lock until a delegate has been set.
 */
#include "lum/operations/queues/lm_operation_queue.h"

#include "lum/operations/extensions/operation_extensions.h"
#include "lum/operations/observers/lm_operation_block_observer.h"
#include "lum/operations/operations/lm_operation.h"
#include "lum/operations/queues/lm_exclusivity_controller.h"

namespace lum {

void LMOperationQueue::setDelegate(std::weak_ptr<LMOperationQueueDelegate> delegate) {
  MutexLock lock(delegateMu_);
  delegate_ = std::move(delegate);
  // Stored with release order after the pointer, so a reader that sees true also sees the
  // delegate; the flag is never cleared here, so setting an empty delegate later still costs the
  // lock.
  hasDelegate_->store(true, std::memory_order_release);
}

std::shared_ptr<LMOperationQueueDelegate> LMOperationQueue::delegate() const {
  if (!hasDelegate_->load(std::memory_order_acquire)) return nullptr;
  MutexLock lock(delegateMu_);
  return delegate_.lock();
}

// The observer the queue attaches to each of its LMOperations holds nothing
// but the queue (weakly), so one serves them all.
const std::shared_ptr<const LMOperationQueue::ObserverList>& LMOperationQueue::queueObserverList() {
  std::call_once(observerOnce_, [this] {
    // If the queue isn't owned by a shared_ptr this weak pointer stays empty and the observer's
    // callbacks do nothing.
    std::weak_ptr<LMOperationQueue> weakSelf = std::static_pointer_cast<LMOperationQueue>(weak_from_this().lock());
    auto observer = std::make_shared<LMOperationBlockObserver>(
        nullptr,
        [weakSelf](const std::shared_ptr<LMOperation>&, const std::shared_ptr<Operation>& produced) {
          if (auto queue = weakSelf.lock()) queue->addOperation(produced);
        },
        [weakSelf, hasDelegate = hasDelegate_](const std::shared_ptr<LMOperation>& finished, const ErrorList& errors) {
          if (!hasDelegate->load(std::memory_order_acquire)) return;
          auto queue = weakSelf.lock();
          if (!queue) return;
          if (auto delegate = queue->delegate()) delegate->operationQueue(*queue, finished, errors);
        });
    observerList_ = std::make_shared<const ObserverList>(ObserverList{std::move(observer)});
  });
  return observerList_;
}

// Queues the dependencies the conditions ask for (ahead of the operation)
// and registers a mutually exclusive operation with its categories.
void LMOperationQueue::addConditionalOperation(const std::shared_ptr<LMOperation>& op,
                                               const std::vector<std::shared_ptr<LMOperationCondition>>& conditions) {
  for (const auto& condition : conditions) {
    // Both steps happen before op reaches the base queue, so op cannot start ahead of its
    // dependency.
    auto dependency = condition->dependencyForOperation(op);
    if (!dependency) continue;
    op->addDependency(dependency);
    addOperation(dependency);
  }

  std::vector<std::string> categories;
  for (const auto& condition : conditions) {
    // The condition's name is the category, so conditions sharing a name keep their operations
    // from running together.
    if (condition->isMutuallyExclusive()) categories.push_back(condition->name());
  }
  if (categories.empty()) return;
  LMExclusivityController::shareExclusivityController().addOperation(op, categories);
  // Leaving on finish, not on start: a later arrival must still wait for
  // an operation of its category that is running.
  op->addObserver(std::make_shared<LMOperationBlockObserver>(
      nullptr, nullptr, [categories](const std::shared_ptr<LMOperation>& finished, const ErrorList&) {
        LMExclusivityController::shareExclusivityController().removeOperation(finished, categories);
      }));
}

void LMOperationQueue::addOperation(std::shared_ptr<Operation> operation) {
  if (!operation) return;
  if (auto* op = dynamic_cast<LMOperation*>(operation.get())) {
    // Most operations have no condition: they need no shared reference here.
    if (const auto conditionList = op->addSharedObserver(queueObserverList())) {
      addConditionalOperation(std::static_pointer_cast<LMOperation>(operation), *conditionList);
    }
    op->willEnqueue();
  } else {
    std::weak_ptr<LMOperationQueue> weakSelf = std::static_pointer_cast<LMOperationQueue>(weak_from_this().lock());
    std::weak_ptr<Operation> weakOp = operation;
    // Weak captures keep the block from holding the queue or its own operation alive.
    addCompletionBlock(*operation, [weakSelf, weakOp] {
      auto queue = weakSelf.lock();
      auto finished = weakOp.lock();
      if (!queue || !finished) return;
      if (auto delegate = queue->delegate()) delegate->operationQueue(*queue, finished, ErrorList{});
    });
  }
  // The delegate hears of the operation before the base queue can start it.
  if (auto delegate = this->delegate()) delegate->operationQueue(*this, operation);
  OperationQueue::addOperation(std::move(operation));
}

void LMOperationQueue::addOperations(const std::vector<std::shared_ptr<Operation>>& operations,
                                     bool waitUntilFinished) {
  for (const auto& op : operations) addOperation(op);
  if (!waitUntilFinished) return;
  // Waiting starts only after every operation is queued, so they can run meanwhile.
  for (const auto& op : operations) {
    if (op) op->waitUntilFinished();
  }
}

}  // namespace lum
