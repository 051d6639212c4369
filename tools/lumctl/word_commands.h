// lumctl's word commands: `word WORD` and `resolve DOMAIN`.
#pragma once

#include <string>
#include <vector>

namespace lumctl {

// Looks WORD up and prints one JSON object: {"word", "error": null or
// {"domain", "code", "description"}, "vocabulary": the record, "definition":
// the current English definition as displayed, "ranges": [[location,
// length], ...] of the headword in it (UTF-16 units), "highlighted": the
// definition with each range in [brackets], "cn": the Chinese definitions}.
// Exit status 0 when found, 1 for an error value, 2 for bad usage.
int word(const std::vector<std::string>& args);

// Asks the HTTP DNS resolver for DOMAIN and prints {"domain", "ips": [...]
// or null}. Exit status 0 when an address was found, 1 otherwise.
int resolve(const std::vector<std::string>& args);

}  // namespace lumctl
