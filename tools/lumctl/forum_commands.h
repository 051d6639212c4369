// lumctl's forum commands: `forum`, `thread ID` and `post FORUM TITLE BODY`.
#pragma once

#include <string>
#include <vector>

namespace lumctl {

// Prints the public forums as one JSON array: {"id", "title", "slug",
// "name" (the display name), "postEnable"}. Exit status 0, 1 when the
// request failed, 2 for bad usage.
int forum(const std::vector<std::string>& args);

// Prints thread ID's posts (every page, `--reverse` newest first) as one
// JSON object {"thread", "total", "posts"}: each post with its "id",
// "author", "body" (the markdown as stored), "text" (the rendered text) and
// "runs" (the styled text's attribute runs: "location" and "length" in
// UTF-16 units, and the attributes set there). Exit status as for `forum`.
int thread(const std::vector<std::string>& args);

// Posts a new thread TITLE with the markdown BODY to forum FORUM (its id);
// `--user NAME --password PW` sign in first. Prints {"posted": true} or the
// error. Exit status as for `forum`.
int post(const std::vector<std::string>& args);

}  // namespace lumctl
