// lumctl's purchase commands: `coins` and `buy PRODUCT`.
#pragma once

#include <string>
#include <vector>

namespace lumctl {

// Prints {"balance", "products", "prices"} as one JSON object: the coin
// balance, the coin packages and the price list with its promotion. Options
// `--user NAME --password PW` sign in first. Exit status 0, 1 when a request
// failed, 2 for bad usage.
int coins(const std::vector<std::string>& args);

// Buys PRODUCT (a store product identifier) through the store simulator and
// prints each step of the verification chain, one line each
// ("step: purchase complete", "step: receipt posted", "step: receipt passed",
// ...), then the balance. Same sign-in options. Exit status 0 when the
// service passed the receipt, 1 for any other outcome, 2 for bad usage.
int buy(const std::vector<std::string>& args);

}  // namespace lumctl
