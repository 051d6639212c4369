// lumctl's feedback and help commands: `feedback TEXT [--picture FILE]...`
// and `help SEARCH`.
#pragma once

#include <string>
#include <vector>

namespace lumctl {

// Sends TEXT as feedback with up to three pictures (each prepared to at most
// 620 pixels wide and 204,800 bytes before upload), drawing what the user
// would see on the console presenters, then prints one JSON object:
// {"outcome": "sent" | "refused" | "failed", "content": the text posted,
// "skipped": [positions of pictures left out], "error": null or {...}}.
// Options `--user NAME --password PW` sign in first. Exit status 0 when
// sent, 1 otherwise, 2 for bad usage.
int feedback(const std::vector<std::string>& args);

// Searches the help centre for SEARCH, every page, and prints
// {"keyword", "pages", "tip", "results": [{"id", "title", "slug", "is_faq",
// "faq"}]}. Exit status 0, 1 when the search failed, 2 for bad usage.
int help(const std::vector<std::string>& args);

}  // namespace lumctl
