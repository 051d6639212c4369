// lumctl: a command-line tool over the library for people who integrate it.
//
//   lumctl --settings FILE request METHOD PATH [--json] [--param KEY=VALUE ...]
//   lumctl --settings FILE identity
//   lumctl --settings FILE route URL
//   lumctl --settings FILE open URL
//   lumctl --settings FILE family [launch NAME | link URL] [--installed SCHEME,...]
//   lumctl --settings FILE flex status | update | apply ARCHIVE [--full | --incremental] [--version VERSION]
//   lumctl --settings FILE checkin [--note TEXT] [--captcha KEY=CODE]
//   lumctl --settings FILE word WORD
//   lumctl --settings FILE resolve DOMAIN
//   lumctl --settings FILE audio WORD [--url URL ...] [--name NAME]
//   lumctl --settings FILE coins [--user NAME --password PW]
//   lumctl --settings FILE buy PRODUCT [--user NAME --password PW]
//   lumctl --settings FILE team list|search|show|me|join|quit|create ... [--user NAME --password PW]
//   lumctl --settings FILE notices [list | read ID | subscribe ID on|off] [--user NAME --password PW]
//   lumctl --settings FILE plan TYPE | join TYPE PLAN_ID | quit TYPE [--user NAME --password PW]
//   lumctl --settings FILE forum [--user NAME --password PW]
//   lumctl --settings FILE thread ID [--reverse] [--user NAME --password PW]
//   lumctl --settings FILE post FORUM TITLE BODY [--user NAME --password PW]
//   lumctl --settings FILE feedback TEXT [--picture FILE]... [--user NAME --password PW]
//   lumctl --settings FILE help SEARCH
//   lumctl --settings FILE theme [light|dark]
//   lumctl --settings FILE fonts [NAME...]
//   lumctl --help
//
// `request` sends one request through the request runner and prints one JSON
// object: {"data": <payload or null>, "error": null or {"domain", "code",
// "description"}}. Exit status: 0 success, 1 an error value, 2 bad usage or
// settings that cannot serve the command (no settings file, or no API host
// for a request).
//
// `family` prints the running app's identity in the family (the constants
// React Native pages get) as one JSON object; `family launch NAME` launches
// a sibling app by its product key and `family link URL` opens a link in the
// sibling app it belongs to, printing what the system was asked to open
// ("ui: open com.lumio.lexio://"), one line each; exit status 1 when nothing
// could be opened. Which apps are installed comes from the settings
// ("system.installedSchemes") or --installed.
// `route` and `open` are described in route_commands.h, `flex` in
// flex_commands.h, `checkin` in checkin_commands.h, `word` and `resolve` in
// word_commands.h, `audio` in audio_commands.h, `coins` and `buy` in
// purchase_commands.h, `team` in team_commands.h, `notices` and `plan` in
// notices_commands.h, `forum`, `thread` and `post` in forum_commands.h,
// `feedback` and `help` in feedback_commands.h, `theme` and `fonts` in
// theme_commands.h. What the commands share (reading options, waiting for
// answers, signing in, printing JSON) is in command_support.h.
#include <cstdio>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "lum/api/lm_global_client.h"
#include "lum/api/lum_api_config.h"
#include "lum/api/lum_networking.h"
#include "lum/platform/log.h"
#include "lum/platform/main_queue.h"
#include "lum/platform/settings.h"
#include "lum/service/lum_startup.h"
#include "lum/ui/console_presenters.h"
#include "lum/ui/presentation.h"
#include "audio_commands.h"
#include "checkin_commands.h"
#include "command_support.h"
#include "feedback_commands.h"
#include "flex_commands.h"
#include "notices_commands.h"
#include "forum_commands.h"
#include "purchase_commands.h"
#include "route_commands.h"
#include "team_commands.h"
#include "theme_commands.h"
#include "word_commands.h"

