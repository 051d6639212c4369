/*
 * Supplies the check-in feature with its outside collaborators: a page source, a host that knows
 * which family app is running, and share, page-capture and help-page services. Each collaborator
 * has one process-wide slot, and all five slots sit behind a single mutex. Each accessor builds a
 * default on first use and each setter swaps in a replacement, so an accessor never returns an
 * empty pointer. The default share, capture and help services only record what was asked of them,
 * so callers can read back the panels, shares, captures and openings. A registered singleton reset
 * empties every slot, and the next access then builds fresh defaults.
 */
#include "lum/punch/lm_punch_collaborators.h"

#include "lum/api/lm_global_client.h"
#include "lum/api/lum_app_family.h"
#include "lum/flex/lm_flex_utility.h"
#include "lum/platform/app_info.h"
#include "lum/platform/settings.h"
#include "lum/ui/global.h"

namespace lum {

std::string LMCheckinPageSource::localRoot() const { return LMFlexUtility::sharedUtility()->localRoot(); }

void LMCheckinPageSource::startUpdateCheck() { LMFlexUtility::sharedUtility()->checkUpdate(); }

// Compares the running app's bundle identifier, after removingInhouse, with each family member's
// product identifier. It returns the first matching member's app code, or nothing when the
// identifier is empty or no member matches.
std::optional<std::string> LMPunchHost::getMyTaskName() const {
  const std::string running = removingInhouse(AppBundle::main().bundleIdentifier);
  // An empty identifier can't name any member, so the search is skipped.
  if (running.empty()) return std::nullopt;
  for (const LumAppFamilyMember& member : lumAppFamily()) {
    const std::string identifier = bundleIdentifierForProduct(member.productKey);
    // The book app's tasks are reading tasks, named by its app code.
    if (!identifier.empty() && identifier == running) return std::string(member.appCode);
  }
  return std::nullopt;
}

void LMPunchHost::startTaskForSelf() { Global::sharedGlobal()->startTaskForSelf(); }

// Rating opens for the first member whose identifier equals the running one. Its store id is read
// from settings under /app/family/<productKey>/appStoreId.
void LMPunchHost::openRatingPage() {
  const std::string running = removingInhouse(AppBundle::main().bundleIdentifier);
  for (const LumAppFamilyMember& member : lumAppFamily()) {
    if (bundleIdentifierForProduct(member.productKey) != running) continue;
    const std::string id =
        Settings::shared()->string(std::string("/app/family/") + member.productKey + "/appStoreId");
    if (!id.empty()) LMGlobalClient::commentAppForId(id);
    // The loop stops at the first match even when its id is empty, so a later member with the same
    // identifier is never tried.
    return;
  }
}

// ---- Recording stand-ins

void RecordingPunchShareService::showSharePanel(const LMPunchQualification&, std::function<void(int)> chosen) {
  MutexLock lock(mu_);
  ++panels_;
  // Only the latest panel's callback is kept; a second panel shown before choose() drops the
  // first.
  pending_ = std::move(chosen);
}

std::optional<std::string> RecordingPunchShareService::shareURLForPlatform(int platform, const Json& shortLinks) const {
  // A non-object or empty map has no link for any platform.
  if (!shortLinks.is_object() || shortLinks.empty()) return std::nullopt;
  // Each platform maps to a fixed key (for example 2 gives "weibo"). Other numbers get no key and
  // go straight to the fallback loop.
  const char* key = platform == kPunchSharePlatformWechatTimeline ? "wechat_timeline"
                    : platform == 1                                ? "wechat_session"
                    : platform == 2                                ? "weibo"
                    : platform == 3                                ? "qq"
                                                                   : nullptr;
  if (key) {
    auto it = shortLinks.find(key);
    if (it != shortLinks.end() && it->is_string()) return it->get<std::string>();
  }
  // The fallback is the first string value in the map's iteration order. For example, a map
  // holding only {"qq": "u"} answers "u" for any platform.
  for (const auto& value : shortLinks) {
    if (value.is_string()) return value.get<std::string>();
  }
  return std::nullopt;
}

void RecordingPunchShareService::shareLink(int platform, const std::string& url, const LMPunchQualification&) {
  MutexLock lock(mu_);
  shares_.push_back({platform, "link", url});
}

void RecordingPunchShareService::shareImage(int platform, const std::string& image) {
  MutexLock lock(mu_);
  shares_.push_back({platform, "image", image});
}

size_t RecordingPunchShareService::panelsShown() const {
  MutexLock lock(mu_);
  return panels_;
}

// Acts as the user picking a platform on the last panel shown. It returns false when no panel is
// pending.
bool RecordingPunchShareService::choose(int platform) {
  std::function<void(int)> chosen;
  {
    MutexLock lock(mu_);
    // The callback is taken out under the lock but run after the lock is released, so it may call
    // back into this service. Each panel can be answered only once.
    chosen = std::move(pending_);
    pending_ = nullptr;
  }
  if (!chosen) return false;
  chosen(platform);
  return true;
}

std::vector<RecordingPunchShareService::Shared> RecordingPunchShareService::shares() const {
  MutexLock lock(mu_);
  return shares_;
}

void RecordingPunchPageCapture::capturePage(const std::string& url, double width,
                                            std::function<void(std::optional<std::string>)> done) {
  {
    MutexLock lock(mu_);
    captures_.push_back({url, width});
  }
  // Records the request, then answers at once on the calling thread with a text built from the URL
  // instead of a real image.
  if (done) done("<image of " + url + ">");
}

std::vector<RecordingPunchPageCapture::Capture> RecordingPunchPageCapture::captures() const {
  MutexLock lock(mu_);
  return captures_;
}

void RecordingPunchHelpPages::openWechatReminderHelp(const std::shared_ptr<NavigationController>&) {
  MutexLock lock(mu_);
  ++opened_;
}

size_t RecordingPunchHelpPages::opened() const {
  MutexLock lock(mu_);
  return opened_;
}

// ---- Slots

namespace {

// Holds one slot per collaborator, all guarded by the single mutex.
struct Slots {
  Mutex mu;
  std::shared_ptr<LMCheckinPageSource> pageSource LUM_GUARDED_BY(mu);
  std::shared_ptr<LMPunchHost> host LUM_GUARDED_BY(mu);
  std::shared_ptr<LMPunchShareService> share LUM_GUARDED_BY(mu);
  std::shared_ptr<LMPunchPageCapture> capture LUM_GUARDED_BY(mu);
  std::shared_ptr<LMPunchHelpPages> help LUM_GUARDED_BY(mu);
};

Slots& slots() {
  // The slots are created once, on first use, and never freed, so they stay usable for the whole
  // process. The reset hook is registered in the same step, so it exists before any slot is
  // filled.
  static auto* s = [] {
    auto* created = new Slots;
    registerSingletonReset([] {
      // Going through the setters reuses their locking and release order. Each emptied slot is
      // rebuilt by its accessor on next use.
      LMPunchCollaborators::setPageSource(nullptr);
      LMPunchCollaborators::setHost(nullptr);
      LMPunchCollaborators::setShareService(nullptr);
      LMPunchCollaborators::setPageCapture(nullptr);
      LMPunchCollaborators::setHelpPages(nullptr);
    });
    return created;
  }();
  return *s;
}

// The accessors below hand a slot to these helpers by reference; the helpers
// take the slots' mutex themselves, which the thread-safety analysis cannot
// follow through the reference, so the accessors opt out of it.
template <class T, class Default>
std::shared_ptr<T> getOrMake(std::shared_ptr<T>& slot, Mutex& mu) {
  // The check and the creation happen under one lock, so two first callers get the same object.
  MutexLock lock(mu);
  if (!slot) slot = std::make_shared<Default>();
  return slot;
}

template <class T>
void replace(std::shared_ptr<T>& slot, Mutex& mu, std::shared_ptr<T> value) {
  MutexLock lock(mu);
  // After the swap, the parameter holds the old object. The lock is destroyed before the
  // parameter, so the old object's destructor runs unlocked and may itself use the slots.
  std::swap(slot, value);  // the old one is released outside the lock
}

}  // namespace

std::shared_ptr<LMCheckinPageSource> LMPunchCollaborators::pageSource() LUM_NO_THREAD_SAFETY_ANALYSIS {
  auto& s = slots();
  return getOrMake<LMCheckinPageSource, LMCheckinPageSource>(s.pageSource, s.mu);
}
std::shared_ptr<LMPunchHost> LMPunchCollaborators::host() LUM_NO_THREAD_SAFETY_ANALYSIS {
  auto& s = slots();
  return getOrMake<LMPunchHost, LMPunchHost>(s.host, s.mu);
}
std::shared_ptr<LMPunchShareService> LMPunchCollaborators::shareService() LUM_NO_THREAD_SAFETY_ANALYSIS {
  auto& s = slots();
  // The share, capture and help slots default to the recording classes, while the page source and
  // host default to their own types.
  return getOrMake<LMPunchShareService, RecordingPunchShareService>(s.share, s.mu);
}
std::shared_ptr<LMPunchPageCapture> LMPunchCollaborators::pageCapture() LUM_NO_THREAD_SAFETY_ANALYSIS {
  auto& s = slots();
  return getOrMake<LMPunchPageCapture, RecordingPunchPageCapture>(s.capture, s.mu);
}
std::shared_ptr<LMPunchHelpPages> LMPunchCollaborators::helpPages() LUM_NO_THREAD_SAFETY_ANALYSIS {
  auto& s = slots();
  return getOrMake<LMPunchHelpPages, RecordingPunchHelpPages>(s.help, s.mu);
}
// Passing nullptr empties the slot, and the next accessor call makes a new default.
void LMPunchCollaborators::setPageSource(std::shared_ptr<LMCheckinPageSource> source) LUM_NO_THREAD_SAFETY_ANALYSIS {
  auto& s = slots();
  replace(s.pageSource, s.mu, std::move(source));
}
void LMPunchCollaborators::setHost(std::shared_ptr<LMPunchHost> host) LUM_NO_THREAD_SAFETY_ANALYSIS {
  auto& s = slots();
  replace(s.host, s.mu, std::move(host));
}
void LMPunchCollaborators::setShareService(std::shared_ptr<LMPunchShareService> service) LUM_NO_THREAD_SAFETY_ANALYSIS {
  auto& s = slots();
  replace(s.share, s.mu, std::move(service));
}
void LMPunchCollaborators::setPageCapture(std::shared_ptr<LMPunchPageCapture> capture) LUM_NO_THREAD_SAFETY_ANALYSIS {
  auto& s = slots();
  replace(s.capture, s.mu, std::move(capture));
}
void LMPunchCollaborators::setHelpPages(std::shared_ptr<LMPunchHelpPages> pages) LUM_NO_THREAD_SAFETY_ANALYSIS {
  auto& s = slots();
  replace(s.help, s.mu, std::move(pages));
}

}  // namespace lum
