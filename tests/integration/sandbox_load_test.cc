// Load: a thousand requests in flight at once through the API client against
// the sandbox, ten rounds over. Every completion runs exactly once, on the
// main thread, and the heap the library holds between rounds stays flat (a
// per-request leak or a table that only grows shows up as live bytes that
// climb round after round).
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "integration/sandbox_fixture.h"
#include "lum/api/lum_api_client.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LUM_LOAD_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define LUM_LOAD_TEST_ASAN 1
#endif
#if defined(LUM_LOAD_TEST_ASAN)
// From the sanitizer runtime (GCC ships no header for it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace lum::test {
namespace {

// Bytes the program has allocated and not freed. Under AddressSanitizer
// freed blocks sit in its quarantine for a while, so the resident size says
// little; its allocator counts live bytes exactly.
size_t liveHeapBytes() {
#if defined(LUM_LOAD_TEST_ASAN)
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

// "VmHWM" (peak resident set) of /proc/self/status, in KiB; 0 when unknown.
long peakResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

class SandboxLoadTest : public SandboxTest {};

TEST_F(SandboxLoadTest, AThousandConcurrentRequestsCompleteOnceOnTheMainThreadWithFlatMemory) {
  // Ten thousand requests take a minute or two under the sanitizers: ctest
  // runs this case as its own entry with a longer time limit
  // (tests/CMakeLists.txt), which sets LUM_LOAD_TEST.
  if (!std::getenv("LUM_LOAD_TEST")) GTEST_SKIP() << "run by the lum_load ctest entry (LUM_LOAD_TEST=1)";
  constexpr int kRequests = 1000;
  constexpr int kRounds = 10;
  LumAPIClient& client = *LumAPIClient::sharedClient();
  std::vector<size_t> liveAfterRound;

  for (int round = 0; round < kRounds; ++round) {
    std::vector<int> calls(kRequests, 0);
    std::atomic<int> offMain{0};
    int failures = 0;
    std::string firstFailure;
    int finished = 0;
    for (int i = 0; i < kRequests; ++i) {
      client.getDataWithAPI(
          "/api/v1/mobile/app/version/?code_name=load&version=" + std::to_string(i), "GET", Json::object(), false,
          [&, i](const std::optional<Json>& data, const OptionalError& error) {
            if (!MainQueue::isMainThread()) offMain.fetch_add(1);
            if (error || !data) {
              if (failures++ == 0) firstFailure = error ? describe(*error) : "no data";
            }
            ++calls[static_cast<size_t>(i)];
            ++finished;
          });
    }
    ASSERT_TRUE(MainQueue::shared()->runUntil([&] { return finished >= kRequests; }, std::chrono::seconds(120)))
        << "round " << round << ": " << finished << " of " << kRequests << " completed";
    // Late duplicates would arrive in the blocks still queued.
    MainQueue::shared()->drain();
    for (int i = 0; i < kRequests; ++i) ASSERT_EQ(calls[static_cast<size_t>(i)], 1) << "round " << round << " #" << i;
    EXPECT_EQ(offMain.load(), 0);
    EXPECT_EQ(failures, 0) << "round " << round << ", first: " << firstFailure;
    liveAfterRound.push_back(liveHeapBytes());
  }

  std::string figures;
  for (size_t live : liveAfterRound) figures += std::to_string(live / 1024) + " ";
  std::printf("live heap KiB after each round: %s\npeak resident KiB: %ld\n", figures.c_str(), peakResidentKiB());
  RecordProperty("peak_resident_kib", std::to_string(peakResidentKiB()));

  // The first rounds fill the connection cache, the idle handles, the TLS
  // session cache and the sandbox's own tables; from then on a round leaves
  // nothing behind. 4 MiB over eight rounds is 500 bytes per request: far
  // below any per-request leak (a request holds several KiB) and far above
  // allocator noise.
  const size_t settled = liveAfterRound[1];
  const size_t last = liveAfterRound.back();
  EXPECT_LT(last, settled + 4u * 1024 * 1024) << "live heap KiB per round: " << figures;
}

}  // namespace
}  // namespace lum::test
