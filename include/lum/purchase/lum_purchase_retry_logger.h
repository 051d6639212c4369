// LumPurchaseRetryLogger: the purchase-log copies. Every receipt sent to the
// service is also kept and sent to the maker's purchase-log host (POST
// "https://<host>/iap", JSON "receipt", "retry", "user_id") until that host
// acknowledges it with a 2xx answer.
//
// The host is the setting "/service/purchaseLogHost" (a host name, or an
// https URL), else the event-logging host "/service/loglumHost"; it is only
// ever reached over https, and a plain http setting is refused (logged).
//
// Persists: the unacknowledged copies in one sealed file
// (<data>/purchase/receipt_log.sealed, 0600, written atomically), each under
// a unique key (UTC time stamp plus a random suffix) with the id of the user
// signed in when it was made. At most kMaxCopies are kept; storing one more
// drops the oldest (logged). A missing or damaged file reads as empty, with
// a logged reason. Receipts never reach a log line.
//
// Threads: every method may be called from any thread. One serial queue
// ("com.lumio.purchase.receiptlog") owns the file; the requests run on the
// shared HTTP session and their answers come back to that queue.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "lum/platform/dispatch.h"
#include "lum/platform/json.h"

namespace lum {

struct PurchaseLogCopy {
  std::string receipt;
  std::optional<int64_t> userId;  // signed in when the copy was made
};

using PurchaseLogCopies = std::map<std::string, PurchaseLogCopy>;

// The stored form; nothing (with `reason`) for text that is not one.
std::optional<PurchaseLogCopies> decodePurchaseLogCopies(std::string_view text, std::string* reason = nullptr);
std::string encodePurchaseLogCopies(const PurchaseLogCopies& copies);

class LumPurchaseRetryLogger : public std::enable_shared_from_this<LumPurchaseRetryLogger> {
 public:
  static constexpr size_t kMaxCopies = 200;
  inline static constexpr const char* kPurchaseLogHostSetting = "/service/purchaseLogHost";

  static std::shared_ptr<LumPurchaseRetryLogger> sharedInstance();

  // A logger keeping its copies in `path` (sealed with the data directory's key).
  explicit LumPurchaseRetryLogger(std::string path);
  LumPurchaseRetryLogger(const LumPurchaseRetryLogger&) = delete;
  LumPurchaseRetryLogger& operator=(const LumPurchaseRetryLogger&) = delete;

  // Keeps a copy of a non-empty receipt; its key, or "" for an empty one.
  std::string storeReceipt(const std::string& receipt);
  void removeReceiptForKey(const std::string& key);
  // Sends every stored copy again, marked as a retry (copies being sent
  // already are skipped).
  void retryLogReceipt();
  // Sends `receipt`; a 2xx answer removes the copy under `currentTime`.
  // `done`, when given, runs on the logger's queue once the answer is handled.
  void logReceipt(const std::string& receipt, const std::string& currentTime, bool isRetry,
                  std::function<void(bool acknowledged)> done = {});

  // The stored copies (waits for the queue).
  PurchaseLogCopies storedCopies();
  // Waits (real time) until the queued file work has run.
  void flush();
  // True when no copy is being sent (waits for the queue).
  bool idle();

  // "https://<host>/iap", or "" when no usable host is configured.
  static std::string endpointURL();

 private:
  PurchaseLogCopies loadOnQueue();
  void saveOnQueue(const PurchaseLogCopies& copies);
  void send(const std::string& key, const PurchaseLogCopy& copy, bool isRetry, std::function<void(bool)> done);

  const std::string path_;
  const std::shared_ptr<DispatchQueue> queue_;
  // Owned by queue_.
  std::optional<PurchaseLogCopies> cache_;
  std::set<std::string> inFlight_;
  uint64_t sequence_ = 0;
};

}  // namespace lum
