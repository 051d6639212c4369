// The demo's offline web bundle step: the first check installs the service's
// bundle, a second one finds it up to date.
#pragma once

#include <functional>
#include <string>

namespace demo {

using FlexSay = std::function<void(const std::string& step, const std::string& what)>;

// Runs the update on the main queue until it ends; `fail` does not return.
void updateWebBundle(const FlexSay& say, const FlexSay& fail);

}  // namespace demo
