/*
 * Builds a bridge-module description with two named methods that forward page calls to the shared
 * API client. Each method answers through the response sender with a one-element JSON array,
 * holding either the localized error text or the result. registerLumAPIClientNativeModule builds a
 * fresh module on each call and hands it to the shared registry.
 */
#include "lum/api/lum_api_client_native_module.h"

#include <string>
#include <utility>

#include "lum/api/lum_api_client.h"

namespace lum {

NativeModule lumAPIClientNativeModule() {
  NativeModule module;
  module.className = kLumAPIClientModuleClassName;
  module.methods.push_back(NativeMethod{
      "rct_loadUser:(RCTResponseSenderBlock)callack", [](const Json&, ResponseSender callack) {
        LumAPIClient::sharedClient()->loadUserWithBlock(
            [callack](ModelResult<LMUser> result, const OptionalError& error) {
              // On error, the array holds only the localized description, so the page receives a
              // string whether the call failed or succeeded.
              if (error) return callack(Json::array({error->localizedDescription()}));
              const LMUser* user = result.model();
              // A load that brought no user must still answer the page once.
              if (!user)
                return callack(Json::array(
                    {LumNetworkError::networkErrorWithType(LumNetworkErrorMalformedResponse).localizedDescription()}));
              // A user without a username answers with an empty string rather than an error.
              callack(Json::array({user->username.value_or("")}));
            });
      }});
  module.methods.push_back(NativeMethod{
      "rct_loginWithName:(NSString *)name password:(NSString *)password callack:(RCTResponseSenderBlock)callack",
      [](const Json& arguments, ResponseSender callack) {
        // At least two string arguments are required, name first and password second. Otherwise
        // the missing-argument text is sent and no login request starts.
        if (arguments.size() < 2 || !arguments[0].is_string() || !arguments[1].is_string())
          return callack(Json::array({LumAPIClient::missingArgumentError().localizedDescription()}));
        LumAPIClient::sharedClient()->loginWithUsername(
            arguments[0].get<std::string>(), arguments[1].get<std::string>(), std::nullopt,
            [callack](bool failed, const OptionalError& error) {
              if (error) return callack(Json::array({error->localizedDescription()}));
              // Without an error, the page gets a number: 1 when the client reports failed, 0
              // otherwise.
              callack(Json::array({failed ? 1 : 0}));
            });
      }});
  return module;
}

// Each call builds and registers a new module value.
void registerLumAPIClientNativeModule() { NativeModuleRegistry::shared().registerModule(lumAPIClientNativeModule()); }

}  // namespace lum
