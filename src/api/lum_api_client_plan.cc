/*
 * Requests plan and user-plan data for a numeric plan type and stamps returned models with that
 * type. planPath turns the type into a URL segment through LMPlanType. A type with no segment
 * makes each method answer the missing-argument error with an empty result before any request. The
 * two reads wrap their block so withPlanType runs on the result. joinPlanType and quitPlanType
 * pass their block straight through, so their models keep whatever planType the parse produced.
 */
#include "lum/api/lum_api_client_plan.h"

#include <string>
#include <utility>

#include "lum/api/lum_api_client.h"
#include "lum/api/lum_api_path.h"
#include "lum/plan/lm_plan_type.h"

namespace lum {
namespace {

// The plans arrive without their type; callers group them by the type they
// asked for.
template <class T>
ModelResult<T> withPlanType(ModelResult<T> result, uint64_t planType) {
  // A single model is tried first, then an array. A result holding neither, such as the empty one
  // that comes with an error, is returned unchanged.
  if (auto model = result.takeModel()) {
    model->planType = planType;
    // takeModel moved the model out, so a new result is built around the stamped value.
    return ModelResult<T>(std::move(*model));
  }
  if (auto models = result.takeArray()) {
    for (T& model : *models) model.planType = planType;
    return ModelResult<T>(std::move(*models));
  }
  return result;
}

// The path for `planType`, or nothing for a type without a product segment.
std::optional<std::string> planPath(const char* pathTemplate, uint64_t planType) {
  const std::string segment = LMPlanType::stringWithPlanType(planType);
  if (segment.empty()) return std::nullopt;
  // The "{type}" placeholder is replaced by the segment: "/api/v1/{type}/plan/" with segment "s"
  // becomes "/api/v1/s/plan/".
  return lumFillPath(pathTemplate, {{"type", segment}});
}

}  // namespace

void LumAPIClientPlan::availablePlan(uint64_t planType, bool chargedOnly, LumModelBlock<LMPlan> block) {
  const auto path = planPath("/api/v1/{type}/plan/", planType);
  if (!path) {
    if (block) block(ModelResult<LMPlan>(), LumAPIClient::missingArgumentError());
    return;
  }
  // The cast requires this object to be part of a LumAPIClient.
  auto& client = static_cast<LumAPIClient&>(*this);
  client.modelWithMethod<LMPlan>(
      "GET", *path + "?charged_only=" + (chargedOnly ? "1" : "0"), Json(),
      [block, planType](ModelResult<LMPlan> result, const OptionalError& error) {
        if (block) block(withPlanType(std::move(result), planType), error);
      });
}

void LumAPIClientPlan::userPlansWithType(uint64_t planType, LumModelBlock<LMUserPlan> block) {
  const auto path = planPath("/api/v1/{type}/userplan/", planType);
  if (!path) {
    if (block) block(ModelResult<LMUserPlan>(), LumAPIClient::missingArgumentError());
    return;
  }
  static_cast<LumAPIClient&>(*this).modelWithMethod<LMUserPlan>(
      "GET", *path, Json(), [block, planType](ModelResult<LMUserPlan>&& result, const OptionalError& error) {
        if (block) block(withPlanType(std::move(result), planType), error);
      });
}

void LumAPIClientPlan::joinPlanType(uint64_t planType, int64_t planId, LumModelBlock<LMUserPlan> block) {
  const auto path = planPath("/api/v1/{type}/userplan/", planType);
  if (!path) {
    if (block) block(ModelResult<LMUserPlan>(), LumAPIClient::missingArgumentError());
    return;
  }
  // Joining posts the chosen plan id in the body to the same user-plan path the read uses.
  static_cast<LumAPIClient&>(*this).modelWithMethod<LMUserPlan>("POST", *path, Json{{"plan_id", planId}},
                                                                 std::move(block));
}

void LumAPIClientPlan::quitPlanType(uint64_t planType, LumModelBlock<LMUserPlan> block) {
  const auto path = planPath("/api/v1/{type}/userplan/", planType);
  if (!path) {
    if (block) block(ModelResult<LMUserPlan>(), LumAPIClient::missingArgumentError());
    return;
  }
  // Quitting is a PUT to the user-plan path with an empty body.
  static_cast<LumAPIClient&>(*this).modelWithMethod<LMUserPlan>("PUT", *path, Json(), std::move(block));
}

}  // namespace lum
