// The demo's pronunciation step: a word's audio is fetched through the
// sandbox's mirrors (the first one down, the second a redirect), cached by
// the audio store, checked to decode, and answered from disk the next time.
#pragma once

#include <string>

#include "link_steps.h"

namespace demo {

// `apiHost` is the REST host the sandbox serves its mirrors on.
void cacheWordAudio(const std::string& apiHost, const Say& say, const Fail& fail);

}  // namespace demo
