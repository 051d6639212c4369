#include "lum/model/app/lm_user_agent.h"

#include "lum/api/lum_app_family.h"
#include "lum/platform/app_info.h"

namespace lum {
namespace {

const LumAppFamilyMember* familyMember(const std::optional<std::string>& productName) {
  if (!productName) return nullptr;
  for (const LumAppFamilyMember& member : lumAppFamily()) {
    if (*productName == member.productKey) return &member;
  }
  return nullptr;
}

}  // namespace

std::optional<std::string> LMUserAgent::displayName() const {
  if (product_name == "web") return "网页版";
  return name;
}

bool LMUserAgent::isAvailable() const { return familyMember(product_name) != nullptr; }

bool LMUserAgent::isSelfAgent() const {
  const LumAppFamilyMember* member = familyMember(product_name);
  if (!member) return false;
  const std::string own = bundleIdentifierForProduct(member->productKey);
  return !own.empty() && own == AppBundle::main().bundleIdentifier;
}

}  // namespace lum
