// lumctl's theme commands: `theme [light|dark]` and `fonts [NAME...]`.
#pragma once

#include <string>
#include <vector>

namespace lumctl {

// Without an argument prints the current theme as one JSON object:
// {"theme", "darkTheme", "user" (the signed-in account id or null),
// "constants" (what React Native pages get), "navigationTitle"}.
// With `light` or `dark` switches first (remembered for the signed-in user;
// signed out it only applies for this run), printing what the appearance
// sink receives ("ui: appearance ...") before the object. Exit status 0,
// 2 for bad usage.
int theme(const std::vector<std::string>& args);

// Without names prints the library's font names as one JSON object; with
// names prints, for each, whether it can be created and fontconfig's best
// match: [{"name", "available", "match": {"postScriptName", "families",
// "file"}}]. Exit status 0 when every named font is available, else 1.
int fonts(const std::vector<std::string>& args);

}  // namespace lumctl
