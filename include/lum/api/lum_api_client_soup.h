// The daily quote ("soup") of a page. The word page's quote (type 0) is also
// cached in the user info store (LMUserInfoStore::updateSoup).
//
//   type   page segment
//   1      "web_checkin"
//   2      "ask"
//   3      "discover"
//   other  "word"
//
// Threads: callable from any thread; the block runs on the main queue,
// after the cache write.
#pragma once

#include <cstdint>
#include <string>

#include "lum/api/lum_api_blocks.h"
#include "lum/model/app/lum_soup.h"

namespace lum {

class LumAPIClientSoup {
 public:
  // GET "/api/v2/soup/{type}/campaigns/today/".
  void fetchSoupWithType(int64_t type, LumModelBlock<LumSoup> block);

  static std::string soupPageWithType(int64_t type);

 protected:
  LumAPIClientSoup() = default;
  ~LumAPIClientSoup() = default;
};

}  // namespace lum
