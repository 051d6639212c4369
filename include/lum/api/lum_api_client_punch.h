// Check-in operations of the API client. So far: the study day the service
// assigns to the user, with its check-in token.
//
// The study day is cached for the signed-in account
// (LMUserInfoStore::cacheSessionDate) before the block runs.
//
// Threads: callable from any thread; blocks run on the main queue.
#pragma once

#include "lum/api/lum_api_blocks.h"
#include "lum/model/plan/lm_session_date.h"

namespace lum {

class LumAPIClientPunch {
 public:
  // GET "/api/v1/checkin/date/": one LMSessionDate.
  void sessionDateWithBlock(LumModelBlock<LMSessionDate> block);

 protected:
  LumAPIClientPunch() = default;
  ~LumAPIClientPunch() = default;
};

}  // namespace lum
