// The demo's notification step: the service raises notifications, the
// notification service lists them, and opening one shows its screen and
// marks it read.
#pragma once

#include "link_steps.h"

namespace demo {

// Raises a plan result and an announcement in the sandbox, reloads the
// notification service, opens both through the notification handler (the
// plan result screen, the announcement's web page) and checks that they were
// marked read on the service. Needs the window openLinks() set up. `fail`
// does not return.
void showNotices(const Say& say, const Fail& fail);

}  // namespace demo
