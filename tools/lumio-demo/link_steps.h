// The demo's link steps: a link of the service's web site opens as a native
// screen, a foreign link goes to the system browser.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace demo {

using Say = std::function<void(const std::string& step, const std::string& what)>;
using Fail = std::function<void(const std::string& step, const std::string& what)>;

// Installs the console presenters and a window with a navigation stack, then
// opens the signed-in user's progress link (loaded from the service, shown
// as the host's profile screen) and a foreign link. `fail` does not return.
void openLinks(int64_t userId, const Say& say, const Fail& fail);

}  // namespace demo
