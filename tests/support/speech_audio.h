// Real speech for the audio tests, made at test time: espeak-ng speaks a
// word into a WAV file, lame encodes it as MP3. Nothing is committed.
//
// Thread safety: each call runs its own child processes.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace lum::test {

// Writes the MP3 of `word` spoken to `mp3Path`; false (with the reason in
// `why`) when a tool is missing or fails.
bool makeSpeechMP3(const std::string& word, const std::string& mp3Path, std::string* why = nullptr);

// The bytes of the MP3 of `word`, made in a temporary folder; nothing when
// the tools fail.
std::optional<std::string> speechMP3(const std::string& word);

// Runs `argv` (no shell) and waits; true when it exits with 0. Output goes
// to /dev/null.
bool runProgram(const std::vector<std::string>& argv);

}  // namespace lum::test
