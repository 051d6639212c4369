/*
 * Loads today's soup campaign for one of four pages and keeps the word page's copy in
 * LMUserInfoStore.
 */
#include "lum/api/lum_api_client_soup.h"

#include <utility>

#include "lum/api/lum_api_client.h"
#include "lum/api/lum_api_path.h"
#include "lum/store/lm_user_info_store.h"

namespace lum {

// Types 1 to 3 name their own pages; 0 and every other value fall back to the word page, so 7
// gives "word".
std::string LumAPIClientSoup::soupPageWithType(int64_t type) {
  switch (type) {
    case 1: return "web_checkin";
    case 2: return "ask";
    case 3: return "discover";
    default: return "word";
  }
}

void LumAPIClientSoup::fetchSoupWithType(int64_t type, LumModelBlock<LumSoup> block) {
  // Type 2 gives /api/v2/soup/ask/campaigns/today/. Storing tests type 0 itself, so a type such as
  // 7 loads the word page without storing it.
  const std::string path = lumFillPath("/api/v2/soup/{type}/campaigns/today/", {{"type", soupPageWithType(type)}});
  static_cast<LumAPIClient&>(*this).modelWithMethod<LumSoup>(
      "GET", path, Json(), [type, block](ModelResult<LumSoup> result, const OptionalError& error) {
        // Only the word page's quote is kept for showing offline.
        if (type == 0 && result.model()) LMUserInfoStore::updateSoup(result.model());
        if (block) block(std::move(result), error);
      });
}

}  // namespace lum
