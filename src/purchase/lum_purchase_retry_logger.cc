/*
 * Keeps sealed on-disk copies of purchase receipts and posts them to a purchase-log endpoint,
 * deleting a copy once a 2xx reply arrives. The cache, the file, sequence_ and inFlight_ are
 * touched only inside tasks on queue_; public methods reach it with sync or async, and HTTP
 * requests name queue_ as their completion queue. storeReceipt saves a copy and returns its key,
 * which logReceipt, retryLogReceipt and removeReceiptForKey then act on. Copies are stored as
 * versioned JSON through decodePurchaseLogCopies and encodePurchaseLogCopies.
 */
#include "lum/purchase/lum_purchase_retry_logger.h"

#include <sodium.h>

#include "lum/api/lum_api_config.h"
#include "lum/analytics/lm_loglum_client.h"
#include "lum/date/date_format.h"
#include "lum/platform/clock.h"
#include "lum/platform/encoding.h"
#include "lum/platform/http_session.h"
#include "lum/platform/lazy_shared.h"
#include "lum/platform/log.h"
#include "lum/platform/sealed_file.h"
#include "lum/platform/settings.h"
#include "lum/store/lm_user_info_store.h"

namespace lum {
namespace {

// 64u << 20 is 64 MiB; stored text larger than this is rejected before parsing.
constexpr size_t kMaxFileBytes = 64u << 20;

std::string dataDirectoryOf(const std::string& path) {
  (void)path;
  return Settings::shared()->dataDirectory();
}

// Produces 12 lowercase hex characters from 6 random bytes; for example byte 0xa7 gives high
// nibble 10 ("a") and low nibble 7 ("7").
std::string randomSuffix() {
  unsigned char bytes[6];
  randombytes_buf(bytes, sizeof bytes);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out.push_back(hex[b >> 4]);
    out.push_back(hex[b & 15]);
  }
  return out;
}

}  // namespace

// One bad copy rejects the whole file rather than being skipped; on failure reason, when non-null,
// gets a short cause. A null or absent user_id leaves userId empty.
std::optional<PurchaseLogCopies> decodePurchaseLogCopies(std::string_view text, std::string* reason) {
  auto fail = [&](const char* why) -> std::optional<PurchaseLogCopies> {
    if (reason) *reason = why;
    return std::nullopt;
  };
  if (text.size() > kMaxFileBytes) return fail("too large");
  std::optional<Json> root = parseJson(text);
  if (!root || !root->is_object()) return fail("not a JSON object");
  if (jsonInt(*root, "version") != 1) return fail("unknown version");
  const Json* copies = jsonMember(*root, "copies");
  if (!copies || !copies->is_object()) return fail("no copies");
  PurchaseLogCopies out;
  for (const auto& [key, value] : copies->items()) {
    auto receipt = jsonString(value, "receipt");
    if (key.empty() || !receipt || receipt->empty()) return fail("a copy lacks its receipt");
    PurchaseLogCopy copy{*receipt, std::nullopt};
    if (const Json* user = jsonMember(value, "user_id"); user && !user->is_null()) {
      copy.userId = jsonIntValue(*user);
      if (!copy.userId) return fail("a user id is not a number");
    }
    out.emplace(key, std::move(copy));
  }
  return out;
}

// Writes the shape decodePurchaseLogCopies reads back: version 1 and a copies object keyed by copy
// key, with user_id only when set.
std::string encodePurchaseLogCopies(const PurchaseLogCopies& copies) {
  Json list = Json::object();
  for (const auto& [key, copy] : copies) {
    Json item{{"receipt", copy.receipt}};
    if (copy.userId) item["user_id"] = *copy.userId;
    list[key] = std::move(item);
  }
  return toJsonText(Json{{"version", 1}, {"copies", std::move(list)}});
}

