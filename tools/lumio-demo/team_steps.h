// The demo's team step: browsing teams, joining one, leaving it and creating
// a team of one's own, through the library's team screens.
#pragma once

#include "link_steps.h"

namespace demo {

// Lists the newest teams, opens the first one on the team screen, joins it,
// reads its notices, leaves it (the quit notification must arrive), asks
// whether an open team may be created (a newcomer gets the condition
// prompt), and creates a team of the third kind through the form. Needs the
// window from openLinks(). `fail` does not return.
void visitTeams(const Say& say, const Fail& fail);

}  // namespace demo
