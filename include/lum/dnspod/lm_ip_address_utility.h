// Asks an outside IP-information service what it knows about an address (or,
// with "myip", about the caller's public address); the audio store attaches
// the answer to its error reports.
//
// Settings:
//   "/ipInfo/baseURL"  base URL of the service ("https://ipinfo.lumio.test"
//                      by default); a query GETs
//                      <baseURL>/service/getIpInfo.php?ip=<address>
//
// Owns: the serial queue "com.lumio.ipaddress.utility.queue", on which every
// answer is handled and every block runs (exactly once). Persists nothing.
// Methods may be called from any thread.
//
// Errors: transport errors of platform/url_error.h unchanged; domain
// "LMIPAddressUtilityErrorDomain": 0 "server empty response", 1 "parse json
// error", or 1 with the service's "data" text when its "code" is not 0.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "lum/platform/dispatch.h"
#include "lum/platform/error.h"
#include "lum/platform/json.h"

namespace lum {

inline constexpr const char* kLMIPAddressUtilityQueueName = "com.lumio.ipaddress.utility.queue";
inline constexpr const char* LMIPAddressUtilityErrorDomain = "LMIPAddressUtilityErrorDomain";
inline constexpr const char* kLMIPAddressDefaultBaseURL = "https://ipinfo.lumio.test";

class LMIPAddressUtility {
 public:
  using InfoBlock = std::function<void(const std::optional<Json>& information, const OptionalError& error)>;
  // The log entry is {"ip": information} on success, {"get_ip_error":
  // description} on failure.
  using InfoLogBlock =
      std::function<void(const std::optional<Json>& information, const OptionalError& error, const Json& log)>;

  static std::shared_ptr<LMIPAddressUtility> defaultUtility();

  LMIPAddressUtility();
  LMIPAddressUtility(const LMIPAddressUtility&) = delete;
  LMIPAddressUtility& operator=(const LMIPAddressUtility&) = delete;

  static void getIpAddress(const std::string& ip, InfoBlock completion);
  static void getIpAddressCompletion(InfoLogBlock completion);

  void query(const std::string& ip, InfoBlock completion);
  const std::shared_ptr<DispatchQueue>& queue() const { return queue_; }

  // What one answer body means (the rules above), for the queue's handler.
  static void interpretBody(const std::string& body, std::optional<Json>& information, OptionalError& error);

 private:
  std::shared_ptr<DispatchQueue> queue_;
  std::string baseURL_;
};

}  // namespace lum
