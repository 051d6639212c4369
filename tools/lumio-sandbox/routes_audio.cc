// The audio mirrors: pronunciation files of real speech, made on first ask
// with espeak-ng and lame and kept in the data folder, behind four mirrors
// that behave differently (see docs/sandbox.md):
//
//   /audio/mirror/WORD.mp3           serves the MP3 ("audio/mpeg")
//   /audio/mirror-fail/WORD.mp3      always 503
//   /audio/mirror-redirect/WORD.mp3  302 to /audio/mirror/WORD.mp3
//   /audio/mirror-html/WORD.mp3      the MP3 sent as "text/html"
//
// WORD is 1 to 40 lower-case letters and hyphens; the tools run without a
// shell, with the word as one argument.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "sandbox_internal.h"

extern char** environ;

namespace lum::sandbox {
namespace {

namespace fs = std::filesystem;

bool run(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

const std::string& needWord(const Call& call) {
  const std::string& word = call.captures.at(0);
  bool ok = !word.empty() && word.size() <= 40;
  for (char c : word) ok = ok && ((c >= 'a' && c <= 'z') || c == '-');
  if (!ok) fail(404, "no audio for that name", 404);
  return word;
}

// The MP3 of `word`, made once and kept.
std::string speech(Context& context, const std::string& word) {
  static std::mutex mu;
  std::lock_guard<std::mutex> lock(mu);
  const fs::path folder = fs::path(context.options.dataDir) / "audio";
  const fs::path mp3 = folder / (word + ".mp3");
  if (!fs::exists(mp3)) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    const std::string wav = (folder / (word + ".wav")).string();
    const std::string partial = (folder / (word + ".mp3.part")).string();
    const bool made = run({"espeak-ng", "-w", wav, word}) && run({"lame", "--quiet", wav, partial});
    fs::remove(wav, ec);
    if (!made) {
      fs::remove(partial, ec);
      fail(503, "the speech tools (espeak-ng, lame) are not available", 503);
    }
    fs::rename(partial, mp3, ec);
    if (ec) fail(500, "cannot keep the audio file", 500);
  }
  std::ifstream in(mp3, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

Reply file(std::string bytes, std::string type) {
  Reply reply;
  reply.raw = std::move(bytes);
  reply.rawType = std::move(type);
  return reply;
}

}  // namespace

void addAudioRoutes(std::vector<Route>& routes) {
  const auto add = [&](const char* pattern, Handler handler) {
    routes.push_back({"GET", std::regex(pattern), std::move(handler)});
  };
  add(R"(/audio/mirror/([^/]+)\.mp3)", [](Context& context, Call& call) {
    return file(speech(context, needWord(call)), "audio/mpeg");
  });
  add(R"(/audio/mirror-fail/([^/]+)\.mp3)", [](Context&, Call&) -> Reply {
    fail(503, "this mirror is down", 503);
  });
  add(R"(/audio/mirror-redirect/([^/]+)\.mp3)", [](Context&, Call& call) {
    Reply reply = file("", "text/plain");
    reply.httpStatus = 302;
    reply.headers.emplace_back("Location", "/audio/mirror/" + needWord(call) + ".mp3");
    return reply;
  });
  add(R"(/audio/mirror-html/([^/]+)\.mp3)", [](Context& context, Call& call) {
    return file(speech(context, needWord(call)), "text/html");
  });
}

}  // namespace lum::sandbox
