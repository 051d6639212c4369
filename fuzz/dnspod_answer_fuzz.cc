// A resolver answer ("1.2.3.4;5.6.7.8,600") as the HTTP DNS lookup receives
// it: parsed into a record. Checks that only IP literals are kept, that the
// count is bounded and that the refresh delay stays within its clamp.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "fuzz_support.h"
#include "lum/dnspod/dpd_plus.h"
#include "lum/platform/url.h"

namespace {

void check(bool ok, const char* what, std::string_view text) {
  if (!ok) {
    std::fprintf(stderr, "dnspod_answer_fuzz: %s: %.*s\n", what, static_cast<int>(text.size()), text.data());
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
  const lum::DPDPRecord record = lum::DPDPRecord::initWithResponseString(text);
  check(record.ips.size() <= lum::kDPDPlusMaxAddresses, "too many addresses kept", text);
  for (const auto& ip : record.ips) {
    check(!ip.empty() && lum::isIPAddress(ip) && ip.front() != '[', "kept an entry that is not an IP literal", text);
  }
  check(std::isfinite(record.ttl), "a ttl that is not finite", text);
  const double delay = record.refreshDelay();
  check(delay >= lum::kDPDPlusRetryTTL * 0.9 && delay <= lum::kDPDPlusMaxTTL * 0.9, "refresh delay out of bounds",
        text);
  record.description();
  return 0;
}
