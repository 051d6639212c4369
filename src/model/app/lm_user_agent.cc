/*
 * Maps a user agent's product name to the shared app family list and to a fixed table of client
 * calls. That lookup decides display text, availability, and whether the agent is the running app
 * itself. Launching, checking launch and store updates go through the table, and only for products
 * that are both family members and have a row there.
 */
#include "lum/model/app/lm_user_agent.h"

#include "lum/api/lm_global_client.h"
#include "lum/api/lum_app_family.h"
#include "lum/platform/app_info.h"

namespace lum {
namespace {

// Linear match of productName against each member's productKey; an absent name or no match gives
// nullptr.
const LumAppFamilyMember* familyMember(const std::optional<std::string>& productName) {
  if (!productName) return nullptr;
  for (const LumAppFamilyMember& member : lumAppFamily()) {
    if (*productName == member.productKey) return &member;
  }
  return nullptr;
}

}  // namespace

std::optional<std::string> LMUserAgent::displayName() const {
  // Only the product name "web" gets a fixed text in place of name; any other case, including no
  // product name, returns name as it is.
  if (product_name == "web") return "网页版";
  return name;
}

bool LMUserAgent::isAvailable() const { return familyMember(product_name) != nullptr; }

bool LMUserAgent::isSelfAgent() const {
  const LumAppFamilyMember* member = familyMember(product_name);
  if (!member) return false;
  // The product's own bundle identifier must be non-empty to count, so a product with no
  // identifier is never taken as the running app.
  const std::string own = bundleIdentifierForProduct(member->productKey);
  return !own.empty() && own == AppBundle::main().bundleIdentifier;
}

namespace {

// One row per product key, holding that product's three client calls as plain function pointers so
// the table can be a static constant array.
struct AgentOperations {
  const char* productKey;
  bool (*canLaunch)();
  bool (*launch)();
  bool (*update)();
};

// Same key match as familyMember, but over the six products that have client calls; a family
// member with no row here gets nullptr.
const AgentOperations* operationsFor(const std::optional<std::string>& productName) {
  static const AgentOperations kOperations[] = {
      {"lexio", &LMGlobalClient::canLauchLumioLexio, &LMGlobalClient::launchLumioLexio,
       &LMGlobalClient::updateLumioLexio},
      {"gazetta", &LMGlobalClient::canLauchLumioGazetta, &LMGlobalClient::launchLumioGazetta,
       &LMGlobalClient::updateLumioGazetta},
      {"libra", &LMGlobalClient::canLauchLumioLibra, &LMGlobalClient::launchLumioLibra,
       &LMGlobalClient::updateLumioLibra},
      {"phrasa", &LMGlobalClient::canLauchLumioPhrasa, &LMGlobalClient::launchLumioPhrasa,
       &LMGlobalClient::updateLumioPhrasa},
      {"auris", &LMGlobalClient::canLauchLumioAuris, &LMGlobalClient::launchLumioAuris,
       &LMGlobalClient::updateLumioAuris},
      {"vocara", &LMGlobalClient::canLauchLumioVocara, &LMGlobalClient::launchLumioVocara,
       &LMGlobalClient::updateLumioVocara},
  };
  if (!productName) return nullptr;
  for (const AgentOperations& operations : kOperations) {
    if (*productName == operations.productKey) return &operations;
  }
  return nullptr;
}

}  // namespace

bool LMUserAgent::canOpenAgentFromDevice() const {
  // Both the family check and a table row are needed; failing either returns false without calling
  // the client.
  const AgentOperations* operations = isAvailable() ? operationsFor(product_name) : nullptr;
  return operations && operations->canLaunch();
}

bool LMUserAgent::openAgentFromDevice() const {
  const AgentOperations* operations = isAvailable() ? operationsFor(product_name) : nullptr;
  return operations && operations->launch();
}

// Uses the row's update call, not launch.
bool LMUserAgent::openAgentFromAppStore() const {
  const AgentOperations* operations = isAvailable() ? operationsFor(product_name) : nullptr;
  return operations && operations->update();
}

}  // namespace lum
