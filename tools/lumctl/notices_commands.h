// lumctl's notification and study-plan commands: `notices` and `plan`.
#pragma once

#include <string>
#include <vector>

namespace lumctl {

// `notices [list]` asks for the running version's release status (the
// service keeps no list for an unreleased version), reloads the
// notifications and prints {"count", "notifications", "settings",
// "broadcasts"} as one JSON object. `notices read ID` marks one read and
// `notices subscribe ID on|off` switches a kind, each printing {"ok": true}
// or {"error": {...}}. Options `--user NAME --password PW` sign in first.
// Exit status 0, 1 when a request failed, 2 for bad usage.
int notices(const std::vector<std::string>& args);

// `plan TYPE` prints {"type", "offers", "plans"} for TYPE (0 reading,
// 1 listening, 2 sentences); `plan join TYPE PLAN_ID` and `plan quit TYPE`
// join or quit and print the user plan. Same sign-in options and exit
// statuses.
int plan(const std::vector<std::string>& args);

}  // namespace lumctl
