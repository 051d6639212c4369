// lumctl's pronunciation command: `audio WORD [--url URL ...] [--name NAME]`.
#pragma once

#include <string>
#include <vector>

namespace lumctl {

// Fetches WORD's audio through the audio store (mirrors in order), decodes
// and plays it (PulseAudio when a sound server answers, else the silent
// output), and prints one JSON object: {"word", "audio_name", "mirror" (the
// URL that served it, null when it came from the store), "stored",
// "duration" (seconds decoded), "output", "error"}. Without --url the mirror
// URLs come from the word look-up ("/api/v1/lexio/search/") under the user's
// audio setting. Exit status 0 when it played, 1 on an error value, 2 for
// bad usage.
int audio(const std::vector<std::string>& args);

}  // namespace lumctl