namespace {

// Each line is also listed in the README's list of commands.
constexpr const char* kUsage =
    "usage: lumctl [--settings FILE] request METHOD PATH [--json] [--param KEY=VALUE ...]\n"
    "       lumctl [--settings FILE] identity\n"
    "       lumctl [--settings FILE] route URL\n"
    "       lumctl [--settings FILE] open URL\n"
    "       lumctl [--settings FILE] family [launch NAME | link URL] [--installed SCHEME,...]\n"
    "       lumctl [--settings FILE] flex status | update | apply ARCHIVE [--full | --incremental] [--version VERSION]\n"
    "       lumctl [--settings FILE] checkin [--note TEXT] [--captcha KEY=CODE]\n"
    "       lumctl [--settings FILE] word WORD\n"
    "       lumctl [--settings FILE] resolve DOMAIN\n"
    "       lumctl [--settings FILE] audio WORD [--url URL ...] [--name NAME]\n"
    "       lumctl [--settings FILE] coins [--user NAME --password PW]\n"
    "       lumctl [--settings FILE] buy PRODUCT [--user NAME --password PW]\n"
    "       lumctl [--settings FILE] team list|search|show|me|join|quit|create ... (lumctl team for more)\n"
    "       lumctl [--settings FILE] notices [list | read ID | subscribe ID on|off] [--user NAME --password PW]\n"
    "       lumctl [--settings FILE] plan TYPE | join TYPE PLAN_ID | quit TYPE [--user NAME --password PW]\n"
    "       lumctl [--settings FILE] forum [--user NAME --password PW]\n"
    "       lumctl [--settings FILE] thread ID [--reverse] [--user NAME --password PW]\n"
    "       lumctl [--settings FILE] post FORUM TITLE BODY [--user NAME --password PW]\n"
    "       lumctl [--settings FILE] feedback TEXT [--picture FILE]... [--user NAME --password PW]\n"
    "       lumctl [--settings FILE] help SEARCH\n"
    "       lumctl [--settings FILE] theme [light|dark]\n"
    "       lumctl [--settings FILE] fonts [NAME...]\n"
    "       lumctl --help\n"
    "The settings file may also be named by the LUM_SETTINGS environment variable.\n";

int usage(const std::string& problem) { return lumctl::usage(problem, kUsage); }

int settingsError(const std::string& problem) {
  std::cerr << "lumctl: " << problem << "\n";
  return 2;
}

// Raw bytes are shown as text (invalid UTF-8 replaced), JSON as it is.
lum::Json printable(const lum::Json& value) {
  if (!value.is_binary()) return value;
  const auto& bytes = value.get_binary();
  return std::string(bytes.begin(), bytes.end());
}

int identity() {
  const lum::LumAPIConfig config = lum::LumAPIConfig::defaultConfig();
  lum::Json headers = lum::Json::object();
  for (const auto& [name, value] : config.defaultHeaders()) headers[name] = value;
  lumctl::printJson(lum::Json{{"identity", config.userAgent}, {"headers", headers}}, 2);
  return 0;
}

int request(const std::vector<std::string>& args) {
  if (args.size() < 2) return usage("request needs METHOD and PATH");
  if (lum::LumAPIConfig::defaultConfig().apiHost.empty()) {
    return settingsError("settings error: no API host (\"service.apiHost\") in " +
                         lum::Settings::shared()->sourcePath() + "; see docs/settings.example.json");
  }
  std::string method = args[0];
  for (char& c : method) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (method != "GET" && method != "POST" && method != "PUT" && method != "DELETE" && method != "HEAD")
    return usage("unknown method " + args[0]);
  const std::string path = args[1];
  const lumctl::Options o = lumctl::parseOptions(std::vector<std::string>(args.begin() + 2, args.end()),
                                                 {.repeatable = {"--param"}, .flags = {"--json"}, .signIn = false});
  if (o.problem) return usage("unexpected argument " + o.problem->option);
  if (!o.rest.empty()) return usage("unexpected argument " + o.rest[0]);
  const int encoding = o.has("--json") ? lum::LumParameterEncodingTypeJSON : lum::LumParameterEncodingTypeForm;
  lum::Json params = lum::Json::object();
  for (const std::string& pair : o.all("--param")) {
    const auto eq = pair.find('=');
    if (eq == std::string::npos || eq == 0) return usage("--param needs KEY=VALUE, got " + pair);
    params[pair.substr(0, eq)] = pair.substr(eq + 1);
  }

  const auto out = lumctl::await<lum::Json>(std::chrono::minutes(5), [&](auto done) {
    lum::LumNetworking::shared()->dataWithHTTPMethod(
        method, path, encoding, params.empty() ? lum::Json() : params,
        [done](const std::optional<lum::Json>& data, const lum::OptionalError& error) {
          done(lum::Json{{"data", data ? printable(*data) : lum::Json()}, {"error", lumctl::errorJson(error)}});
        });
  });
  if (!out) {
    lumctl::printJson({{"data", nullptr}, {"error", {{"domain", "lumctl"}, {"code", -1001}, {"description", "no answer"}}}});
    return 1;
  }
  lumctl::printJson(*out);
  return (*out)["error"].is_null() ? 0 : 1;
}

int family(std::vector<std::string> args) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] != "--installed") continue;
    if (i + 1 >= args.size()) return usage("--installed needs SCHEME,...");
    std::set<std::string> schemes;
    std::string list = args[i + 1];
    for (size_t start = 0; start <= list.size();) {
      size_t end = list.find(',', start);
      if (end == std::string::npos) end = list.size();
      if (end > start) schemes.insert(list.substr(start, end - start));
      start = end + 1;
    }
    lum::Presentation::shared().opener()->setInstalledSchemes(schemes);
    args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
    break;
  }
  if (args.empty()) {
    lum::Json out = lum::LMGlobalClient::constantsToExport();
    out["appName"] = lum::LMGlobalClient::appName();
    const auto commentAppName = lum::LMGlobalClient::getAppNameForComment();
    out["commentAppName"] = commentAppName ? lum::Json(*commentAppName) : lum::Json();
    lum::Json installed = lum::Json::object();
    installed["lexio"] = lum::LMGlobalClient::canLauchLumioLexio();
    installed["gazetta"] = lum::LMGlobalClient::canLauchLumioGazetta();
    installed["libra"] = lum::LMGlobalClient::canLauchLumioLibra();
    installed["phrasa"] = lum::LMGlobalClient::canLauchLumioPhrasa();
    installed["auris"] = lum::LMGlobalClient::canLauchLumioAuris();
    installed["vocara"] = lum::LMGlobalClient::canLauchLumioVocara();
    out["canLaunch"] = installed;
    lumctl::printJson(out);
    return 0;
  }
  if (args.size() != 2) return usage("family takes launch NAME or link URL");
  if (args[0] == "launch") {
    static const std::pair<const char*, bool (*)()> kLaunchers[] = {
        {"lexio", &lum::LMGlobalClient::launchLumioLexio},   {"gazetta", &lum::LMGlobalClient::launchLumioGazetta},
        {"libra", &lum::LMGlobalClient::launchLumioLibra},   {"phrasa", &lum::LMGlobalClient::launchLumioPhrasa},
        {"auris", &lum::LMGlobalClient::launchLumioAuris},   {"vocara", &lum::LMGlobalClient::launchLumioVocara},
        {"lectra", &lum::LMGlobalClient::launchLibraOrGazetta},
    };
    for (const auto& [name, launch] : kLaunchers) {
      if (args[1] == name) return launch() ? 0 : 1;
    }
    return usage("unknown app " + args[1] + " (lexio, gazetta, libra, phrasa, auris, vocara, lectra)");
  }
  if (args[0] == "link") {
    if (!lum::LMGlobalClient::canOpenURL(args[1])) {
      std::cout << "ui: no app of the family opens " << args[1] << "\n";
      return 1;
    }
    return lum::LMGlobalClient::openURL(args[1]) ? 0 : 1;
  }
  return usage("unknown family command " + args[0]);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string settingsPath;
  if (args.size() >= 2 && args[0] == "--settings") {
    settingsPath = args[1];
    args.erase(args.begin(), args.begin() + 2);
  } else if (const char* env = std::getenv("LUM_SETTINGS")) {
    settingsPath = env;
  }
  if (args.empty()) return usage("no command");
  if (args[0] == "--help" || args[0] == "-h") {
    std::cout << kUsage;
    return 0;
  }
  if (settingsPath.empty()) {
    return settingsError(
        "no settings file: name one with --settings FILE or the LUM_SETTINGS environment variable "
        "(docs/settings.example.json lists every key)");
  }
  {
    lum::Error error;
    auto settings = lum::Settings::load(settingsPath, &error);
    if (!settings) {
      std::cerr << "lumctl: " << error.localizedDescription() << "\n";
      return 2;
    }
    lum::Settings::install(std::make_shared<const lum::Settings>(std::move(*settings)));
  }
  lum::startLumFoundation();
  // Library log lines go to standard error so standard output stays one JSON object.
  lum::Log::setSink([](std::string_view line) { std::cerr << "lum: " << line << "\n"; });
  const std::string command = args[0];
  args.erase(args.begin());
  if (command == "identity") return args.empty() ? identity() : usage("identity takes no arguments");
  if (command == "request") return request(args);
  if (command == "route") return args.size() == 1 ? lumctl::route(args) : usage("route needs one URL");
  if (command == "open") return args.size() == 1 ? lumctl::open(args) : usage("open needs one URL");
  if (command == "flex") return lumctl::flex(args);
  if (command == "checkin") return lumctl::checkin(args);
  if (command == "word") return args.size() == 1 ? lumctl::word(args) : usage("word needs one word");
  if (command == "resolve") return args.size() == 1 ? lumctl::resolve(args) : usage("resolve needs one domain");
  if (command == "audio") return lumctl::audio(args);
  if (command == "coins") return lumctl::coins(args);
  if (command == "buy") return lumctl::buy(args);
  if (command == "team") return lumctl::team(args);
  if (command == "notices") return lumctl::notices(args);
  if (command == "plan") return lumctl::plan(args);
  if (command == "forum") return lumctl::forum(args);
  if (command == "thread") return lumctl::thread(args);
  if (command == "post") return lumctl::post(args);
  if (command == "feedback") return lumctl::feedback(args);
  if (command == "help") return lumctl::help(args);
  if (command == "theme") return lumctl::theme(args);
  if (command == "fonts") return lumctl::fonts(args);
  if (command == "family") {
    lum::installConsolePresentation();
    return family(args);
  }
  return usage("unknown command " + command);
}
