// lumctl's offline web bundle commands:
//
//   lumctl flex status
//   lumctl flex update
//   lumctl flex apply ARCHIVE [--full | --incremental] [--version VERSION]
//
// `status` prints {"installed", "shipped", "intact", "localRoot",
// "reactJSBundle"}; `update` asks the service for the newest bundle and
// installs it; `apply` installs a local full or incremental archive through
// the same installer (by default the archive itself tells which it is, and
// its manifest's "current_version" is recorded). `update` and `apply` print
// the outcome {"result", "incremental", "version", "reason"}.
// Exit status: 0 installed or already up to date, 1 failed or busy, 2 bad
// usage.
//
// For crash tests, LUMCTL_FLEX_STOP_AT=STEP in the environment makes lumctl
// kill itself (SIGKILL) when the install reaches STEP ("unpacked",
// "checked", "staged", "swapped-out", "swapped-in", "recorded").
#pragma once

#include <string>
#include <vector>

namespace lumctl {

int flex(const std::vector<std::string>& args);

}  // namespace lumctl
