#include "lum/api/lum_api_client_punch.h"

#include <utility>

#include "lum/api/lum_api_client.h"
#include "lum/store/lm_user_info_store.h"

namespace lum {

void LumAPIClientPunch::sessionDateWithBlock(LumModelBlock<LMSessionDate> block) {
  static_cast<LumAPIClient&>(*this).modelWithMethod<LMSessionDate>(
      "GET", "/api/v1/checkin/date/", Json(),
      [block = std::move(block)](ModelResult<LMSessionDate> result, const OptionalError& error) {
        if (const LMSessionDate* sessionDate = result.model()) LMUserInfoStore::cacheSessionDate(*sessionDate);
        if (block) block(std::move(result), error);
      });
}

}  // namespace lum
