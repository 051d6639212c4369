// Purchase and coin operations of the API client: receipt posting and its
// verification status, Alipay and WeChat Pay orders, the coin balance,
// packages, price list, statement and promotion callback.
//
// The coin package and price list paths carry the running app of the family
// as a product query ("?product=lexio", "auris", "gazetta", "phrasa",
// "libra", asked in that order); other apps send no query.
//
// Errors: the runner's (lum_networking.h); -1000 "recipt id is nil" for a
// status request without a receipt id (sent nowhere); -998 for a coin
// statement whose payload is not an object.
//
// Threads: callable from any thread; blocks run on the main queue, except
// the -1000 answer, which runs at once on the caller's thread. The balance
// is stored with LMUserInfoStore::setBalance before its block runs.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "lum/api/lum_api_blocks.h"
#include "lum/model/purchase/lm_coin_detail.h"
#include "lum/model/purchase/lm_coin_policy.h"
#include "lum/model/purchase/lm_coins_product.h"

namespace lum {

// (payload, payload "redirect_to", error) and (payload "order_info",
// payload "redirect_to", error).
using LumPaymentOrderBlock =
    std::function<void(const std::optional<Json>& order, const std::optional<Json>& redirectTo, const OptionalError& error)>;
using LumBalanceBlock = std::function<void(std::optional<double> balance, const OptionalError& error)>;

// The product query of the running app ("?product=lexio", ...), or "".
std::string lumCoinsProductQuery();

class LumAPIClientPurchase {
 public:
  // POST "/api/v1/iap/receipt/" with "receipt": the reply's payload.
  void postReceipt(const std::string& receipt, LumDataBlock block);
  // GET "/api/v1/iap/receipt/<id>/" (a string or a number; null: -1000).
  void statusOfReceipt(const Json& receiptId, LumDataBlock block);
  // POST "/api/v2/pay/wechatpay/mobile/request/", JSON body.
  void requestWechatPaymentWithProductInfo(const Json& productInfo, LumPaymentOrderBlock block);
  // POST "/api/v2/pay/alipay/mobile/request/", JSON body.
  void requestAlipayPaymentInfoWithParameters(const Json& parameters, LumPaymentOrderBlock block);
  // GET "/api/v1/coins/useraccount/".
  void accountBalanceWithBlock(LumBalanceBlock block);
  // GET "/api/v1/coins/charge/iap/" + product query.
  void coinsRechargeCaseWithBlock(LumModelBlock<LMCoinsProduct> block);
  // GET "/api/v1/coins/coins_policy/" + product query.
  void coinsPolicyWithBlock(LumModelBlock<LMCoinPolicy> block);
  // GET "/api/v1/coins/bill/" with "ipp" 20 and "page": ("objects", "total").
  void coinDetailsInPage(int64_t page, LumCountListBlock<LMCoinDetail> block);
  // POST "/api/v1/coins/promotion/callback/".
  void coinPromotionCallBackWithBlock(LumDataBlock block);

 protected:
  LumAPIClientPurchase() = default;
  ~LumAPIClientPurchase() = default;
};

}  // namespace lum