std::shared_ptr<LumPurchaseRetryLogger> LumPurchaseRetryLogger::sharedInstance() {
  static auto* shared = new LazyShared<LumPurchaseRetryLogger>([] {
    return std::make_shared<LumPurchaseRetryLogger>(Settings::shared()->dataDirectory() +
                                                    "/purchase/receipt_log.sealed");
  });
  return shared->get();
}

LumPurchaseRetryLogger::LumPurchaseRetryLogger(std::string path)
    : path_(std::move(path)), queue_(DispatchQueue::create("com.lumio.purchase.receiptlog")) {}

std::string LumPurchaseRetryLogger::endpointURL() {
  std::shared_ptr<const Settings> settings = Settings::shared();
  std::string host = settings->string(kPurchaseLogHostSetting);
  if (host.empty()) host = settings->string(kLMLoglumHostSetting);
  if (host.empty()) return "";
  const std::string https = "https://";
  if (host.rfind(https, 0) == 0) host = host.substr(https.size());
  if (host.find("://") != std::string::npos) {
    Log::line("purchase log: the host setting is not https; purchase logs stay stored");
    return "";
  }
  while (!host.empty() && host.back() == '/') host.pop_back();
  if (host.empty() || host.find_first_of("/?#@ ") != std::string::npos) return "";
  return https + host + "/iap";
}

// Reads the file only on first use and caches the result, even an empty map from an unreadable
// file, which the next save then overwrites. Returns a copy that callers edit and hand to
// saveOnQueue.
PurchaseLogCopies LumPurchaseRetryLogger::loadOnQueue() {
  if (cache_) return *cache_;
  PurchaseLogCopies copies;
  std::optional<std::string> text = SealedFile::read(path_, dataDirectoryOf(path_));
  if (text) {
    std::string reason;
    if (auto decoded = decodePurchaseLogCopies(*text, &reason)) {
      copies = std::move(*decoded);
    } else {
      Log::line("purchase log: the stored copies are unreadable (", reason, "); starting empty");
    }
  }
  cache_ = copies;
  return copies;
}

// The cache is updated before writing, so memory keeps the new copies even when the write fails;
// failures are only logged. The folder is the path up to its last slash.
void LumPurchaseRetryLogger::saveOnQueue(const PurchaseLogCopies& copies) {
  cache_ = copies;
  const std::string folder = path_.substr(0, path_.find_last_of('/'));
  Error error;
  if (!ensurePrivateDirectory(folder, &error) ||
      !SealedFile::write(path_, encodePurchaseLogCopies(copies), dataDirectoryOf(path_), &error)) {
    Log::line("purchase log: could not store the copies: ", describe(error));
  }
}

// An empty receipt returns "" and stores nothing. The user id and timestamp are taken on the
// caller's thread; the key reads like "<UTC stamp>-3-<12 hex>".
std::string LumPurchaseRetryLogger::storeReceipt(const std::string& receipt) {
  if (receipt.empty()) return "";
  const std::optional<int64_t> userId = LMUserInfoStore::getCurrentUserId();
  const std::string stamp =
      formatDate(Clock::shared()->wallNow(), "yyyy-MM-dd'T'HH:mm:ss", DateZone::utc()).value_or("0000-00-00T00:00:00");
  std::string key;
  // sync because the key must be known before returning; the loop retries if a generated key
  // already exists, then trims to kMaxCopies by erasing from begin().
  queue_->sync([&] {
    PurchaseLogCopies copies = loadOnQueue();
    do {
      key = stamp + "-" + std::to_string(++sequence_) + "-" + randomSuffix();
    } while (copies.count(key));
    copies.emplace(key, PurchaseLogCopy{receipt, userId});
    while (copies.size() > kMaxCopies) {
      Log::line("purchase log: more than ", kMaxCopies, " copies unsent; dropping the oldest, ", copies.begin()->first);
      copies.erase(copies.begin());
    }
    saveOnQueue(copies);
  });
  return key;
}

// Runs later on queue_; erasing a key that is not stored skips the write.
void LumPurchaseRetryLogger::removeReceiptForKey(const std::string& key) {
  queue_->async([self = shared_from_this(), this, key] {
    PurchaseLogCopies copies = loadOnQueue();
    if (copies.erase(key)) saveOnQueue(copies);
  });
}

