// Runs the built lumctl as a user does, through the shell, and collects what
// it printed and its exit status. Header-only: LUMCTL_PATH is defined for the
// test binary only.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace lum::test {

struct ToolRun {
  int status = -1;
  std::string out;
};

// Runs lumctl without LUM_SETTINGS in its environment; `withStderr` also
// captures its standard error.
inline ToolRun runLumctl(const std::string& args, bool withStderr = false) {
  ToolRun r;
  const std::string command =
      "env -u LUM_SETTINGS " + std::string(LUMCTL_PATH) + " " + args + (withStderr ? " 2>&1" : " 2>/dev/null");
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return r;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) r.out.append(buf, n);
  const int raw = ::pclose(pipe);
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return r;
}

}  // namespace lum::test
