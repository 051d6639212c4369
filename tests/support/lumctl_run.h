// Runs the built lumctl as a user does, through the shell, and collects what
// it printed and its exit status. Header-only: LUMCTL_PATH is defined for the
// test binary only.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "lum/platform/json.h"
#include "support/settings_fixture.h"
#include "support/temp_dir.h"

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

// Writes a settings file for lumctl into `dir`: the test defaults over `dir`,
// with `overrides` (a service double's or the sandbox's settings) merged in.
// Returns its path, for `--settings`.
inline std::string writeLumctlSettings(const TempDir& dir, const Json& overrides) {
  Json root = baseSettings(dir.path().string());
  root.merge_patch(overrides);
  const std::string path = dir.file("settings.json");
  std::ofstream(path) << toJsonText(root);
  return path;
}

}  // namespace lum::test
