// Study plans: the offers of a plan type ("lectra", "auris", "phrasa"), the
// user's plan of each type, joining (one plan a type at a time: joining
// replaces the earlier one) and quitting (the plan stays, ended, with
// status 0). Plan types outside the three answer 404.
#include "sandbox_internal.h"

namespace lum::sandbox {
namespace {

// Join dates are Asia/Shanghai local times from localDateTime, stored as text in user_plans.
std::string isoNow() { return localDateTime(nowSeconds(), "Asia/Shanghai"); }

// Built once, on the first call, and shared by every handler. plans() works on copies when it adds
// joined, and the const catalogue is never modified.
const Json& planCatalogue() {
  static const Json plans = Json::array({
      {{"id", 1}, {"name", "21天入门"}, {"introduction", "每天十分钟"}, {"coins", 0}, {"period", 21},
       {"points", 10}, {"price", 0}, {"help_slug", "plan-basic"}},
      {{"id", 2}, {"name", "60天进阶"}, {"introduction", "每天二十分钟"}, {"coins", 300}, {"period", 60},
       {"points", 30}, {"price", 30}, {"help_slug", "plan-advanced"}},
  });
  return plans;
}

bool knownPlanType(const std::string& type) { return type == "lectra" || type == "auris" || type == "phrasa"; }

// Returns JSON null when the user has no row of this type. plan also stays null when the stored
// plan_id is not in the catalogue. valid mirrors status == 1, so a quit plan (status 0) reports
// valid false. The progress fields are fixed zeros.
Json userPlanJson(Context& context, int64_t userId, const std::string& type) {
  auto row = context.db.one("SELECT plan_id, date_joined, status FROM user_plans WHERE user_id = ? AND plan_type = ?",
                            {userId, type});
  if (!row) return nullptr;
  Json plan;
  for (const auto& p : planCatalogue()) {
    if (p["id"] == integer((*row)[0])) plan = p;
  }
  return Json{{"plan", plan},       {"date_joined", text((*row)[1])}, {"status", integer((*row)[2])},
              {"used_days", 0},     {"valid_days", 0},                {"valid_dates", Json::array()},
              {"finished", false},  {"valid", integer((*row)[2]) == 1}, {"date_expired", ""},
              {"share_urls", Json::object()}, {"num_finished", 0}};
}

Reply plans(Context& context, Call& call) {
  if (!knownPlanType(call.captures[0])) fail(404, "not found", 404);
  // Any nonzero charged_only drops the free plan, leaving only the 60-day plan. joined is filled
  // in only for a signed-in caller, and only from an active plan (status 1) of this type.
  const bool chargedOnly = optInt(call, "charged_only").value_or(0) != 0;
  Json out = Json::array();
  std::optional<int64_t> joined;
  if (call.account) {
    auto row = context.db.one("SELECT plan_id FROM user_plans WHERE user_id = ? AND plan_type = ? AND status = 1",
                              {call.account->id, call.captures[0]});
    if (row) joined = integer((*row)[0]);
  }
  // p is a copy, so setting joined here never touches the shared catalogue.
  for (Json p : planCatalogue()) {
    if (chargedOnly && p["price"] == 0) continue;
    p["joined"] = joined && p["id"] == *joined;
    out.push_back(p);
  }
  return ok(out);
}

Reply userPlans(Context& context, Call& call) {
  const Account& account = needAccount(call);
  if (!knownPlanType(call.captures[0])) fail(404, "not found", 404);
  Json plan = userPlanJson(context, account.id, call.captures[0]);
  // Answers an array of zero or one plan.
  return ok(plan.is_null() ? Json::array() : Json::array({plan}));
}

Reply joinPlan(Context& context, Call& call) {
  const Account& account = needAccount(call);
  const std::string type = call.captures[0];
  if (!knownPlanType(type)) fail(404, "not found", 404);
  const int64_t planId = needInt(call, "plan_id");
  bool known = false;
  // The plan_id must match a catalogue id; any other value answers 404 before anything is written.
  for (const auto& p : planCatalogue()) known = known || p["id"] == planId;
  if (!known) fail(404, "计划不存在");
  // The row is written with status 1 and a fresh join date. Joining again after a quit therefore
  // reports an active plan.
  context.db.run("INSERT OR REPLACE INTO user_plans (user_id, plan_type, plan_id, date_joined, status) "
                 "VALUES (?, ?, ?, ?, 1)",
                 {account.id, type, planId, isoNow()});
  return ok(userPlanJson(context, account.id, type));
}

Reply quitPlan(Context& context, Call& call) {
  const Account& account = needAccount(call);
  const std::string type = call.captures[0];
  if (!knownPlanType(type)) fail(404, "not found", 404);
  // The update runs first and the read after it. A user with no plan of this type changes nothing
  // and gets 404. Quitting twice answers the same ended plan again.
  context.db.run("UPDATE user_plans SET status = 0 WHERE user_id = ? AND plan_type = ?", {account.id, type});
  Json plan = userPlanJson(context, account.id, type);
  if (plan.is_null()) fail(404, "未加入计划");
  return ok(plan);
}

}  // namespace

void addPlanRoutes(std::vector<Route>& routes) {
  auto add = [&](const char* method, const char* pattern, Handler handler) {
    routes.push_back({method, std::regex(pattern), std::move(handler)});
  };
  add("GET", "/api/v1/([a-z]+)/plan/", plans);
  add("GET", "/api/v1/([a-z]+)/userplan/", userPlans);
  add("POST", "/api/v1/([a-z]+)/userplan/", joinPlan);
  add("PUT", "/api/v1/([a-z]+)/userplan/", quitPlan);
}

}  // namespace lum::sandbox