// Each stored copy is sent as a retry with no callback; send skips keys whose request is still
// pending.
void LumPurchaseRetryLogger::retryLogReceipt() {
  queue_->async([self = shared_from_this(), this] {
    for (const auto& [key, copy] : loadOnQueue()) send(key, copy, true, {});
  });
}

// done gets false for an empty receipt, for a key already in flight or when no host is set, and
// otherwise the acknowledgement result. A stored copy under currentTime is preferred; otherwise
// the given receipt goes out with the current user id.
void LumPurchaseRetryLogger::logReceipt(const std::string& receipt, const std::string& currentTime, bool isRetry,
                                        std::function<void(bool)> done) {
  if (receipt.empty()) {
    if (done) queue_->async([done] { done(false); });
    return;
  }
  const std::optional<int64_t> userId = LMUserInfoStore::getCurrentUserId();
  queue_->async([self = shared_from_this(), this, receipt, currentTime, isRetry, userId, done = std::move(done)]() mutable {
    PurchaseLogCopies copies = loadOnQueue();
    auto it = copies.find(currentTime);
    send(currentTime, it != copies.end() ? it->second : PurchaseLogCopy{receipt, userId}, isRetry, std::move(done));
  });
}

// Runs on queue_. inFlight_ keeps one key from being posted twice at once; the user id is sent as
// a string.
void LumPurchaseRetryLogger::send(const std::string& key, const PurchaseLogCopy& copy, bool isRetry,
                                  std::function<void(bool)> done) {
  if (inFlight_.count(key)) {
    if (done) done(false);
    return;
  }
  const std::string url = endpointURL();
  if (url.empty()) {
    Log::line("purchase log: no purchase-log host configured; copy ", key, " stays stored");
    if (done) done(false);
    return;
  }
  Json body{{"receipt", copy.receipt}, {"retry", isRetry}};
  if (copy.userId) body["user_id"] = std::to_string(*copy.userId);
  HttpRequest request;
  request.method = "POST";
  request.url = url;
  request.headers.set("User-Agent", LumAPIConfig::defaultConfig().userAgent);
  request.headers.set("Content-Type", "application/json");
  request.body = toJsonText(body);
  request.completionQueue = queue_;
  inFlight_.insert(key);
  // Capturing self keeps the logger alive until the reply arrives.
  HttpSession::shared()->send(std::move(request), [self = shared_from_this(), this, key, done = std::move(done)](HttpResponse response,
                                                                                        OptionalError error) {
    inFlight_.erase(key);
    bool acknowledged = false;
    // Only a transport error with no status code is logged as an error; any non-2xx status, even
    // with an error, falls to the last branch.
    if (error && response.statusCode == 0) {
      Log::line("purchase log: ", describe(*error));
    } else if (response.statusCode >= 200 && response.statusCode <= 299) {
      Log::line("log receipt success");
      acknowledged = true;
      // A key that was never stored, as when logReceipt found no match, leaves the file untouched.
      PurchaseLogCopies copies = loadOnQueue();
      if (copies.erase(key)) saveOnQueue(copies);
    } else {
      Log::line("request response code: ", response.statusCode);
    }
    if (done) done(acknowledged);
  });
}

PurchaseLogCopies LumPurchaseRetryLogger::storedCopies() {
  PurchaseLogCopies copies;
  queue_->sync([&] { copies = loadOnQueue(); });
  return copies;
}

// Blocks on an empty sync task, acting as a barrier for work queued on queue_ earlier.
void LumPurchaseRetryLogger::flush() { queue_->sync([] {}); }

// True only when no request awaits its reply; unsent copies may still be stored.
bool LumPurchaseRetryLogger::idle() {
  bool none = false;
  queue_->sync([&] { none = inFlight_.empty(); });
  return none;
}

}  // namespace lum
