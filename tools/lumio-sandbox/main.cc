// lumio-sandbox: serves the REST service, the web host's cookies and the
// event-logging upload on loopback over HTTPS, for host apps and tests.
// See docs/sandbox.md for the flags.
#include <signal.h>

#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "sandbox.h"

namespace {

void usage(std::ostream& out) {
  out << "usage: lumio-sandbox [serve] [options]\n"
         "       lumio-sandbox reset [--data-dir DIR]\n"
         "options:\n"
         "  --data-dir DIR         database, keys and certificates (default lumio-sandbox-data)\n"
         "  --port N               port to listen on; 0 picks a free one (default 8443)\n"
         "  --bind ADDR            address to listen on (default 127.0.0.1)\n"
         "  --api-host NAME        REST host name (default api.lumio.test)\n"
         "  --web-host NAME        web host name (default www.lumio.test)\n"
         "  --log-host NAME        event-logging host name (default log.lumio.test)\n"
         "  --cookie-domain DOMAIN service cookie domain (default .lumio.test)\n"
         "  --config FILE          JSON config read before the flags (see docs/sandbox.md)\n"
         "  --write-settings FILE  write settings for the library once listening\n"
         "  --reset                wipe the database before serving\n"
         "  --password-hash min    fast password hashing (tests only)\n";
}

}  // namespace

int main(int argc, char** argv) {
  lum::sandbox::Options options;
  std::string settingsPath;
  bool reset = false;
  bool resetOnly = false;
  // `first` skips an optional leading "reset" or "serve" word; anything else is read as a flag.
  int first = 1;
  if (argc > 1 && std::strcmp(argv[1], "reset") == 0) {
    resetOnly = true;
    first = 2;
  } else if (argc > 1 && std::strcmp(argv[1], "serve") == 0) {
    first = 2;
  }
  // The config file first, so flags override it wherever they stand.
  for (int i = first; i + 1 < argc; ++i) {
    // This first pass applies only --config files, each over the last when several are given. The
    // `i + 1 < argc` bound leaves a trailing --config without a value to the second pass, which
    // reports it.
    if (std::strcmp(argv[i], "--config") == 0) {
      std::ifstream in(argv[i + 1]);
      std::stringstream text;
      text << in.rdbuf();
      auto config = lum::parseJson(text.str());
      // The stream is checked after reading, so a missing file and an unparsable one both exit
      // with status 2.
      if (!in || !config) {
        std::cerr << "lumio-sandbox: cannot read the config " << argv[i + 1] << "\n";
        return 2;
      }
      if (auto error = options.apply(*config)) {
        std::cerr << "lumio-sandbox: " << lum::describe(*error) << "\n";
        return 2;
      }
    }
  }
  // Second pass: flags in order, later ones overriding earlier ones and the config; --config
  // values are skipped here.
  for (int i = first; i < argc; ++i) {
    const std::string flag = argv[i];
    // Consumes the next argument by advancing i; a flag in last place exits with status 2 from
    // inside the lambda.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::cerr << "lumio-sandbox: " << flag << " needs a value\n";
        std::exit(2);
      }
      return argv[++i];
    };
    if (flag == "--data-dir") options.dataDir = value();
    else if (flag == "--port") {
      const std::string v = value();
      char* end = nullptr;
      // strtol with `end` rejects trailing text such as "80x", and the empty check rejects ""; 0
      // is accepted and means any free port.
      const long port = std::strtol(v.c_str(), &end, 10);
      if (v.empty() || *end != '\0' || port < 0 || port > 65535) {
        std::cerr << "lumio-sandbox: bad port " << v << "\n";
        return 2;
      }
      options.port = static_cast<int>(port);
    } else if (flag == "--bind") options.bindAddress = value();
    else if (flag == "--api-host") options.apiHost = value();
    else if (flag == "--web-host") options.webHost = value();
    else if (flag == "--log-host") options.logHost = value();
    else if (flag == "--cookie-domain") options.cookieDomain = value();
    else if (flag == "--config") value();
    else if (flag == "--write-settings") settingsPath = value();
    else if (flag == "--reset") reset = true;
    else if (flag == "--password-hash") options.passwordStrength = value();
    else if (flag == "-h" || flag == "--help") {
      usage(std::cout);
      return 0;
    } else {
      std::cerr << "lumio-sandbox: unknown option " << flag << "\n";
      usage(std::cerr);
      return 2;
    }
  }

  // --reset wipes and then serves; the reset subcommand stops after the wipe.
  if (reset || resetOnly) {
    if (auto error = lum::sandbox::Sandbox::reset(options.dataDir)) {
      std::cerr << "lumio-sandbox: " << lum::describe(*error) << "\n";
      return 1;
    }
    std::cout << "lumio-sandbox: database in " << options.dataDir << " wiped" << std::endl;
    if (resetOnly) return 0;
  }

  // Wait for a stop signal on this thread; the server's threads never see one.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // Blocked before the Sandbox starts its threads, which inherit this mask, so SIGINT and SIGTERM
  // stay pending for sigwait below instead of ending the process or landing on a server thread.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // Ignored so a client closing its socket mid-write yields a write error rather than ending the
  // process.
  signal(SIGPIPE, SIG_IGN);

  lum::sandbox::Sandbox sandbox(options);
  if (auto error = sandbox.start()) {
    std::cerr << "lumio-sandbox: " << lum::describe(*error) << "\n";
    return 1;
  }
  // Written only after start succeeds, so the file describes a server already listening.
  if (!settingsPath.empty()) {
    if (auto error = sandbox.writeLibrarySettings(settingsPath)) {
      std::cerr << "lumio-sandbox: " << lum::describe(*error) << "\n";
      return 1;
    }
    std::cout << "library settings: " << settingsPath << std::endl;
  }
  int received = 0;
  // Blocks until one of the two stop signals arrives; the server is then stopped and the exit
  // status is 0.
  sigwait(&stopSignals, &received);
  sandbox.stop();
  return 0;
}
