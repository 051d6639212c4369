// The service's answers in the receipt chain: the body unwrapped by the
// request runner's envelope rule, then the status reply decoded as the
// purchase service reads it.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "fuzz_support.h"
#include "lum/api/lum_envelope.h"
#include "lum/platform/json.h"
#include "lum/purchase/lm_purchase_service.h"

namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "receipt_status_fuzz: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  lum::fuzz::setUp();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::optional<lum::Json> body = lum::parseJson(text);
  if (!body) return 0;
  const lum::Json* payload = body->is_object() ? lum::jsonMember(*body, "data") : nullptr;
  const lum::LMReceiptStatus status = lum::lumDecodeReceiptStatus(payload ? *payload : *body);
  const lum::Json& source = payload ? *payload : *body;
  const lum::Json* list = source.is_object() ? lum::jsonMember(source, "transaction") : nullptr;
  check(status.transactions.size() <= (list && list->is_array() ? list->size() : 0), "more ids than entries");
  if (status.validatedStatus) check(source.is_object(), "a status read from a non-object");
  (void)lum::LMPurchaseService::checkPaymentResult(source);
  return 0;
}
