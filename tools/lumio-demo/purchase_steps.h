// The demo's purchase step: coins are bought through the store simulator and
// verified by the service.
#pragma once

#include "link_steps.h"

namespace demo {

// Loads the price list, buys its first coin package through the coin
// purchase flow (the store simulator pays), waits for the service to pass
// the receipt, and shows the new balance. `fail` does not return.
void buyCoins(const Say& say, const Fail& fail);

}  // namespace demo
