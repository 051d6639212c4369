// The demo's forum step: a thread is posted with markdown and read back as
// styled text.
#pragma once

#include "link_steps.h"

namespace demo {

// Lists the forums, posts a thread with a markdown body (a header, bold and
// oblique words, a reference link, a bullet) to the first forum that takes
// threads, finds it in that forum's first page and reads its posts back
// through the thread screen, each body rendered as styled text. `fail` does
// not return.
void postForumThread(const Say& say, const Fail& fail);

}  // namespace demo
