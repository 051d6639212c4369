// HTTP DNS: the library's own resolver beside the system's. It asks a
// DNS-over-HTTP service for the addresses of a registered set of domains,
// keeps the answers in a cache refreshed at 90% of their time-to-live, and
// points a request at a cached address while it keeps naming the real host.
//
// A rewritten request keeps its URL (host name and port unchanged) and
// carries the address beside it in HttpRequest::connectAddress; the transport
// connects there, and the Host header, TLS name verification and cookies all
// follow the URL's host. Code that drives libcurl itself takes the same
// rewrite as a CURLOPT_CONNECT_TO entry from connectToEntryForURL().
//
// Settings:
//   "/httpdns/server"  base URL of the resolver service ("http://119.29.29.29"
//                      by default); a lookup GETs <server>/d?dn=<domain>&ttl=1
//
// Owns: the cache (domain to record), the reverse cache (address to domain),
// the registered domains, one refresh timer per domain and the lookup queue
// "com.lumio.dnspod.network.queue". Persists nothing: a new process starts
// with an empty cache.
//
// Threads: every method may be called from any thread. The cache, the reverse
// cache, the domains and the timers change only on the main thread (lookups
// run on the lookup queue and hand their records to the main queue); reads
// (ipAddressesForDomain, applyHTTPDNSForRequest, cache()) take a snapshot
// under a lock and are safe from any thread while the main thread updates.
// Timers run on the main queue and read the shared Clock.
//
// Errors: a lookup ends with a transport error of platform/url_error.h or
// none. Retryable ones (-1, -1001, -1004, -1005) and an empty answer keep
// the cached record and look again after 13.5 s; any other error stops that
// domain's cycle until the next registration or updateCache().
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "lum/platform/error.h"
#include "lum/platform/http_request.h"
#include "lum/platform/mutex.h"
#include "lum/platform/operation.h"
#include "lum/platform/operation_queue.h"
#include "lum/platform/timer.h"

namespace lum {

inline constexpr const char* kDPDPlusNetworkQueueName = "com.lumio.dnspod.network.queue";
inline constexpr const char* kDPDPlusDefaultServer = "http://119.29.29.29";
// The time-to-live of a failed lookup's stand-in record, and the floor of any
// answer's: the next lookup comes 13.5 s later.
inline constexpr double kDPDPlusRetryTTL = 15;
// Longest time-to-live honoured; longer answers are refreshed after a day.
inline constexpr double kDPDPlusMaxTTL = 86400;
// Addresses kept from one answer.
inline constexpr size_t kDPDPlusMaxAddresses = 32;

// One resolution result.
struct DPDPRecord {
  std::string host;
  std::vector<std::string> ips;  // in the resolver's order; IP literals only
  double ttl = 0;                // seconds, as reported
  double timestamp = 0;          // DPDPlus::now() when made

  // Parses "1.2.3.4;5.6.7.8,600": addresses separated by ";", a comma, the
  // time-to-live. Anything but exactly two comma-separated parts gives a
  // record without addresses and a ttl of 0. Empty entries and entries that
  // are not IP literals are dropped; a ttl that is not a finite number reads
  // as 0. `host` is left empty for the caller.
  static DPDPRecord initWithResponseString(std::string_view response);

  // The seconds until the next lookup: 90% of the ttl, with the ttl clamped
  // to [kDPDPlusRetryTTL, kDPDPlusMaxTTL] (0, negative or garbage gives 15).
  double refreshDelay() const;

  // "DPDPRecord\n\t host: ...\n\t ips: (...)\n\t timestamp: ...\n\t ttl: ...\n"
  std::string description() const;
};

// One lookup of one domain, run synchronously on the lookup queue.
class DPDPOperation final : public Operation {
 public:
  explicit DPDPOperation(std::string domain, std::string server);

  const std::string domain;
  double requestTimeout = 10;

  // Set by main(); read them once the operation has finished.
  OptionalError error() const;
  std::optional<DPDPRecord> resultRecord() const;
  // True when the service answered with an empty body.
  bool emptyResponse() const;

  void main() override;

 private:
  const std::string server_;
  mutable Mutex mu_;
  OptionalError error_ LUM_GUARDED_BY(mu_);
  std::optional<DPDPRecord> result_ LUM_GUARDED_BY(mu_);
  bool empty_ LUM_GUARDED_BY(mu_) = false;
};

class DPDPlus : public std::enable_shared_from_this<DPDPlus> {
 public:
  using Cache = std::map<std::string, DPDPRecord>;

  // The process-wide resolver (dropped by resetSingletons()).
  static std::shared_ptr<DPDPlus> sharedInstance();

  DPDPlus();
  ~DPDPlus();
  DPDPlus(const DPDPlus&) = delete;
  DPDPlus& operator=(const DPDPlus&) = delete;

  // The class operations of the resolver act on the shared instance.
  static void registerDomains(const std::vector<std::string>& domains);
  static void updateCache();
  // The cached addresses of `domain`; nothing when it has no record, an
  // empty list for an empty domain.
  static std::optional<std::vector<std::string>> ipAddressesForDomain(const std::string& domain);
  // Sets request.connectAddress to the first cached address of the URL's
  // host; returns whether it did. Never fails: without an address the
  // request is left as it was.
  static bool applyHTTPDNSForRequest(HttpRequest& request);
  // The CURLOPT_CONNECT_TO entry ("host::address:") for `url`, when an
  // address is cached for its host.
  static std::optional<std::string> connectToEntryForURL(const std::string& url);
  // Time-out of each lookup, in seconds (10 by default).
  static void setRequestTimeout(double seconds);
  // Seconds on the monotonic clock (the shared Clock).
  static double now();

  // The same operations on this instance.
  void registerDomainList(const std::vector<std::string>& domains);
  void update();
  std::optional<std::vector<std::string>> addressesFor(const std::string& domain) const;
  bool apply(HttpRequest& request) const;
  std::optional<std::string> connectToEntry(const std::string& url) const;
  void setTimeout(double seconds);

  // A snapshot of the cache; safe from any thread.
  std::shared_ptr<const Cache> cache() const;
  // The domain a cached address belongs to.
  std::optional<std::string> domainForAddress(const std::string& address) const;
  std::set<std::string> domains() const;
  // Whether `domain` has a refresh timer pending.
  bool hasTimer(const std::string& domain) const;
  // Lookups started whose outcome the main thread has not yet handled.
  size_t lookupsInFlight() const;

  // Starts a lookup of `domain` on the lookup queue (the instance must be
  // held by a shared_ptr).
  void resolveDomain(const std::string& domain);
  // Applies a lookup's record (main thread).
  void updateTTLTimerForRecord(const std::optional<DPDPRecord>& record);

 private:
  void lookupFinished(const std::shared_ptr<DPDPOperation>& operation);

  std::shared_ptr<OperationQueue> networkQueue_;
  const std::string server_;

  mutable Mutex mu_;
  std::shared_ptr<const Cache> cache_ LUM_GUARDED_BY(mu_);
  std::map<std::string, std::string> reverseCache_ LUM_GUARDED_BY(mu_);
  std::set<std::string> domains_ LUM_GUARDED_BY(mu_);
  std::map<std::string, TimerHandle> timers_ LUM_GUARDED_BY(mu_);
  double requestTimeout_ LUM_GUARDED_BY(mu_) = 10;
  size_t inFlight_ LUM_GUARDED_BY(mu_) = 0;
};

}  // namespace lum
