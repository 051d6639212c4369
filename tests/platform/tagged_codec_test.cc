#include "platform/tagged_codec.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <fstream>
#include <string>

namespace lum {
namespace {

void putVarint(std::string& out, uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<char>((v & 0x7f) | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
}

TEST(TaggedCodecTest, VarintsHaveOneEncoding) {
  using namespace std::string_literals;
  EXPECT_EQ(codec::decodeJson("s\x00"s), Json(""));
  EXPECT_EQ(codec::decodeJson("s\x01x"s), Json("x"));
  std::string reason;
  for (const std::string& bytes : {"s\x80\x00"s, "s\x81\x00x"s, "a\x80\x80\x00"s, "o\x80\x00"s}) {
    EXPECT_FALSE(codec::decodeJson(bytes, &reason)) << testing::PrintToString(bytes);
    EXPECT_NE(reason.find("shortest form"), std::string::npos) << reason;
    EXPECT_FALSE(codec::decodePropertyValue(bytes)) << testing::PrintToString(bytes);
  }
  // Ten bytes whose last carries more than the 64th bit.
  EXPECT_FALSE(codec::decodeJson("s\xff\xff\xff\xff\xff\xff\xff\xff\xff\x02"s, &reason));
  EXPECT_NE(reason.find("beyond 64 bits"), std::string::npos) << reason;
}

// A file of nested arrays, each claiming as many elements as bytes are left:
// the counts together claim hundreds of times the input.
std::string craftedCounts(size_t size) {
  std::string bytes;
  while (bytes.size() + 8 < size) {
    bytes.push_back('a');
    putVarint(bytes, size - bytes.size() - 4);
  }
  bytes.resize(size, 'T');
  return bytes;
}

TEST(TaggedCodecTest, ClaimedCountsCannotReserveMoreThanTheInputUnderAMemoryCap) {
  const std::string bytes = craftedCounts(1 << 20);
  // In a child process whose address space may grow by 256 MB only, as on a
  // phone: the decoder fails cleanly instead of throwing or aborting.
  EXPECT_EXIT(
      {
        size_t vmKB = 0;
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);) {
          if (line.rfind("VmSize:", 0) == 0) vmKB = std::stoull(line.substr(7));
        }
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = (vmKB << 10) + (256u << 20);
        if (vmKB == 0 || setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(3);
        const bool refused = !codec::decodePropertyValue(bytes) && !codec::decodeJson(bytes);
        std::_Exit(refused ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST(TaggedCodecTest, ParsedJsonStoredUnderContainersReadsBack) {
  Json value = 1;
  for (int i = 0; i < kMaxJsonDepth; ++i) value = Json::array({std::move(value)});
  Json stored = {{"store", {{"soup", {{"received", std::move(value)}}}}}};
  std::string bytes;
  codec::encode(stored, bytes);
  std::string reason;
  auto back = codec::decodeJson(bytes, &reason);
  ASSERT_TRUE(back) << reason;
  EXPECT_EQ(*back, stored);

  PropertyValue deep = int64_t{1};
  for (int i = 0; i <= codec::kMaxDepth; ++i) deep = PropertyValue(PropertyValue::Array{deep});
  bytes.clear();
  codec::encode(deep, bytes);
  EXPECT_FALSE(codec::decodePropertyValue(bytes, &reason));
  EXPECT_NE(reason.find("nested too deeply"), std::string::npos) << reason;
}

}  // namespace
}  // namespace lum
