// The store simulator's payment queue file, read as at launch, and the
// purchase-log copies file: what reads must write back to text that reads
// the same, and a simulator opened over the file must come up (empty when
// the file is refused) and take a payment.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "lum/platform/store_simulator.h"
#include "lum/purchase/lum_purchase_retry_logger.h"

namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "payment_queue_fuzz: %s\n", what);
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
  if (auto state = lum::decodePaymentQueueState(text)) {
    const std::string again = lum::encodePaymentQueueState(*state);
    auto reread = lum::decodePaymentQueueState(again);
    check(reread.has_value(), "an encoded queue does not read back");
    check(lum::encodePaymentQueueState(*reread) == again, "a queue changes on its second round trip");
  }
  if (auto copies = lum::decodePurchaseLogCopies(text)) {
    const std::string again = lum::encodePurchaseLogCopies(*copies);
    auto reread = lum::decodePurchaseLogCopies(again);
    check(reread.has_value() && reread->size() == copies->size(), "purchase-log copies do not read back");
  }
  const std::string path = lum::fuzz::scratchDir() + "/payment_queue.json";
  lum::fuzz::writeFile(path, text);
  auto store = std::make_shared<lum::StoreSimulator>(path, "com.lumio.lexio");
  const size_t before = store->transactions().size();
  store->setProducts({{"p_coins_1", "", 1, "CNY"}});
  store->addPayment({"p_coins_1", "", 1, "CNY"});
  check(store->transactions().size() == before + 1, "a payment was not queued");
  check(store->appReceipt().has_value(), "no receipt");
  store->flush();
  return 0;
}
