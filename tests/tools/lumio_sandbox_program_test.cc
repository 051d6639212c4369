// The lumio-sandbox program as a user runs it: flags, the announced lines,
// the settings file it writes, stopping on SIGTERM, and the reset command.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lum/platform/json.h"
#include "support/temp_dir.h"

// The POSIX global environment, passed to posix_spawn so the sandbox inherits the test's
// environment variables.
extern char** environ;

namespace lum {
namespace {

// Runs the sandbox through the shell with all output discarded. Returns its exit code, or -1 when
// it did not exit normally, for example when killed by a signal.
int runQuietly(const std::string& args) {
  const int raw = std::system((std::string(LUMIO_SANDBOX_PATH) + " " + args + " >/dev/null 2>&1").c_str());
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

TEST(LumioSandboxProgramTest, ServesUntilTerminatedAndWritesLibrarySettings) {
  test::TempDir dir;
  const std::string data = dir.file("data"), settings = dir.file("settings.json"), out = dir.file("out.txt");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output (fd 1) goes to out.txt, created or truncated with mode 0600. The
  // test polls that file for the announced lines.
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // With --port 0 the test fixes no port. It later reads the port back from the written settings
  // and checks that the same number was printed.
  std::vector<std::string> args = {LUMIO_SANDBOX_PATH, "--data-dir", data, "--port", "0",
                                   "--write-settings", settings, "--password-hash", "min"};
  std::vector<char*> argv;
  // The argv entries point into the strings in args, so args must stay alive until posix_spawn
  // returns. The list must end with nullptr.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, LUMIO_SANDBOX_PATH, &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);

  // The settings file is written once the server listens.
  std::string text;
  // Polls every 50 ms, up to 600 times (30 seconds), rereading the whole file each time. If
  // "library settings:" never appears, the loop just ends, and the checks below fail with the
  // captured text.
  for (int i = 0; i < 600 && text.find("library settings:") == std::string::npos; ++i) {
    ::usleep(50 * 1000);
    std::ifstream in(out);
    std::stringstream s;
    s << in.rdbuf();
    text = s.str();
  }
  ::kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  EXPECT_NE(text.find("lumio-sandbox listening on https://127.0.0.1:"), std::string::npos) << text;
  EXPECT_NE(text.find("CA certificate: " + data + "/ca.pem"), std::string::npos) << text;
  std::ifstream in(settings);
  std::stringstream s;
  s << in.rdbuf();
  auto root = parseJson(s.str());
  ASSERT_TRUE(root) << s.str();
  EXPECT_EQ((*root)["service"]["apiHost"], "api.lumio.test");
  EXPECT_EQ((*root)["service"]["loglumHost"], "log.lumio.test");
  // Three connectTo entries are expected. Only the first one's toPort is compared with the printed
  // listening line.
  EXPECT_EQ((*root)["network"]["connectTo"].size(), 3u);
  const int port = (*root)["network"]["connectTo"][0].value("toPort", 0);
  // value() falls back to 0 when toPort is missing. Port 0 would not match the printed ":<port> "
  // text, so this check would fail.
  EXPECT_NE(text.find(":" + std::to_string(port) + " "), std::string::npos) << "the printed port is the one written";
  struct stat st {};
  ASSERT_EQ(::stat(settings.c_str(), &st), 0);
  // Only the permission bits are compared. They must be owner read/write and nothing else.
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "it holds the logging secret";

  // reset wipes the database and leaves the CA.
  EXPECT_EQ(runQuietly("reset --data-dir " + data), 0);
  EXPECT_NE(::access((data + "/ca.pem").c_str(), F_OK), -1);
  EXPECT_EQ(::access((data + "/sandbox.db").c_str(), F_OK), -1);
}

// --help succeeds with 0. Each malformed command line exits with 2: a non-numeric port, a port
// above 65535, an unknown flag, a flag missing its value, and a config path that does not exist.
TEST(LumioSandboxProgramTest, BadFlagsExitWithUsageErrors) {
  EXPECT_EQ(runQuietly("--help"), 0);
  EXPECT_EQ(runQuietly("--port abc"), 2);
  EXPECT_EQ(runQuietly("--port 70000"), 2);
  EXPECT_EQ(runQuietly("--no-such-flag"), 2);
  EXPECT_EQ(runQuietly("--data-dir"), 2);
  EXPECT_EQ(runQuietly("--config /nonexistent/config.json"), 2);
}

}  // namespace
}  // namespace lum
