/*
 * Runs the offline web bundle step with the shared flex utility. `runCheck` starts an update check
 * and pumps the main queue until its outcome arrives or 60 s pass. The first check must install a
 * bundle that passes the integrity check, and a second check must then find it up to date.
 */
#include "flex_steps.h"

#include <chrono>
#include <optional>

#include "lum/flex/lm_flex_utility.h"
#include "lum/platform/main_queue.h"

namespace demo {

namespace {

// Returns empty when no outcome arrived within 60 s.
std::optional<lum::LMFlexUpdateOutcome> runCheck() {
  std::optional<lum::LMFlexUpdateOutcome> outcome;
  lum::LMFlexUtility::sharedUtility()->checkUpdate([&outcome](const lum::LMFlexUpdateOutcome& o) { outcome = o; });
  lum::MainQueue::shared()->runUntil([&] { return outcome.has_value(); }, std::chrono::seconds(60));
  return outcome;
}

}  // namespace

void updateWebBundle(const FlexSay& say, const FlexSay& fail) {
  const char* step = "web bundle";
  auto utility = lum::LMFlexUtility::sharedUtility();
  auto first = runCheck();
  if (!first) fail(step, "the update did not finish");
  // Any result other than installed fails, with the outcome's reason.
  if (first->result != lum::LMFlexUpdateOutcome::Result::kInstalled) fail(step, "not installed: " + first->reason);
  if (!utility->checkIntegrity()) fail(step, "the installed bundle does not match its manifest");
  say(step, "installed web bundle " + utility->localVersion().value_or("?") +
                (first->incremental ? " (incremental)" : " (full archive)"));
  auto second = runCheck();
  // A time-out and any result other than up to date fail alike.
  if (!second || second->result != lum::LMFlexUpdateOutcome::Result::kUpToDate)
    fail(step, "a second check should find the bundle up to date");
  say(step, "the bundle is up to date; React Native loads " + utility->reactJSBundle());
}

}  // namespace demo
