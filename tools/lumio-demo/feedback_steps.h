// The demo's feedback step: a feedback message with a camera picture
// (made here with libvips), sent through the library's form, then read back
// as a thread; and a help search.
#pragma once

#include "link_steps.h"

namespace demo {

// Sends the feedback and says what was posted, then searches the help
// centre. `fail` does not return.
void sendFeedback(const Say& say, const Fail& fail);

}  // namespace demo
