// lumio-demo: a console host app. It starts a sandbox of the service on a
// free loopback port (or uses a running one), points the library at it with a
// settings file, and goes through a session as a user would: launch, sign up,
// sign in, load the user, fetch the study day, record and flush usage events,
// change the nickname, launch sibling apps, open a link as a native screen
// and a foreign one in the system browser, update the offline web bundle,
// check in, look a word up and show it in the word window, resolve the
// service over HTTP DNS, cache a word's pronunciation, buy coins, join and
// leave a study team and create one, open the notifications the service
// raised, post a forum thread with markdown and read it back styled, send
// feedback with a picture, switch to the dark theme and back, restart in a
// new process still signed in, sign out.
//
//   lumio-demo [--verbose] [--data-dir DIR] [--port N]
//   lumio-demo [--verbose] --sandbox-settings FILE [--data-dir DIR]
//
// --port picks the embedded sandbox's port (default: a free one);
// --sandbox-settings uses a sandbox that is already running, through the
// settings file it wrote (lumio-sandbox --write-settings FILE).
//
// Each step prints one line on standard output, and nothing else does: the
// library's and the sandbox's own log lines go to a log file named at the end
// (in the data directory when one is given, else in the temporary directory),
// or to standard error with --verbose. A failing step prints the error value
// and the log file, and the program exits with status 1 (2 for bad usage).
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "lum/account/lm_account_utility.h"
#include "lum/account/lum_keychain_utility.h"
#include "lum/analytics/lm_analytics_manager.h"
#include "lum/analytics/lm_loglum_client.h"
#include "lum/api/lm_global_client.h"
#include "lum/api/lum_api_client.h"
#include "lum/model/user/lm_user.h"
#include "lum/platform/encoding.h"
#include "lum/platform/error.h"
#include "lum/platform/json.h"
#include "lum/platform/log.h"
#include "lum/platform/main_queue.h"
#include "lum/platform/settings.h"
#include "lum/service/lum_startup.h"
#include "lum/store/lm_user_info_store.h"
#include "lum/ui/console_presenters.h"
#include "lum/ui/global.h"
#include "audio_steps.h"
#include "checkin_steps.h"
#include "feedback_steps.h"
#include "flex_steps.h"
#include "forum_steps.h"
#include "link_steps.h"
#include "notices_steps.h"
#include "purchase_steps.h"
#include "team_steps.h"
#include "theme_steps.h"
#include "word_steps.h"
#include "sandbox.h"

namespace fs = std::filesystem;

