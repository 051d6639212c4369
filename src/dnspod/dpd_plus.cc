/*
 * Resolves registered domains through an HTTP DNS service and keeps the answers for request
 * routing. registerDomainList records domains and queues one DPDPOperation per domain on
 * networkQueue_; each operation blocks a queue thread on the HTTP reply and parses it into a
 * DPDPRecord. lookupFinished then moves to the main queue, where updateTTLTimerForRecord publishes
 * a copy of cache_, updates the reverse map and arms a one-shot timer that resolves the domain
 * again. Readers take a cache_ snapshot under mu_ and search it unlocked; the static wrappers
 * forward to a lazily built shared instance.
 */
#include "lum/dnspod/dpd_plus.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "lum/platform/clock.h"
#include "lum/platform/dispatch.h"
#include "lum/platform/http_session.h"
#include "lum/platform/lazy_shared.h"
#include "lum/platform/log.h"
#include "lum/platform/main_queue.h"
#include "lum/platform/settings.h"
#include "lum/platform/url.h"
#include "lum/platform/url_error.h"

namespace lum {
namespace {

// Strips only space, tab, CR and LF from both ends.
std::string_view trimmed(std::string_view text) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

// Only what a resolver may legitimately answer: one IPv4 or IPv6 literal,
// without brackets.
bool isAddressLiteral(std::string_view text) {
  // The 45-character bound and the bracket check reject longer or bracketed text before
  // isIPAddress sees it.
  return !text.empty() && text.front() != '[' && text.size() <= 45 && isIPAddress(text);
}

bool retryable(const Error& error) {
  // Only these four URL errors lead to a quick retry. Any other error stops lookups for that
  // domain until it is registered again or update() runs.
  if (error.domain != kURLErrorDomain) return false;
  return error.code == kURLErrorUnknown || error.code == kURLErrorTimedOut ||
         error.code == kURLErrorCannotConnectToHost || error.code == kURLErrorNetworkConnectionLost;
}

std::string formatSeconds(double value) {
  char buffer[64];
  // "%f" prints six decimals, e.g. 1.5 becomes "1.500000".
  std::snprintf(buffer, sizeof buffer, "%f", value);
  return buffer;
}

LazyShared<DPDPlus>& sharedResolver() {
  // The holder is allocated and never deleted, so it outlives static destruction.
  static auto* shared = new LazyShared<DPDPlus>([] { return std::make_shared<DPDPlus>(); });
  return *shared;
}

}  // namespace

// ---- DPDPRecord ----

DPDPRecord DPDPRecord::initWithResponseString(std::string_view response) {
  // The answer has the form "addresses,ttl", with the addresses separated by semicolons. With no
  // comma or with more than one, the empty default record is returned.
  DPDPRecord record;
  const size_t comma = response.find(',');
  if (comma == std::string_view::npos || response.find(',', comma + 1) != std::string_view::npos) return record;
  const std::string_view addresses = response.substr(0, comma);
  const std::string_view ttlText = trimmed(response.substr(comma + 1));
  double ttl = 0;
  const auto [end, ec] = std::from_chars(ttlText.data(), ttlText.data() + ttlText.size(), ttl);
  record.ttl = (ec == std::errc() && end == ttlText.data() + ttlText.size() && std::isfinite(ttl)) ? ttl : 0;
  record.timestamp = DPDPlus::now();
  size_t dropped = 0;
  size_t start = 0;
  // Using start <= size visits a trailing empty piece; empty entries such as those from ";;" are
  // skipped without being counted as dropped.
  while (start <= addresses.size()) {
    size_t semicolon = addresses.find(';', start);
    if (semicolon == std::string_view::npos) semicolon = addresses.size();
    const std::string_view entry = trimmed(addresses.substr(start, semicolon - start));
    if (!entry.empty()) {
      // Valid entries beyond kDPDPlusMaxAddresses are also counted as dropped.
      if (isAddressLiteral(entry) && record.ips.size() < kDPDPlusMaxAddresses) {
        record.ips.emplace_back(entry);
      } else {
        ++dropped;
      }
    }
    start = semicolon + 1;
  }
  if (dropped) Log::line("dnspod: dropped ", dropped, " answer entries that are not IP addresses");
  return record;
}

double DPDPRecord::refreshDelay() const {
  // The TTL is clamped between the retry and maximum TTLs, then scaled to 90% so the refresh comes
  // before expiry; e.g. a TTL of 600 inside those bounds fires after 540 seconds.
  double seconds = std::isfinite(ttl) ? ttl : 0;
  if (seconds < kDPDPlusRetryTTL) seconds = kDPDPlusRetryTTL;
  if (seconds > kDPDPlusMaxTTL) seconds = kDPDPlusMaxTTL;
  return seconds * 0.9;
}

std::string DPDPRecord::description() const {
  std::string ipsText = "(";
  for (size_t i = 0; i < ips.size(); ++i) ipsText += (i ? ", " : "") + ips[i];
  ipsText += ")";
  return "DPDPRecord\n\t host: " + host + "\n\t ips: " + ipsText + "\n\t timestamp: " + formatSeconds(timestamp) +
         "\n\t ttl: " + formatSeconds(ttl) + "\n";
}

// ---- DPDPOperation ----

DPDPOperation::DPDPOperation(std::string domainName, std::string server)
    : domain(std::move(domainName)), server_(std::move(server)) {}

OptionalError DPDPOperation::error() const {
  MutexLock lock(mu_);
  return error_;
}

std::optional<DPDPRecord> DPDPOperation::resultRecord() const {
  MutexLock lock(mu_);
  return result_;
}

bool DPDPOperation::emptyResponse() const {
  MutexLock lock(mu_);
  return empty_;
}

// Runs on a networkQueue_ thread and blocks it until the HTTP completion, delivered on the global
// queue, signals the semaphore. The completion captures locals by reference, so main must wait
// before returning.
void DPDPOperation::main() {
  HttpRequest request;
  // The domain is percent-encoded so its characters cannot change the query.
  request.url = server_ + "/d?dn=" + percentEncodeComponent(domain) + "&ttl=1";
  request.timeout = secondsToDuration(requestTimeout);
  request.completionQueue = DispatchQueue::global();
  DispatchSemaphore done;
  HttpResponse response;
  OptionalError failure;
  HttpSession::shared()->send(std::move(request), [&](HttpResponse r, OptionalError e) {
    response = std::move(r);
    failure = std::move(e);
    done.signal();
  });
  done.wait();
  // Each run sets exactly one of error_, empty_ or result_, under mu_ as the locked accessors
  // expect.
  MutexLock lock(mu_);
  if (failure) {
    error_ = std::move(failure);
    return;
  }
  if (response.body.empty()) {
    Log::line("dnspod: empty response, DNSPod resolve failed?");
    empty_ = true;
    return;
  }
  DPDPRecord record = DPDPRecord::initWithResponseString(response.body);
  record.host = domain;
  result_ = std::move(record);
}

// ---- DPDPlus ----

DPDPlus::DPDPlus()
    : networkQueue_(std::make_shared<OperationQueue>()),
      server_([] {
        // Trailing slashes are stripped so the "/d?dn=" path joins with a single slash.
        std::string server = Settings::shared()->string("/httpdns/server", kDPDPlusDefaultServer);
        while (!server.empty() && server.back() == '/') server.pop_back();
        return server;
      }()),
      cache_(std::make_shared<const Cache>()) {
  networkQueue_->setName(kDPDPlusNetworkQueueName);
}

// Pending refresh timers are cancelled; their callbacks hold only weak pointers, so any that still
// fire find no instance.
DPDPlus::~DPDPlus() {
  MutexLock lock(mu_);
  for (auto& [domain, timer] : timers_) timer.cancel();
}

std::shared_ptr<DPDPlus> DPDPlus::sharedInstance() { return sharedResolver().get(); }

void DPDPlus::registerDomains(const std::vector<std::string>& domains) { sharedInstance()->registerDomainList(domains); }
void DPDPlus::updateCache() { sharedInstance()->update(); }
std::optional<std::vector<std::string>> DPDPlus::ipAddressesForDomain(const std::string& domain) {
  return sharedInstance()->addressesFor(domain);
}
bool DPDPlus::applyHTTPDNSForRequest(HttpRequest& request) { return sharedInstance()->apply(request); }
std::optional<std::string> DPDPlus::connectToEntryForURL(const std::string& url) {
  return sharedInstance()->connectToEntry(url);
}
void DPDPlus::setRequestTimeout(double seconds) { sharedInstance()->setTimeout(seconds); }

double DPDPlus::now() {
  return std::chrono::duration<double>(Clock::shared()->monotonicNow()).count();
}

void DPDPlus::registerDomainList(const std::vector<std::string>& domains) {
  // Domains are collected under the lock and resolved after it is released, because resolveDomain
  // takes mu_ itself. Empty names are ignored, and an already registered domain is still looked up
  // again.
  std::vector<std::string> added;
  {
    MutexLock lock(mu_);
    for (const auto& domain : domains) {
      if (domain.empty()) continue;
      domains_.insert(domain);
      added.push_back(domain);
    }
  }
  for (const auto& domain : added) resolveDomain(domain);
}

// Cancels all timers, forgets the domains and both caches, publishes an empty cache, then
// registers the old domain set again so each domain is looked up afresh.
void DPDPlus::update() {
  std::vector<std::string> snapshot;
  {
    MutexLock lock(mu_);
    snapshot.assign(domains_.begin(), domains_.end());
    for (auto& [domain, timer] : timers_) timer.cancel();
    timers_.clear();
    domains_.clear();
    reverseCache_.clear();
    // Readers holding the previous cache keep it alive through their shared_ptr.
    cache_ = std::make_shared<const Cache>();
  }
  registerDomainList(snapshot);
}

std::shared_ptr<const DPDPlus::Cache> DPDPlus::cache() const {
  MutexLock lock(mu_);
  return cache_;
}

std::optional<std::vector<std::string>> DPDPlus::addressesFor(const std::string& domain) const {
  // An empty domain yields an empty list, while an unknown domain yields nullopt.
  if (domain.empty()) return std::vector<std::string>{};
  const auto snapshot = cache();
  const auto it = snapshot->find(domain);
  if (it == snapshot->end()) return std::nullopt;
  return it->second.ips;
}

bool DPDPlus::apply(HttpRequest& request) const {
  const auto parts = parseURL(request.url);
  if (!parts || parts->host.empty()) return false;
  const auto addresses = addressesFor(parts->host);
  if (!addresses || addresses->empty()) return false;
  // Only the first address is used; the URL is left as is, and connectAddress chooses where to
  // connect.
  request.connectAddress = addresses->front();
  return true;
}

std::optional<std::string> DPDPlus::connectToEntry(const std::string& url) const {
  const auto parts = parseURL(url);
  if (!parts || parts->host.empty()) return std::nullopt;
  const auto addresses = addressesFor(parts->host);
  if (!addresses || addresses->empty()) return std::nullopt;
  const std::string& address = addresses->front();
  const std::string target = address.find(':') != std::string::npos ? "[" + address + "]" : address;
  return parts->host + "::" + target + ":";
}

void DPDPlus::setTimeout(double seconds) {
  MutexLock lock(mu_);
  // Non-finite, zero or negative values fall back to 10 seconds. The value applies only to lookups
  // started afterwards.
  requestTimeout_ = (std::isfinite(seconds) && seconds > 0) ? seconds : 10;
}

std::optional<std::string> DPDPlus::domainForAddress(const std::string& address) const {
  MutexLock lock(mu_);
  const auto it = reverseCache_.find(address);
  if (it == reverseCache_.end()) return std::nullopt;
  return it->second;
}

std::set<std::string> DPDPlus::domains() const {
  MutexLock lock(mu_);
  return domains_;
}

bool DPDPlus::hasTimer(const std::string& domain) const {
  MutexLock lock(mu_);
  const auto it = timers_.find(domain);
  return it != timers_.end() && !it->second.isCancelled();
}

size_t DPDPlus::lookupsInFlight() const {
  MutexLock lock(mu_);
  return inFlight_;
}

void DPDPlus::resolveDomain(const std::string& domain) {
  auto operation = std::make_shared<DPDPOperation>(domain, server_);
  {
    MutexLock lock(mu_);
    // The timeout is copied into each operation when it is created, so a later setTimeout does not
    // change queued lookups.
    operation->requestTimeout = requestTimeout_;
    ++inFlight_;
  }
  // A strong capture of the operation in its own completion block would form a reference cycle;
  // weak captures avoid it and let a destroyed resolver ignore the result.
  std::weak_ptr<DPDPlus> weak = weak_from_this();
  std::weak_ptr<DPDPOperation> weakOperation = operation;
  operation->setCompletionBlock([weak, weakOperation] {
    auto self = weak.lock();
    auto finished = weakOperation.lock();
    if (self && finished) self->lookupFinished(finished);
  });
  networkQueue_->addOperation(operation);
}

void DPDPlus::lookupFinished(const std::shared_ptr<DPDPOperation>& operation) {
  std::optional<DPDPRecord> record;
  const OptionalError error = operation->error();
  // A parsed record is published. An empty body or a retryable error yields an address-less record
  // with the retry TTL, which keeps the cached addresses and arms a timer. Any other error passes
  // nullopt, which arms no timer.
  if (!error && !operation->emptyResponse()) {
    record = operation->resultRecord();
  } else if (!error || retryable(*error)) {
    // Keep the cached answer and look again shortly.
    record = DPDPRecord{operation->domain, {}, kDPDPlusRetryTTL, now()};
  } else {
    Log::line("dnspod: lookup of ", operation->domain, " failed (", error->code, "); not retried");
  }
  std::weak_ptr<DPDPlus> weak = weak_from_this();
  // inFlight_ is decremented on the main queue after the record is applied, so the count covers
  // each lookup until its result has been handled.
  MainQueue::shared()->runOrAsync([weak, record = std::move(record)] {
    auto self = weak.lock();
    if (!self) return;
    self->updateTTLTimerForRecord(record);
    MutexLock lock(self->mu_);
    --self->inFlight_;
  });
}

void DPDPlus::updateTTLTimerForRecord(const std::optional<DPDPRecord>& record) {
  if (!record || record->host.empty()) return;
  const std::string host = record->host;
  MutexLock lock(mu_);
  // A lookup that was under way when its domain was reset away.
  if (!domains_.count(host)) return;
  // An address-less record leaves the cached entry untouched but still re-arms the timer. Each
  // address maps back to its host, and a later host reporting the same address overwrites the
  // entry.
  if (!record->ips.empty()) {
    for (const auto& address : record->ips) reverseCache_[address] = host;
    // Copy-on-write: the cache is copied, edited and swapped, so snapshots held by readers never
    // change.
    auto next = std::make_shared<Cache>(*cache_);
    (*next)[host] = *record;
    cache_ = std::move(next);
  }
  // The old timer is cancelled before it is replaced, so each host has at most one pending
  // refresh.
  if (auto it = timers_.find(host); it != timers_.end()) it->second.cancel();
  std::weak_ptr<DPDPlus> weak = weak_from_this();
  timers_[host] = Timer::once(MainQueue::shared(), secondsToDuration(record->refreshDelay()), [weak, host] {
    auto self = weak.lock();
    if (!self) return;
    {
      MutexLock fired(self->mu_);
      // The fired timer removes its own entry before resolving, so hasTimer reports false while
      // the lookup runs.
      self->timers_.erase(host);
    }
    // Called outside the lock because resolveDomain takes mu_.
    self->resolveDomain(host);
  });
}

}  // namespace lum
