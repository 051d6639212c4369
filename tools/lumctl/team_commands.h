// lumctl's team commands:
//
//   team list [--new | --rank | --liveness] [--page N]
//   team search WORDS [--page N]
//   team show ID                      the team, its first page of members, its badges
//   team me                           the signed-in user's membership
//   team join ID [CODE]               a private team needs its privy code
//   team quit ID
//   team create NAME [--type 0|1|2] [--code CODE] [--motto TEXT] [--desc TEXT]
//               [--tags A,B] [--emblem FILE]
//
// Each prints one JSON object ({"error": {...}} on failure). Options
// `--user NAME --password PW` sign in first. Exit status 0, 1 when a request
// failed, 2 for bad usage.
#pragma once

#include <string>
#include <vector>

namespace lumctl {

int team(const std::vector<std::string>& args);

}  // namespace lumctl
