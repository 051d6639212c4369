// Study-plan operations of the API client: the plans on offer for a plan
// type, the user's plans, joining and quitting. The plan type becomes the
// product segment of the path (LMPlanType::stringWithPlanType); a type
// without a segment is a missing argument (error -1000, nothing sent).
//
// Threads: callable from any thread; blocks run on the main queue, except
// the argument check, which answers at once on the caller's thread. Nothing
// is persisted.
#pragma once

#include <cstdint>

#include "lum/api/lum_api_blocks.h"
#include "lum/model/plan/lm_plan.h"
#include "lum/model/plan/lm_user_plan.h"

namespace lum {

class LumAPIClientPlan {
 public:
  // GET "/api/v1/{type}/plan/?charged_only=0|1": LMPlan models, each with
  // `planType` set to `planType`.
  void availablePlan(uint64_t planType, bool chargedOnly, LumModelBlock<LMPlan> block);
  // GET "/api/v1/{type}/userplan/": LMUserPlan models, `planType` set likewise.
  void userPlansWithType(uint64_t planType, LumModelBlock<LMUserPlan> block);
  // POST "/api/v1/{type}/userplan/" with "plan_id".
  void joinPlanType(uint64_t planType, int64_t planId, LumModelBlock<LMUserPlan> block);
  // PUT "/api/v1/{type}/userplan/".
  void quitPlanType(uint64_t planType, LumModelBlock<LMUserPlan> block);

 protected:
  LumAPIClientPlan() = default;
  ~LumAPIClientPlan() = default;
};

}  // namespace lum
