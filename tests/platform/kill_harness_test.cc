// Kill at any point: a child process writes items into one durable store and
// acknowledges each once its write has returned; the harness kills it with
// SIGKILL after a random number of acknowledgements and a random moment (so
// the kill lands anywhere inside the next write, or compaction), restarts
// it, and after every kill reads the store back as a restarted app would.
// Everything acknowledged must be there with its value, nothing may appear
// twice, no file may read as corrupt, and no temporary file of a cut write
// may outlive the restart's first use of the store.
//
// The offline bundle keeps one value, the installed version: it must be the
// last one acknowledged (or the one after it) and whole.
//
// The suite runs a few kills per store; LUM_KILLS=100 runs the long version.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

extern char** environ;

namespace lum::test {
namespace {

struct Child {
  pid_t pid = -1;
  int out = -1;  // read end of the child's standard output
};

Child spawnChild(const std::vector<std::string>& args) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(LUM_KILL_CHILD_PATH));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  Child child;
  if (posix_spawn(&child.pid, LUM_KILL_CHILD_PATH, &actions, nullptr, argv.data(), environ) != 0) child.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  child.out = fds[0];
  return child;
}

// Reads whole lines from `fd` until `enough(lines)` or the end of the stream.
// A line cut by the end of a read is kept in `*carry` (when given) for the
// next call.
std::vector<std::string> readLines(int fd, const std::function<bool(const std::vector<std::string>&)>& enough,
                                   std::string* carry = nullptr) {
  std::vector<std::string> lines;
  std::string own;
  std::string& partial = carry ? *carry : own;
  char buffer[4096];
  while (!enough(lines)) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      if (buffer[i] == '\n') {
        lines.push_back(partial);
        partial.clear();
      } else {
        partial += buffer[i];
      }
    }
  }
  return lines;
}

struct ReadBack {
  std::map<long, int> items;  // item -> times seen
  std::vector<std::string> problems;
};

ReadBack readStore(const std::string& store, const std::string& dir) {
  Child child = spawnChild({"read", store, dir});
  ReadBack result;
  if (child.pid < 0) {
    result.problems.push_back("could not start the child");
    return result;
  }
  for (const std::string& line : readLines(child.out, [](const auto&) { return false; })) {
    if (line.rfind("item ", 0) == 0) {
      ++result.items[std::atol(line.c_str() + 5)];
    } else if (line.find("no such file") == std::string::npos && line.rfind("note: ", 0) != 0) {
      // "bad N" (a value not as written) or a logged complaint about a file.
      result.problems.push_back(line);
    }
  }
  ::close(child.out);
  int status = 0;
  ::waitpid(child.pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) result.problems.push_back("read-back exited badly");
  return result;
}

int killCount() {
  const char* text = std::getenv("LUM_KILLS");
  const int n = text ? std::atoi(text) : 0;
  return n > 0 ? n : 6;
}

// Stores that keep one value (the installed bundle) rather than every item.
bool latestOnly(const std::string& store) { return store == "flex"; }

class KillHarnessTest : public ::testing::TestWithParam<const char*> {};

TEST_P(KillHarnessTest, AcknowledgedItemsSurviveSigkillAtAnyPoint) {
  const std::string store = GetParam();
  TempDir dir;
  std::mt19937 random(std::random_device{}());
  std::set<long> acknowledged;
  long next = 0;
  const int kills = killCount();
  for (int k = 0; k < kills; ++k) {
    const size_t wanted = std::uniform_int_distribution<size_t>(1, 25)(random);
    Child child = spawnChild({"write", store, dir.path().string(), std::to_string(next)});
    ASSERT_GT(child.pid, 0);
    std::string carry;
    auto acks = readLines(
        child.out, [&](const auto& lines) { return lines.size() >= wanted; }, &carry);
    // A random moment later, so the kill lands anywhere in the next write
    // (its temporary file, its sync), not only where it starts.
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 2000)(random)));
    ::kill(child.pid, SIGKILL);
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    // What the child acknowledged meanwhile is acknowledged too (each line
    // is one write, so none is cut by the kill).
    for (std::string& line : readLines(child.out, [](const auto&) { return false; }, &carry))
      acks.push_back(std::move(line));
    ::close(child.out);
    ASSERT_TRUE(WIFSIGNALED(status)) << store << ": the child ended on its own after " << acks.size() << " items";
    for (const std::string& a : acks) acknowledged.insert(std::atol(a.c_str()));

    const ReadBack back = readStore(store, dir.path().string());
    EXPECT_TRUE(back.problems.empty()) << store << " after kill " << k << ": " << back.problems.front();
    if (latestOnly(store)) {
      // One value at a time: the last acknowledged one, or the one after it
      // when the kill came between its install and its acknowledgement.
      if (acknowledged.empty()) continue;
      const long last = *acknowledged.rbegin();
      ASSERT_EQ(back.items.size(), 1u) << store << ": no whole value after kill " << k;
      const long live = back.items.begin()->first;
      ASSERT_TRUE(live == last || live == last + 1) << store << ": " << live << " is live, " << last
                                                    << " was acknowledged last (kill " << k << ")";
      next = live + 1;
      continue;
    }
    for (long i : acknowledged) {
      ASSERT_EQ(back.items.count(i), 1u) << store << ": acknowledged item " << i << " lost after kill " << k;
    }
    for (const auto& [i, seen] : back.items) {
      EXPECT_EQ(seen, 1) << store << ": item " << i << " appears " << seen << " times";
    }
    // An item written but killed before its acknowledgement may or may not
    // be there; the next run starts after everything present.
    next = back.items.empty() ? next : back.items.rbegin()->first + 1;
    next = std::max(next, acknowledged.empty() ? 0 : *acknowledged.rbegin() + 1);
  }
  RecordProperty("kills", kills);
  RecordProperty("acknowledged", static_cast<int>(acknowledged.size()));
}

INSTANTIATE_TEST_SUITE_P(Stores, KillHarnessTest, ::testing::Values("defaults", "keychain", "cookies", "cookie-responses",
                                                            "journal", "audio", "payments", "flex"),
                         [](const auto& param) {
                           std::string name = param.param;
                           std::erase(name, '-');
                           return name;
                         });

}  // namespace
}  // namespace lum::test
