#include "lum/operations/conditions/lm_operation_condition.h"

#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>

#include "lum/operations/operations/lm_operation_errors.h"

namespace lum {

bool LMOperationConditionResult::isEqualToResult(const LMOperationConditionResult& other) const {
  if (state != other.state) return false;
  if (state == 0) return true;
  return error && other.error && isTheSameError(*error, *other.error);
}

std::string LMOperationCondition::name() const {
  const char* mangled = typeid(*this).name();
  int status = 0;
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string result = (status == 0 && demangled) ? demangled : mangled;
  std::free(demangled);
  return result;
}

}  // namespace lum
