/*
 * Exposes the shared cookie storage to the script side as a native module whose selector-style
 * names map to five handlers: set one cookie from properties, set cookies from response headers,
 * read the cookies for a URL, read all cookies, and clear all. Each handler replies through its
 * callback with a JSON array whose first element is null; the two readers add a name-keyed object
 * as the second element. The module must be registered through
 * registerRNCookieManagerIOSNativeModule before scripts can call it.
 */
#include "lum/account/rn_cookie_manager_ios.h"

#include <cctype>
#include <string>
#include <vector>

#include "lum/platform/http_cookie_storage.h"
#include "lum/platform/log.h"

namespace lum {
namespace {

Json nullOnly() { return Json::array({nullptr}); }

// A missing or non-string argument gives an empty string, which the handlers treat as no URL.
std::string stringArgument(const Json& arguments, size_t index) {
  if (index < arguments.size() && arguments[index].is_string()) return arguments[index].get<std::string>();
  return {};
}

// Matches "set-cookie" in any case, e.g. "Set-Cookie".
bool isSetCookieField(const std::string& name) {
  static constexpr std::string_view kField = "set-cookie";
  if (name.size() != kField.size()) return false;
  for (size_t i = 0; i < name.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(name[i])) != kField[i]) return false;
  return true;
}

// Characters allowed in a cookie name when deciding whether a comma starts a new cookie.
bool isTokenChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// One header text may carry several cookies joined by ",". A comma starts a
// new cookie only when "name=" follows, so the comma inside an Expires date
// ("Wed, 21 Oct 2026 ...") stays put.
std::vector<std::string> splitSetCookie(const std::string& text) {
  // Trace: "a=1; Path=/, b=2" splits into "a=1; Path=/" and "b=2", while "a=1, x y" stays whole
  // because no "=" follows the name after the comma.
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != ',') continue;
    size_t j = i + 1;
    while (j < text.size() && text[j] == ' ') ++j;
    size_t k = j;
    while (k < text.size() && isTokenChar(text[k])) ++k;
    // k > j requires a non-empty name, so ", =x" does not split.
    if (k > j && k < text.size() && text[k] == '=') {
      out.push_back(text.substr(start, i - start));
      // The next cookie starts after the skipped spaces.
      start = j;
    }
  }
  out.push_back(text.substr(start));
  return out;
}

void exportedSet(const Json& arguments, ResponseSender callback) {
  // A missing or non-object first argument gives no properties, so no cookie is set.
  const Json props = !arguments.empty() && arguments[0].is_object() ? arguments[0] : Json::object();
  Json properties = Json::object();
  // Only these keys pass on to the cookie; others are dropped.
  for (const char* key : {"name", "value", "domain", "origin", "path", "version", "expiration"}) {
    if (const Json* value = jsonMember(props, key)) properties[key] = *value;
  }
  // The log gets a copy with the value hidden, and redactSecrets is applied to the text as well.
  Json shown = properties;
  if (shown.contains("value")) shown["value"] = "<redacted>";
  Log::line("SETTING COOKIE");
  Log::write(redactSecrets(toJsonText(shown)));
  if (std::optional<HTTPCookie> cookie = HTTPCookie::fromProperties(properties)) {
    HTTPCookieStorage::shared()->setCookie(*cookie);
  } else {
    Log::line("cookie not set: the properties make no valid cookie");
  }
  // Replies with the lone null whether or not a cookie was set.
  callback(nullOnly());
}

void exportedSetFromResponse(const Json& arguments, ResponseSender callback) {
  const std::string url = stringArgument(arguments, 0);
  std::vector<std::string> headers;
  if (arguments.size() > 1 && arguments[1].is_object()) {
    for (const auto& [name, value] : arguments[1].items()) {
      if (!isSetCookieField(name)) continue;
      // A string header may hold several cookies and is split; in an array each string is taken as
      // one cookie without splitting; other types are ignored.
      if (value.is_string()) {
        for (std::string& one : splitSetCookie(value.get<std::string>())) headers.push_back(std::move(one));
      } else if (value.is_array()) {
        for (const Json& one : value)
          if (one.is_string()) headers.push_back(one.get<std::string>());
      }
    }
  }
  // Needs both a URL and at least one header; otherwise storage is left alone but the callback
  // still runs.
  if (!url.empty() && !headers.empty()) HTTPCookieStorage::shared()->setCookiesFromHeaders(headers, url);
  callback(nullOnly());
}

void exportedGet(const Json& arguments, ResponseSender callback) {
  const std::string url = stringArgument(arguments, 0);
  Json cookies = Json::object();
  if (!url.empty()) {
    // Keyed by name, so when two cookies for the URL share a name the later one in the list wins.
    for (const HTTPCookie& cookie : HTTPCookieStorage::shared()->cookiesForURL(url)) cookies[cookie.name] = cookie.value;
  }
  callback(Json::array({nullptr, cookies}));
}

void exportedClearAll(const Json&, ResponseSender callback) {
  HTTPCookieStorage::shared()->deleteAllCookies();
  callback(nullOnly());
}

void exportedGetAll(const Json&, ResponseSender callback) {
  Json cookies = Json::object();
  for (const HTTPCookie& cookie : HTTPCookieStorage::shared()->cookies()) {
    // Also keyed by name, so same-named cookies from different domains collapse into the last one
    // listed.
    cookies[cookie.name] = Json{{"value", cookie.value}, {"name", cookie.name}, {"domain", cookie.domain}, {"path", cookie.path}};
  }
  callback(Json::array({nullptr, cookies}));
}

}  // namespace

NativeModule rnCookieManagerIOSNativeModule() {
  NativeModule module;
  module.className = kRNCookieManagerIOSClassName;
  module.methods = {
      {"set:(NSDictionary *)props callback:(RCTResponseSenderBlock)callback", exportedSet},
      {"setFromResponse:(NSURL *)url value:(NSDictionary *)value callback:(RCTResponseSenderBlock)callback",
       exportedSetFromResponse},
      {"get:(NSURL *)url callback:(RCTResponseSenderBlock)callback", exportedGet},
      {"clearAll:(RCTResponseSenderBlock)callback", exportedClearAll},
      {"getAll:(RCTResponseSenderBlock)callback", exportedGetAll},
  };
  return module;
}

// Builds the module afresh and hands it to the shared registry.
void registerRNCookieManagerIOSNativeModule() {
  NativeModuleRegistry::shared().registerModule(rnCookieManagerIOSNativeModule());
}

}  // namespace lum