namespace {

constexpr auto kStepTimeout = std::chrono::seconds(60);
constexpr const char* kResumeFlag = "--resume-after-restart";
// Tells the restarted process where the log lines go ("-": standard error).
constexpr const char* kLogEnvironment = "LUMIO_DEMO_LOG";

std::string& logPath() {
  static std::string path;
  return path;
}

// Sends the library's log lines to `path` (appended), or to standard error
// when it is empty.
void routeLog(const std::string& path) {
  logPath() = path;
  if (path.empty()) {
    lum::Log::setSink([](std::string_view line) { std::cerr << line << "\n"; });
    return;
  }
  // The sink is called under the log's lock, one line at a time.
  auto file = std::make_shared<std::ofstream>(path, std::ios::app);
  lum::Log::setSink([file](std::string_view line) {
    *file << line << "\n";
    file->flush();
  });
}

void say(const std::string& step, const std::string& what) {
  std::cout << "[" << step << "] " << what << std::endl;
}

[[noreturn]] void fail(const std::string& step, const std::string& what) {
  std::cout << "[" << step << "] FAILED: " << what << std::endl;
  if (!logPath().empty()) std::cout << "[" << step << "] the library's log: " << logPath() << std::endl;
  std::exit(1);
}

std::string describeError(const lum::OptionalError& error) {
  return error ? lum::describe(*error) : std::string("no error value");
}

// Runs the main queue until `start` has called the completion it was given,
// or fails the step after the time-out.
void await(const std::string& step, const std::function<void(std::function<void()> done)>& start) {
  bool finished = false;
  start([&finished] { finished = true; });
  if (!lum::MainQueue::shared()->runUntil([&finished] { return finished; }, kStepTimeout)) {
    fail(step, "no answer within " + std::to_string(kStepTimeout.count()) + " s");
  }
}

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A random text from the system's random source, for the demo's password
// key and the account's password.
std::string randomText(size_t bytes) {
  std::string raw(bytes, '\0');
  std::ifstream urandom("/dev/urandom", std::ios::binary);
  urandom.read(raw.data(), static_cast<std::streamsize>(raw.size()));
  std::string text = lum::base64Encode(raw);
  for (char& c : text) {
    if (c == '+' || c == '/' || c == '=') c = 'x';
  }
  return text;
}

// The library's settings: the sandbox's hosts, CA and logging pair, plus the
// app's identity, a data directory and the remembered-password key.
lum::Json librarySettings(const lum::Json& sandboxSettings, const fs::path& dataDir) {
  lum::Json root = sandboxSettings;
  root["dataDirectory"] = (dataDir / "library").string();
  root["app"] = {{"bundleIdentifier", "com.lumio.gazetta"},
                 {"shortVersion", "2.1"},
                 {"buildVersion", "345"},
                 {"fallbackIdentifier", "1000000001"}};
  // The family, and which sibling apps this device has: the vocabulary app
  // only, so the book app goes to its store page.
  int appStoreId = 1000000011;
  for (const char* product : {"lexio", "gazetta", "libra", "phrasa", "auris", "vocara"}) {
    root["app"]["family"][product] = {{"bundleIdentifier", std::string("com.lumio.") + product},
                                      {"appStoreId", std::to_string(appStoreId++)}};
  }
  root["app"]["family"]["gazetta"]["displayName"] = "新闻";
  root["system"]["installedSchemes"] = {"com.lumio.lexio"};
  root["device"] = {{"systemVersion", "17.2"},
                    {"model", "iPhone"},
                    {"machine", "iPhone8,1"},
                    {"identifierForVendor", "6B29FC40-CA47-1067-B31D-00DD010662DA"},
                    {"timeZone", "Asia/Shanghai"}};
  root["account"] = {{"passwordKey", randomText(32)}};
  return root;
}

bool writePrivate(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::trunc);
  out << text;
  out.close();
  if (!out) return false;
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
  return true;
}

std::string userLine(const lum::LMUser& user) {
  std::ostringstream line;
  line << "user " << user.username.value_or("?") << " (id " << (user.user_id ? std::to_string(*user.user_id) : "?")
       << ", nickname " << user.nickname.value_or("none") << ")";
  return line.str();
}

// The second process: the library starts from what the first one stored.
int resumeAfterRestart(const std::string& expectedUsername) {
  const std::string step = "restart";
  lum::startLumFoundation();  // settings come from LUM_SETTINGS, inherited from the first process
  bool signedIn = false;
  await(step, [&](auto done) {
    lum::LMAccountUtility::autoLoginSuccess(
        [&signedIn, done] {
          signedIn = true;
          done();
        },
        [done] { done(); });
  });
  if (!signedIn) fail(step, "the new process is not signed in");
  std::optional<lum::LMUser> user;
  await(step, [&](auto done) {
    lum::LumAPIClient::sharedClient()->loadUserWithBlock([&user, done](lum::ModelResult<lum::LMUser> result,
                                                                      const lum::OptionalError& error) {
      if (error) fail("restart", "loading the user: " + describeError(error));
      user = result.takeModel();
      done();
    });
  });
  if (!user || user->username != expectedUsername) fail(step, "the new process sees another user");
  say(step, "new process " + std::to_string(getpid()) + " signed in again by the stored token as " + userLine(*user));
  return 0;
}

