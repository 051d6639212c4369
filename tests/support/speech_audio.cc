/*
 * Makes speech audio with external tools. runProgram() spawns a program directly, sends its output
 * to /dev/null and waits for it. makeSpeechMP3() chains espeak-ng and lame through a WAV file
 * placed next to the target. speechMP3() does the same in a temporary directory and returns the
 * bytes.
 */
#include "support/speech_audio.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "support/temp_dir.h"

// Passed to posix_spawnp so the child inherits the test's environment.
extern char** environ;

namespace lum::test {

bool runProgram(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Opens /dev/null on the child's descriptors 1 and 2, which silences both tools.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  // posix_spawnp searches PATH for args[0]; a nonzero rc means the spawn itself failed.
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  // Retries when a signal interrupts the wait.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  // A child killed by a signal counts as failure.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool makeSpeechMP3(const std::string& word, const std::string& mp3Path, std::string* why) {
  // For example "/tmp/x/speech.mp3" uses "/tmp/x/speech.mp3.wav".
  const std::string wav = mp3Path + ".wav";
  if (!runProgram({"espeak-ng", "-w", wav, word})) {
    if (why) *why = "espeak-ng failed (is it installed?)";
    return false;
  }
  const bool encoded = runProgram({"lame", "--quiet", wav, mp3Path});
  // The WAV is removed whether or not encoding succeeded.
  std::filesystem::remove(wav);
  if (!encoded) {
    if (why) *why = "lame failed (is it installed?)";
    return false;
  }
  return true;
}

std::optional<std::string> speechMP3(const std::string& word) {
  TempDir dir;
  const std::string path = dir.file("speech.mp3");
  // The file is read before `dir` goes out of scope and deletes it.
  if (!makeSpeechMP3(word, path)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace lum::test
