/*
 * Builds an HttpSessionConfig from settings: an extra CA file path, a cookie domain (logging any
 * refusal text it reports) and a list of connect-to rules taken from the "/network/connectTo"
 * array. Each array entry becomes a rule only when its host and address are plain and both its
 * ports are valid; any other entry is logged in full and skipped.
 */
#include "lum/platform/http_session_config.h"

#include "lum/platform/log.h"
#include "lum/platform/service_cookie_domain.h"

namespace lum {
namespace {

// Gives the fallback when the key is absent, but nothing when the key is present and is not an
// integer or lies outside 1..65535; for example 0 or 70000 give nullopt, and an absent "port"
// gives 443.
std::optional<int> portValue(const Json& entry, const char* key, int fallback) {
  const Json* value = jsonMember(entry, key);
  if (!value) return fallback;
  if (!value->is_number_integer()) return std::nullopt;
  const auto port = value->get<int64_t>();
  if (port <= 0 || port > 65535) return std::nullopt;
  return static_cast<int>(port);
}

// Refuses empty text and any colon, slash, space, CR, LF or NUL, so the value cannot carry a port,
// a path or a line break.
bool isPlainHost(const std::string& host) {
  if (host.empty()) return false;
  for (char c : host) {
    if (c == ':' || c == '/' || c == ' ' || c == '\r' || c == '\n' || c == '\0') return false;
  }
  return true;
}

}  // namespace

HttpSessionConfig HttpSessionConfig::fromSettings(const Settings& settings) {
  HttpSessionConfig config;
  config.extraCAFile = settings.string("/network/caFile");
  std::string refusal;
  config.cookieDomain = serviceCookieDomain(settings, &refusal);
  if (!refusal.empty()) Log::line("settings: ", refusal);
  if (const Json* rules = settings.find("/network/connectTo")) {
    if (!rules->is_array()) {
      Log::line("settings: \"/network/connectTo\" must be an array; ignored");
    } else {
      for (const Json& entry : *rules) {
        ConnectToRule rule;
        rule.host = jsonString(entry, "host").value_or("");
        rule.address = jsonString(entry, "address").value_or("");
        const auto port = portValue(entry, "port", 443);
        // toPort defaults to the resolved port, so an entry with only "port": 8443 maps 8443 to
        // 8443; when port is invalid, toPort stays empty and the entry is rejected below.
        const auto toPort = port ? portValue(entry, "toPort", *port) : std::nullopt;
        std::string checkedAddress = rule.address;
        // An IPv6 literal is the one address that may hold colons.
        if (checkedAddress.find(':') != std::string::npos) checkedAddress = "ipv6";
        if (!isPlainHost(rule.host) || !isPlainHost(checkedAddress) || !port || !toPort) {
          Log::line("settings: a \"/network/connectTo\" entry needs host, address and valid ports; ignored: ",
                    toJsonText(entry));
          continue;
        }
        rule.port = *port;
        rule.toPort = *toPort;
        config.connectTo.push_back(std::move(rule));
      }
    }
  }
  return config;
}

}  // namespace lum