int restartInNewProcess(const std::string& username) {
  std::cout.flush();
  const pid_t child = fork();
  if (child < 0) fail("restart", "cannot start a new process");
  if (child == 0) {
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    execl(self.c_str(), self.c_str(), kResumeFlag, username.c_str(), static_cast<char*>(nullptr));
    std::perror("lumio-demo: exec");
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

int usage(const std::string& problem) {
  std::cerr << "lumio-demo: " << problem << "\n"
            << "usage: lumio-demo [--verbose] [--data-dir DIR] [--port N]\n"
            << "       lumio-demo [--verbose] --sandbox-settings FILE [--data-dir DIR]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // The steps own standard output; log lines never reach it.
  routeLog("");

  if (argc == 3 && std::string(argv[1]) == kResumeFlag) {
    const char* path = std::getenv(kLogEnvironment);
    routeLog(path && std::string(path) != "-" ? path : "");
    return resumeAfterRestart(argv[2]);
  }

  std::optional<std::string> dataDirFlag;
  std::optional<std::string> sandboxSettingsFlag;
  int port = 0;
  bool verbose = false;
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    if (flag == "--verbose") {
      verbose = true;
      continue;
    }
    if (i + 1 >= argc) return usage(flag + " needs a value");
    const std::string value = argv[++i];
    if (flag == "--data-dir") {
      dataDirFlag = value;
    } else if (flag == "--sandbox-settings") {
      sandboxSettingsFlag = value;
    } else if (flag == "--port") {
      char* end = nullptr;
      const long parsed = std::strtol(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || parsed < 0 || parsed > 65535) return usage("bad port " + value);
      port = static_cast<int>(parsed);
    } else {
      return usage("unknown option " + flag);
    }
  }

  std::error_code ec;
  const fs::path dataDir =
      dataDirFlag ? fs::path(*dataDirFlag) : fs::temp_directory_path() / ("lumio-demo-" + std::to_string(getpid()));
  fs::create_directories(dataDir, ec);
  if (ec) fail("setup", "cannot create " + dataDir.string() + ": " + ec.message());
  fs::remove_all(dataDir / "library", ec);  // every run starts as a fresh install

  // The log file outlives a temporary data directory, which is removed at the end.
  const fs::path logFile = dataDirFlag ? dataDir / "lumio-demo.log"
                                       : fs::temp_directory_path() / ("lumio-demo-" + std::to_string(getpid()) + ".log");
  if (!verbose) fs::remove(logFile, ec);
  routeLog(verbose ? "" : logFile.string());
  setenv(kLogEnvironment, verbose ? "-" : logFile.c_str(), 1);

  // 1. The sandbox.
  std::optional<lum::sandbox::Sandbox> sandbox;
  lum::Json sandboxSettings;
  if (sandboxSettingsFlag) {
    auto parsed = lum::parseJson(readFile(*sandboxSettingsFlag));
    if (!parsed || !parsed->is_object()) fail("sandbox", "cannot read " + *sandboxSettingsFlag);
    sandboxSettings = *parsed;
    say("sandbox", "using the running sandbox of " + *sandboxSettingsFlag);
  } else {
    lum::sandbox::Options options;
    options.dataDir = (dataDir / "sandbox").string();
    options.port = port;
    options.announce = [](const std::string& line) { lum::Log::line("sandbox: ", line); };
    sandbox.emplace(options);
    if (auto error = sandbox->start()) fail("sandbox", lum::describe(*error));
    sandboxSettings = sandbox->librarySettings();
    say("sandbox", "serving on 127.0.0.1:" + std::to_string(sandbox->port()) + ", CA " + sandbox->caFile());
  }
  const fs::path settingsPath = dataDir / "library-settings.json";
  if (!writePrivate(settingsPath, librarySettings(sandboxSettings, dataDir).dump(2) + "\n")) {
    fail("settings", "cannot write " + settingsPath.string());
  }
  setenv("LUM_SETTINGS", settingsPath.c_str(), 1);
  say("settings", "library settings in " + settingsPath.string());
  lum::startLumFoundation();  // the host's launch: native modules and factory defaults

  const std::shared_ptr<lum::LumAPIClient> client = lum::LumAPIClient::sharedClient();

  // 2. Launch: the app's first read, which also brings the CSRF cookie.
  await("launch", [&](auto done) {
    client->initWithBlock([done](int64_t status, const lum::OptionalError& error) {
      if (error) fail("launch", describeError(error));
      say("launch", "the service answered the app's start (status " + std::to_string(status) + ")");
      done();
    });
  });

  // 3. Sign up.
  const std::string suffix = std::to_string(getpid());
  const std::string username = "demo" + suffix;
  const std::string email = "demo" + suffix + "@example.test";
  const std::string password = randomText(12);
  std::optional<lum::LMUser> user;
  await("sign up", [&](auto done) {
    lum::LMAccountUtility::registerWithEmail(email, username, password, password,
                                             [&user, done](const std::optional<lum::LMUser>& registered,
                                                           const lum::OptionalError& error) {
                                               if (error) fail("sign up", describeError(error));
                                               user = registered;
                                               done();
                                             });
  });
  if (!user) fail("sign up", "no user in the answer");
  say("sign up", "registered " + userLine(*user));

  // 4. Sign in (remembered), as on a second device.
  await("sign in", [&](auto done) {
    lum::LMAccountUtility::loginWithUsername(username, password, "", true,
                                             [&user, done](const std::optional<lum::LMUser>& signedIn,
                                                           const lum::OptionalError& error) {
                                               if (error) fail("sign in", describeError(error));
                                               user = signedIn;
                                               done();
                                             });
  });
  if (!user) fail("sign in", "no user in the answer");
  say("sign in", "signed in as " + userLine(*user) + "; token and password kept in the key store");

  // 5. Load the user.
  await("load user", [&](auto done) {
    client->loadUserWithBlock([&user, done](lum::ModelResult<lum::LMUser> result, const lum::OptionalError& error) {
      if (error) fail("load user", describeError(error));
      user = result.takeModel();
      done();
    });
  });
  if (!user) fail("load user", "no user in the answer");
  say("load user", "loaded " + userLine(*user) + ", current account id " +
                       std::to_string(lum::LMUserInfoStore::getCurrentUserId().value_or(0)));

  // 6. The study day.
  await("session date", [&](auto done) {
    client->sessionDateWithBlock([done](lum::ModelResult<lum::LMSessionDate> result, const lum::OptionalError& error) {
      if (error) fail("session date", describeError(error));
      const auto date = result.takeModel();
      if (!date || !date->session_date) fail("session date", "no study day in the answer");
      say("session date", "study day " + *date->session_date + " (" + date->timezone.value_or("?") +
                              "), check-in token " + (date->token && !date->token->empty() ? "received" : "missing"));
      done();
    });
  });

  // 7. Usage events, sent in one signed batch.
  if (!lum::LMAnalyticsManager::setupLoglumFromSettings()) fail("usage events", "no logging key in the settings");
  const auto loglum = lum::LMLoglumClient::sharedClient();
  const int64_t before = sandbox ? sandbox->eventCount() : 0;
  const int kEvents = 3;
  for (int i = 0; i < kEvents; ++i) {
    lum::LMAnalyticsManager::trackAppTraceWithScreen("DemoViewController", "demo_step", std::to_string(i + 1),
                                                     i + 1 == kEvents);
  }
  const bool flushed = lum::MainQueue::shared()->runUntil(
      [&] {
        loglum->waitUntilIdle();
        return loglum->actions().empty() && loglum->uploadsInFlight() == 0;
      },
      kStepTimeout);
  if (!flushed) fail("usage events", "the events were not sent");
  if (sandbox && sandbox->eventCount() - before != kEvents) {
    fail("usage events", "the logging service stored " + std::to_string(sandbox->eventCount() - before) + " of " +
                             std::to_string(kEvents) + " events");
  }
  // An embedded sandbox lets us count what the logging host stored; a
  // running one only shows that the queue drained.
  say("usage events", std::to_string(kEvents) + " events recorded, signed and " +
                          (sandbox ? "stored by the logging service" : "sent to the logging service"));

  // 8. Change the nickname.
  const std::string nickname = "Demo Learner " + suffix;
  await("nickname", [&](auto done) {
    client->modifyNickname(nickname, [&user, done](lum::ModelResult<lum::LMUser> result,
                                                  const lum::OptionalError& error) {
      if (error) fail("nickname", describeError(error));
      if (auto changed = result.takeModel()) user = changed;
      done();
    });
  });
  if (!user || user->nickname != nickname) fail("nickname", "the service kept the old nickname");
  say("nickname", "nickname is now \"" + nickname + "\"");

  // 8b. Sibling apps, through the console presenters: one installed, one not.
  lum::installConsolePresentation([](std::string_view line) { say("sibling apps", std::string(line)); });
  say("sibling apps", "this is " + lum::LMGlobalClient::appName() + " (" +
                          lum::LMGlobalClient::constantsToExport()["appVersion"].get<std::string>() + ")");
  if (!lum::LMGlobalClient::launchLumioLexio()) fail("sibling apps", "the vocabulary app did not open");
  if (!lum::LMGlobalClient::launchLumioLibra()) fail("sibling apps", "the book app's store page did not open");
  if (!lum::LMGlobalClient::openURL("http://" + sandboxSettings["service"]["webHost"].get<std::string>() +
                                    "/lexio/wordbook")) {
    fail("sibling apps", "the word-book link did not open in the vocabulary app");
  }
  lum::Global::sharedGlobal()->showHUB("已打开", true);

  // 8c. Links: one opens a native screen, a foreign one the system browser.
  demo::openLinks(user->user_id.value_or(0), say, fail);

  // 8d. The offline web bundle: installed from the service, then up to date.
  demo::updateWebBundle(say, fail);
  // 8e. The daily check-in, through the library's flow.
  demo::checkIn(say, fail);
  // 8f. A word: its look-up, the word window and HTTP DNS.
  demo::lookUpWord(say, fail);
  // 8g. A word's pronunciation is cached from the mirrors.
  demo::cacheWordAudio(sandboxSettings["service"]["apiHost"].get<std::string>(), say, fail);
  // 8h. Coins: bought in the simulated store, verified by the service.
  demo::buyCoins(say, fail);
  // 8i. Teams: one joined and left, one created.
  demo::visitTeams(say, fail);
  // 8j. Notifications: listed, opened and marked read.
  demo::showNotices(say, fail);
  // 8k. The forum: a thread posted with markdown, read back as styled text.
  demo::postForumThread(say, fail);
  // 8l. Feedback with a camera picture, its thread, and a help search.
  demo::sendFeedback(say, fail);
  // 8m. Themes: the dark theme, remembered for the user, then the light one again.
  demo::switchTheme(say, fail);

  // 9. Restart: a new process starts the library from what this one stored.
  if (int status = restartInNewProcess(username); status != 0) fail("restart", "the new process failed");

  // 10. Sign out.
  await("sign out", [&](auto done) {
    lum::LMAccountUtility::logoutWithBlock([done](bool failed, const lum::OptionalError& error) {
      if (failed || error) fail("sign out", describeError(error));
      done();
    });
  });
  if (lum::LMUserInfoStore::isCurrentUserExist()) fail("sign out", "still signed in");
  if (!lum::LumKeychainUtility::isTokenKeychainEmpty()) fail("sign out", "the key store still holds the token");
  say("sign out", "signed out; the key store holds no token");

  if (sandbox) sandbox->stop();
  if (!dataDirFlag) fs::remove_all(dataDir, ec);
  say("done", "the whole session ran against the sandbox");
  if (!verbose) say("log", "the library's log lines are in " + logFile.string());
  return 0;
}
