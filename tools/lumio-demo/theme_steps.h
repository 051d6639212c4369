// The demo's theme step: the signed-in user switches to the dark theme, the
// appearance follows, React Native pages learn of it, and the choice is
// restored by a later load; then the light theme comes back.
#pragma once

#include "link_steps.h"

namespace demo {

// Needs a signed-in user. `fail` does not return.
void switchTheme(const Say& say, const Fail& fail);

}  // namespace demo
