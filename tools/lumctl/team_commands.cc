#include "team_commands.h"

#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>

#include "lum/account/lm_account_utility.h"
#include "lum/api/lum_api_client.h"
#include "lum/platform/json.h"
#include "lum/platform/main_queue.h"

namespace lumctl {
namespace {

constexpr auto kTimeout = std::chrono::seconds(60);
constexpr const char* kTeamUsage =
    "usage: lumctl team list [--new | --rank | --liveness] [--page N]\n"
    "       lumctl team search WORDS [--page N]\n"
    "       lumctl team show ID | me | quit ID | join ID [CODE]\n"
    "       lumctl team create NAME [--type 0|1|2] [--code CODE] [--motto TEXT] [--desc TEXT] [--tags A,B]"
    " [--emblem FILE]\n"
    "       (each with [--user NAME --password PW])\n";

int usage(const std::string& problem) {
  std::cerr << "lumctl: " << problem << "\n" << kTeamUsage;
  return 2;
}

struct Options {
  std::map<std::string, std::string> values;  // --key VALUE
  std::set<std::string> flags;                // --new, --rank, --liveness
  std::vector<std::string> rest;
};

std::optional<Options> parse(const std::vector<std::string>& args, std::string& problem) {
  static const std::set<std::string> kValued = {"--user", "--password", "--page", "--type", "--code",
                                                "--motto", "--desc",    "--tags", "--emblem"};
  static const std::set<std::string> kFlags = {"--new", "--rank", "--liveness"};
  Options o;
  for (size_t i = 0; i < args.size(); ++i) {
    if (kValued.count(args[i])) {
      if (i + 1 >= args.size()) {
        problem = args[i] + " needs a value";
        return std::nullopt;
      }
      o.values[args[i]] = args[i + 1];
      ++i;
    } else if (kFlags.count(args[i])) {
      o.flags.insert(args[i]);
    } else if (args[i].rfind("--", 0) == 0) {
      problem = "unknown option " + args[i];
      return std::nullopt;
    } else {
      o.rest.push_back(args[i]);
    }
  }
  if (o.values.count("--user") != o.values.count("--password")) {
    problem = "--user and --password go together";
    return std::nullopt;
  }
  return o;
}

std::optional<int64_t> number(const std::string& text) {
  if (text.empty() || text.size() > 18) return std::nullopt;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// Runs `request` and the main queue until it answers; the printed object.
lum::Json await(const std::function<void(std::function<void(lum::Json)>)>& request) {
  auto box = std::make_shared<std::optional<lum::Json>>();
  request([box](lum::Json value) { *box = std::move(value); });
  lum::MainQueue::shared()->runUntil([box] { return box->has_value(); }, kTimeout);
  return box->value_or(lum::Json{{"error", {{"description", "no answer"}}}});
}

lum::Json errorJson(const lum::Error& e) {
  return lum::Json{{"domain", e.domain}, {"code", e.code}, {"description", e.localizedDescription()}};
}

bool signIn(const Options& o) {
  auto user = o.values.find("--user");
  if (user == o.values.end()) return true;
  lum::Json outcome = await([&](auto done) {
    lum::LMAccountUtility::loginWithUsername(user->second, o.values.at("--password"), std::nullopt, false,
                                             [done](const std::optional<lum::LMUser>& u, const lum::OptionalError& e) {
                                               done(u ? lum::Json::object() : lum::Json{{"error", e ? errorJson(*e) : lum::Json("no user")}});
                                             });
  });
  if (outcome.contains("error")) {
    std::cerr << "lumctl: sign-in failed: " << outcome["error"].dump() << "\n";
    return false;
  }
  return true;
}

template <class T>
lum::LumModelBlock<T> modelOut(std::function<void(lum::Json)> done) {
  return [done](lum::ModelResult<T> r, const lum::OptionalError& e) {
    if (e) return done(lum::Json{{"error", errorJson(*e)}});
    if (const T* one = r.model()) return done(one->json());
    lum::Json list = lum::Json::array();
    if (const auto* many = r.array())
      for (const T& m : *many) list.push_back(m.json());
    done(list);
  };
}

template <class T>
lum::LumPagedBlock<T> pageOut(std::function<void(lum::Json)> done) {
  return [done](std::optional<lum::LMObjectsModel<T>> page, const lum::OptionalError& e) {
    if (e) return done(lum::Json{{"error", errorJson(*e)}});
    lum::Json list = lum::Json::array();
    if (page)
      for (const T& m : page->objects) list.push_back(m.json());
    done(lum::Json{{"total", page && page->total ? lum::Json(*page->total) : lum::Json()},
                   {"page", page && page->page ? lum::Json(*page->page) : lum::Json()},
                   {"objects", list}});
  };
}

lum::LumResultBlock resultOut(std::function<void(lum::Json)> done) {
  return [done](bool, const lum::OptionalError& e) {
    done(e ? lum::Json{{"error", errorJson(*e)}} : lum::Json{{"ok", true}});
  };
}

int print(const lum::Json& out) {
  std::cout << out.dump(2) << "\n";
  return out.is_object() && out.contains("error") ? 1 : 0;
}

}  // namespace

int team(const std::vector<std::string>& args) {
  if (args.empty()) return usage("team needs a command");
  std::string problem;
  auto parsed = parse(std::vector<std::string>(args.begin() + 1, args.end()), problem);
  if (!parsed) return usage(problem);
  const Options& o = *parsed;
  const std::string& command = args[0];
  int64_t page = 1;
  if (auto p = o.values.find("--page"); p != o.values.end()) {
    auto n = number(p->second);
    if (!n || *n < 1) return usage("--page needs a positive number");
    page = *n;
  }
  auto client = lum::LumAPIClient::sharedClient();

  if (command == "list") {
    if (!o.rest.empty() || o.flags.size() > 1) return usage("team list takes one of --new, --rank, --liveness");
    if (!signIn(o)) return 1;
    return print(await([&](auto done) {
      if (o.flags.count("--rank")) client->teamRankingWithPage(page, pageOut<lum::LCTeam>(done));
      else if (o.flags.count("--liveness")) client->activityTeamRankWithPage(page, pageOut<lum::LCTeam>(done));
      else client->newCreatTeamWithPage(page, pageOut<lum::LCTeam>(done));
    }));
  }
  if (command == "search") {
    if (o.rest.size() != 1) return usage("team search needs the words");
    if (!signIn(o)) return 1;
    return print(await([&](auto done) { client->searchTeamWithKeyWord(o.rest[0], page, pageOut<lum::LCTeam>(done)); }));
  }
  if (command == "show") {
    if (o.rest.size() != 1) return usage("team show needs a team id");
    if (!signIn(o)) return 1;
    const std::string id = o.rest[0];
    lum::Json out{{"team", await([&](auto d) { client->teamWithID(id, modelOut<lum::LCTeam>(d)); })},
                  {"members", await([&](auto d) { client->membersWithTeamID(id, 1, pageOut<lum::LCTeamMember>(d)); })},
                  {"badges", await([&](auto d) { client->teamBadgesWithTeamId(id, modelOut<lum::LCTeamBadge>(d)); })}};
    for (const auto& [key, value] : out.items()) {
      if (value.is_object() && value.contains("error")) {
        out["error"] = value["error"];
        break;
      }
    }
    return print(out);
  }
  if (command == "me") {
    if (!o.rest.empty()) return usage("team me takes no arguments");
    if (!signIn(o)) return 1;
    return print(await([&](auto done) { client->memberWithBlock(modelOut<lum::LCTeamMember>(done)); }));
  }
  if (command == "join") {
    if (o.rest.empty() || o.rest.size() > 2) return usage("team join needs a team id and, for a private team, its code");
    if (!signIn(o)) return 1;
    std::optional<std::string> code;
    if (o.rest.size() == 2) code = o.rest[1];
    return print(await([&](auto done) { client->joinTeam(o.rest[0], code, resultOut(done)); }));
  }
  if (command == "quit") {
    if (o.rest.size() != 1) return usage("team quit needs a team id");
    if (!signIn(o)) return 1;
    return print(await([&](auto done) { client->quitTeam(o.rest[0], resultOut(done)); }));
  }
  if (command == "create") {
    if (o.rest.size() != 1) return usage("team create needs a name");
    int64_t type = 0;
    if (auto t = o.values.find("--type"); t != o.values.end()) {
      auto n = number(t->second);
      if (!n || *n > 2) return usage("--type is 0, 1 or 2");
      type = *n;
    }
    std::optional<std::string> emblem;
    if (auto e = o.values.find("--emblem"); e != o.values.end()) {
      std::ifstream file(e->second, std::ios::binary);
      if (!file) return usage("cannot read " + e->second);
      std::ostringstream bytes;
      bytes << file.rdbuf();
      emblem = std::move(bytes).str();
    }
    if (!signIn(o)) return 1;
    auto value = [&](const char* key) -> std::optional<std::string> {
      auto it = o.values.find(key);
      return it == o.values.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    return print(await([&](auto done) {
      client->createTeamWithType(type, value("--code"), o.rest[0], value("--desc"), value("--motto"), value("--tags"),
                                 emblem, [done](std::optional<lum::LCTeam> t, const lum::OptionalError& e) {
                                   done(e ? lum::Json{{"error", errorJson(*e)}} : t ? t->json() : lum::Json());
                                 });
    }));
  }
  return usage("unknown team command " + command);
}

}  // namespace lumctl
