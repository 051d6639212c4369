// lumctl's link commands: `route URL` and `open URL`.
#pragma once

#include <string>
#include <vector>

namespace lumctl {

// Prints the route decision of one URL as one JSON object (see
// LMURLHelper::routeDecisionForURLString). Exit status 0 when the URL
// routes to an operation, 1 when it does not, 2 for bad usage.
int route(const std::vector<std::string>& args);

// Opens one URL as the library does for a tapped link, with the console
// presenters, and prints {"url", "routed", "shown": [one line per event]}.
int open(const std::vector<std::string>& args);

}  // namespace lumctl
