// What an HttpSession is built with. fromSettings() reads:
//   "/network/caFile"        a PEM file of CA certificates trusted in addition
//                            to the system's (never instead of them)
//   "/network/connectTo"     [{"host": "api.lumio.test", "port": 443,
//                              "address": "127.0.0.1", "toPort": 8443}, ...]:
//                            connections to host:port go to address:toPort,
//                            while TLS still checks the certificate against host
//   "/service/cookieDomain"  the service's cookie domain (".lumio.test"), by the
//                            rule of service_cookie_domain.h
//
// Thread safety: a value type.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "lum/platform/clock.h"
#include "lum/platform/cookie_jar.h"
#include "lum/platform/queue.h"
#include "lum/platform/settings.h"

namespace lum {

struct ConnectToRule {
  std::string host;  // the host name requested
  int port = 443;    // the port requested
  std::string address;  // where to connect instead (a name or an IP address)
  int toPort = 443;
};

struct HttpSessionConfig {
  std::string extraCAFile;
  std::vector<ConnectToRule> connectTo;
  // Jar cookies and service-only headers go only to hosts inside this domain
  // (the domain itself and its subdomains). Empty: to no host at all.
  std::string cookieDomain;
  std::shared_ptr<CookieJar> cookieJar;  // nothing: no cookies are sent or kept
  std::shared_ptr<Queue> completionQueue;  // nothing: the main queue
  Duration timeout = std::chrono::seconds(60);
  int maxRedirects = 10;
  // The longest the transport's worker sleeps in its poll with nothing
  // arriving. New requests, cancellations and shutdown wake it at once and
  // libcurl's own timers shorten the wait, so this only bounds how long an
  // idle worker stays asleep.
  Duration pollTimeout = std::chrono::seconds(1);

  static HttpSessionConfig fromSettings(const Settings& settings);
};

}  // namespace lum
