/*
 * Sends the purchase and coin requests for the shared API client: receipt upload and status,
 * WeChat and Alipay order requests, coin balance, recharge products, coin policy, bill pages and
 * the promotion callback. Each method reaches the client through clientOf and passes the reply to
 * the caller's block. Some replies go on raw, and some go on after fields are picked out or a
 * model is mapped. The balance reply is written to LMUserInfoStore on every reply without an error
 * before the caller hears back, even when no balance could be read, in which case a null pointer
 * is stored. The recharge and policy paths end in a product query chosen from the LMGlobalClient
 * flavour.
 */
#include "lum/api/lum_api_client_purchase.h"

#include "api/lum_api_endpoint_support.h"
#include "lum/api/lm_global_client.h"
#include "lum/api/lum_api_client.h"
#include "lum/api/lum_api_path.h"
#include "lum/api/lum_network_error.h"
#include "lum/store/lm_user_info_store.h"

namespace lum {

using endpoint_detail::clientOf;

namespace {

// Copies out one member of an optional reply. It gives nullopt when the reply is absent or when
// jsonMember finds no such key, so callers can pass either case straight on.
std::optional<Json> member(const std::optional<Json>& payload, const char* key) {
  if (!payload) return std::nullopt;
  const Json* value = jsonMember(*payload, key);
  if (!value) return std::nullopt;
  return *value;
}

}  // namespace

// Checks the flavour flags in a fixed order, and the first match wins. When none matches the
// result is empty, so the paths it is appended to go out with no query.
std::string lumCoinsProductQuery() {
  if (LMGlobalClient::isLumioLexio()) return "?product=lexio";
  if (LMGlobalClient::isLumioAuris()) return "?product=auris";
  if (LMGlobalClient::isLumioGazetta()) return "?product=gazetta";
  if (LMGlobalClient::isLumioPhrasa()) return "?product=phrasa";
  if (LMGlobalClient::isLumioLibra()) return "?product=libra";
  return "";
}

void LumAPIClientPurchase::postReceipt(const std::string& receipt, LumDataBlock block) {
  // The receipt is the body's only field, and the raw reply is handed on unchanged.
  clientOf(*this).rawDataWithAPI("/api/v1/iap/receipt/", "POST", Json{{"receipt", receipt}}, true, std::move(block));
}

// The id may come as a string or as a number. Strings are used as they are, integers are printed
// in decimal (42 gives "42"), and other numbers are written as their JSON text.
void LumAPIClientPurchase::statusOfReceipt(const Json& receiptId, LumDataBlock block) {
  std::string id;
  if (receiptId.is_string()) {
    id = receiptId.get<std::string>();
  } else if (receiptId.is_number_integer()) {
    id = std::to_string(receiptId.get<int64_t>());
  } else if (receiptId.is_number()) {
    id = toJsonText(receiptId);
  }
  // Null, objects, arrays, booleans and empty strings all leave id empty; the block then gets a
  // missing-argument error and no request is sent.
  if (id.empty()) {
    if (block) block(std::nullopt, LumNetworkError::networkErrorWithType(LumNetworkErrorMissingArgument, "recipt id is nil"));
    return;
  }
  // The id passes through lumPathComponent before it becomes the segment between the receipt path
  // and the trailing slash.
  clientOf(*this).rawDataWithAPI("/api/v1/iap/receipt/" + lumPathComponent(id) + "/", "GET", Json(), true,
                                 std::move(block));
}

void LumAPIClientPurchase::requestWechatPaymentWithProductInfo(const Json& productInfo, LumPaymentOrderBlock block) {
  // Sent through networking() directly with JSON encoding. On success the block gets the whole
  // reply and its redirect_to member; on failure it gets only the error.
  clientOf(*this).networking().dataWithHTTPMethod(
      "POST", "/api/v2/pay/wechatpay/mobile/request/", LumParameterEncodingTypeJSON, productInfo,
      [block](const std::optional<Json>& data, const OptionalError& error) {
        if (!block) return;
        if (error) return block(std::nullopt, std::nullopt, error);
        block(data, member(data, "redirect_to"), std::nullopt);
      });
}

void LumAPIClientPurchase::requestAlipayPaymentInfoWithParameters(const Json& parameters, LumPaymentOrderBlock block) {
  clientOf(*this).networking().dataWithHTTPMethod(
      "POST", "/api/v2/pay/alipay/mobile/request/", LumParameterEncodingTypeJSON, parameters,
      [block](const std::optional<Json>& data, const OptionalError& error) {
        if (!block) return;
        if (error) return block(std::nullopt, std::nullopt, error);
        // Unlike the WeChat request, the first value handed on is the reply's order_info member
        // rather than the whole reply.
        block(member(data, "order_info"), member(data, "redirect_to"), std::nullopt);
      });
}

void LumAPIClientPurchase::accountBalanceWithBlock(LumBalanceBlock block) {
  clientOf(*this).dataWithAPI(
      "/api/v1/coins/useraccount/", "GET", Json(), true,
      [block](const std::optional<Json>& data, const OptionalError& error) {
        if (error) {
          if (block) block(std::nullopt, error);
          return;
        }
        // A missing reply, or one that does not map, leaves result empty, so balance below is
        // null.
        ModelResult<LMBalance> result = data ? LMBalance::modelWithJSON(*data) : ModelResult<LMBalance>();
        const LMBalance* balance = result.model();
        LMUserInfoStore::setBalance(balance);
        // The caller gets the model's balance field, or nullopt when no model was read.
        if (block) block(balance ? balance->balance : std::nullopt, std::nullopt);
      });
}

void LumAPIClientPurchase::coinsRechargeCaseWithBlock(LumModelBlock<LMCoinsProduct> block) {
  // The query follows the trailing slash, for example "/api/v1/coins/charge/iap/?product=...", or
  // the bare path when no flavour matched.
  clientOf(*this).modelWithMethod<LMCoinsProduct>("GET", "/api/v1/coins/charge/iap/" + lumCoinsProductQuery(), Json(),
                                                  std::move(block));
}

void LumAPIClientPurchase::coinsPolicyWithBlock(LumModelBlock<LMCoinPolicy> block) {
  clientOf(*this).modelWithMethod<LMCoinPolicy>("GET", "/api/v1/coins/coins_policy/" + lumCoinsProductQuery(), Json(),
                                                std::move(block));
}

void LumAPIClientPurchase::coinDetailsInPage(int64_t page, LumCountListBlock<LMCoinDetail> block) {
  // Bills are fetched twenty per page, and page is passed on as given.
  clientOf(*this).dataWithAPI(
      "/api/v1/coins/bill/", "GET", Json{{"ipp", 20}, {"page", page}}, true,
      [block](const std::optional<Json>& data, const OptionalError& error) {
        if (!block) return;
        if (error) return block(0, {}, error);
        // A reply that is not an object gets a malformed-response error rather than an empty page.
        if (!data || !data->is_object()) {
          return block(0, {}, LumNetworkError::networkErrorWithType(LumNetworkErrorMalformedResponse));
        }
        std::vector<LMCoinDetail> details;
        // A missing objects member, or one that does not map to an array, falls back to an empty
        // list with no error.
        if (const Json* objects = jsonMember(*data, "objects")) {
          Error mappingError;
          details = LMCoinDetail::modelWithJSON(*objects, &mappingError).takeArray().value_or(std::vector<LMCoinDetail>{});
        }
        // When jsonInt reads no total, 0 is handed on alongside whatever details were read.
        block(jsonInt(*data, "total").value_or(0), std::move(details), std::nullopt);
      });
}

void LumAPIClientPurchase::coinPromotionCallBackWithBlock(LumDataBlock block) {
  clientOf(*this).rawDataWithAPI("/api/v1/coins/promotion/callback/", "POST", Json(), true, std::move(block));
}

}  // namespace lum
