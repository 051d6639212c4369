// The demo's check-in step: the day's qualification and the check-in, run as
// the library's flow on the window's navigation stack.
#pragma once

#include "link_steps.h"

namespace demo {

// Runs the whole check-in flow for the signed-in user (whose study day and
// token were fetched before) and says how it ended: the completed check-in
// screen with the day's count, or what stopped it. `fail` does not return.
void checkIn(const Say& say, const Fail& fail);

}  // namespace demo
