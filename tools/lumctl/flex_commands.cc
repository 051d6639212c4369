/*
 * Dispatches the `flex` subcommands to one shared flex utility. `status` prints the local bundle
 * state and always exits 0. `update` waits up to five minutes for the service check, and `apply`
 * installs a local archive. `update` and `apply` both end in `report`, which prints the outcome on
 * one line and turns its result into the exit status.
 */
#include "flex_commands.h"

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <optional>

#include "lum/flex/lm_flex_utility.h"
#include "lum/platform/json.h"
#include "lum/platform/main_queue.h"
#include "command_support.h"

namespace lumctl {

namespace {

int flexUsage(const std::string& problem) {
  return usage(problem, "usage: lumctl flex status | update | apply ARCHIVE [--full | --incremental] [--version VERSION]\n");
}

// Only "installed" and "already up to date" count as success; every other result exits 1.
int report(const lum::LMFlexUpdateOutcome& outcome) {
  printJson(outcome.json());
  using Result = lum::LMFlexUpdateOutcome::Result;
  return outcome.result == Result::kInstalled || outcome.result == Result::kUpToDate ? 0 : 1;
}

int status(lum::LMFlexUtility& utility) {
  const auto installed = utility.localVersion();
  printJson(lum::Json{{"installed", installed ? lum::Json(*installed) : lum::Json()},
                      {"shipped", utility.shippedVersion()},
                      {"intact", utility.checkIntegrity()},
                      {"localRoot", utility.localRoot()},
                      {"reactJSBundle", utility.reactJSBundle()}},
            2);
  return 0;
}

int update(lum::LMFlexUtility& utility) {
  const auto outcome = await<lum::LMFlexUpdateOutcome>(
      std::chrono::minutes(5), [&](auto done) { utility.checkUpdate([done](const lum::LMFlexUpdateOutcome& o) { done(o); }); });
  if (!outcome) {
    std::cerr << "lumctl: the update did not finish in time\n";
    return 1;
  }
  return report(*outcome);
}

int apply(lum::LMFlexUtility& utility, const std::vector<std::string>& args) {
  // `args` starts at the archive path here, with any options following it.
  if (args.empty()) return flexUsage("apply needs an ARCHIVE");
  std::optional<bool> incremental;
  std::optional<std::string> version;
  // The last of --full and --incremental wins. With neither, `incremental` stays empty and the
  // choice is left to `applyArchiveFile`. A --version with no value after it is refused as an
  // unknown option.
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--full") {
      incremental = false;
    } else if (args[i] == "--incremental") {
      incremental = true;
    } else if (args[i] == "--version" && i + 1 < args.size()) {
      version = args[++i];
    } else {
      return flexUsage("unknown option " + args[i]);
    }
  }
  // When this variable is set, the hook raises SIGKILL as the install reaches the named step, so
  // nothing after that step runs.
  if (const char* stopAt = std::getenv("LUMCTL_FLEX_STOP_AT")) {
    const std::string step = stopAt;
    utility.setInstallStepHook([step](std::string_view reached) {
      if (reached == step) std::raise(SIGKILL);
    });
  }
  return report(utility.applyArchiveFile(args[0], incremental, version));
}

}  // namespace

int flex(const std::vector<std::string>& args) {
  if (args.empty()) return flexUsage("flex needs status, update or apply");
  auto utility = lum::LMFlexUtility::sharedUtility();
  // The subcommand's own arguments, without the subcommand name.
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (args[0] == "status") return rest.empty() ? status(*utility) : flexUsage("status takes no arguments");
  if (args[0] == "update") return rest.empty() ? update(*utility) : flexUsage("update takes no arguments");
  if (args[0] == "apply") return apply(*utility, rest);
  return flexUsage("unknown flex command " + args[0]);
}

}  // namespace lumctl
