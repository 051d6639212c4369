// The purchase-log half of the analytics façade.
#include "lum/analytics/lm_analytics_manager.h"
#include "lum/purchase/lum_purchase_retry_logger.h"

namespace lum {

// Empty receipts are ignored. The receipt is stored before it is logged, and the key returned by
// the store is passed along with it.
void LMAnalyticsManager::logPurchaseMessage(const std::string& receipt) {
  if (receipt.empty()) return;
  std::shared_ptr<LumPurchaseRetryLogger> logger = LumPurchaseRetryLogger::sharedInstance();
  const std::string key = logger->storeReceipt(receipt);
  logger->logReceipt(receipt, key, false);
}

// Hands any stored receipts back to the shared logger to be sent again.
void LMAnalyticsManager::sendLoggedPurchaseMessages() { LumPurchaseRetryLogger::sharedInstance()->retryLogReceipt(); }

}  // namespace lum
