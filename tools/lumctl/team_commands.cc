/*
 * Implements `team` and its subcommands. The first argument names the subcommand, and the options
 * after it are parsed with kSpec. Arguments are checked per subcommand before signing in, so usage
 * errors never reach the service. awaitJson runs each client request by pumping the main queue for
 * up to kTimeout. modelOut, pageOut and resultOut turn the client's single-model, paged and bool
 * callbacks into one JSON value each, which printObject then prints.
 */
#include "team_commands.h"

#include <fstream>
#include <memory>
#include <optional>
#include <sstream>

#include "lum/api/lum_api_client.h"
#include "lum/platform/json.h"
#include "lum/platform/main_queue.h"
#include "command_support.h"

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

int teamUsage(const std::string& problem) { return usage(problem, kTeamUsage); }

// Options in valued take a following value, such as --page 2; those in flags stand alone.
const OptionSpec kSpec{.valued = {"--page", "--type", "--code", "--motto", "--desc", "--tags", "--emblem"},
                       .flags = {"--new", "--rank", "--liveness"}};

// Runs `request` and the main queue until it answers; the printed object.
lum::Json awaitJson(const std::function<void(std::function<void(lum::Json)>)>& request) {
  // A request that gives no answer becomes {"error": {"description": "no answer"}}.
  return await<lum::Json>(kTimeout, request).value_or(lum::Json{{"error", {{"description", "no answer"}}}});
}

template <class T>
lum::LumModelBlock<T> modelOut(std::function<void(lum::Json)> done) {
  // The error is checked first, then a single model; otherwise the array is used, which stays
  // empty when the result holds neither.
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
  // When the page, or its total or page number, is missing, those fields are null and "objects" is
  // an empty array.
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
  // The request's bool is ignored; success means only that no error came back.
  return [done](bool, const lum::OptionalError& e) {
    done(e ? lum::Json{{"error", errorJson(*e)}} : lum::Json{{"ok", true}});
  };
}

}  // namespace

int team(const std::vector<std::string>& args) {
  if (args.empty()) return teamUsage("team needs a command");
  // Options are parsed only after the subcommand, so `team --page 2 list` treats "--page" as the
  // subcommand and ends in the unknown-command message.
  const Options o = parseOptions(std::vector<std::string>(args.begin() + 1, args.end()), kSpec);
  if (!o.ok()) return teamUsage(o.problem->text());
  const std::string& command = args[0];
  int64_t page = 1;
  // --page is checked for every subcommand, even those that do not use it, and defaults to 1; "0"
  // or "x" is a usage error.
  if (auto p = o.value("--page")) {
    auto n = parseNumber(*p);
    if (!n || *n < 1) return teamUsage("--page needs a positive number");
    page = *n;
  }
  auto client = lum::LumAPIClient::sharedClient();

  if (command == "list") {
    // More than one flag is rejected, for example --new with --rank; no flag at all lists the
    // newest teams, the same as --new.
    if (!o.rest.empty() || o.flags.size() > 1) return teamUsage("team list takes one of --new, --rank, --liveness");
    if (!signIn(o, kTimeout)) return 1;
    return printObject(awaitJson([&](auto done) {
      if (o.flags.count("--rank")) client->teamRankingWithPage(page, pageOut<lum::LCTeam>(done));
      else if (o.flags.count("--liveness")) client->activityTeamRankWithPage(page, pageOut<lum::LCTeam>(done));
      else client->newCreatTeamWithPage(page, pageOut<lum::LCTeam>(done));
    }));
  }
  if (command == "search") {
    if (o.rest.size() != 1) return teamUsage("team search needs the words");
    if (!signIn(o, kTimeout)) return 1;
    return printObject(awaitJson([&](auto done) { client->searchTeamWithKeyWord(o.rest[0], page, pageOut<lum::LCTeam>(done)); }));
  }
  if (command == "show") {
    if (o.rest.size() != 1) return teamUsage("team show needs a team id");
    if (!signIn(o, kTimeout)) return 1;
    const std::string id = o.rest[0];
    // The three requests run one after another, each with its own timeout. Members always come
    // from page 1, whatever --page says.
    lum::Json out{{"team", awaitJson([&](auto d) { client->teamWithID(id, modelOut<lum::LCTeam>(d)); })},
                  {"members", awaitJson([&](auto d) { client->membersWithTeamID(id, 1, pageOut<lum::LCTeamMember>(d)); })},
                  {"badges", awaitJson([&](auto d) { client->teamBadgesWithTeamId(id, modelOut<lum::LCTeamBadge>(d)); })}};
    for (const char* part : {"badges", "members", "team"}) liftError(out, part);
    return printObject(out);
  }
  if (command == "me") {
    if (!o.rest.empty()) return teamUsage("team me takes no arguments");
    if (!signIn(o, kTimeout)) return 1;
    return printObject(awaitJson([&](auto done) { client->memberWithBlock(modelOut<lum::LCTeamMember>(done)); }));
  }
  if (command == "join") {
    if (o.rest.empty() || o.rest.size() > 2) return teamUsage("team join needs a team id and, for a private team, its code");
    if (!signIn(o, kTimeout)) return 1;
    std::optional<std::string> code;
    // The code is sent only when a second argument is given; otherwise it stays unset.
    if (o.rest.size() == 2) code = o.rest[1];
    return printObject(awaitJson([&](auto done) { client->joinTeam(o.rest[0], code, resultOut(done)); }));
  }
  if (command == "quit") {
    if (o.rest.size() != 1) return teamUsage("team quit needs a team id");
    if (!signIn(o, kTimeout)) return 1;
    return printObject(awaitJson([&](auto done) { client->quitTeam(o.rest[0], resultOut(done)); }));
  }
  if (command == "create") {
    if (o.rest.size() != 1) return teamUsage("team create needs a name");
    int64_t type = 0;
    if (auto t = o.value("--type")) {
      auto n = parseNumber(*t);
      // Without --type the team type is 0.
      if (!n || *n > 2) return teamUsage("--type is 0, 1 or 2");
      type = *n;
    }
    std::optional<std::string> emblem;
    // The whole emblem file is read as bytes before sign-in, so an unreadable path is a usage
    // error.
    if (auto path = o.value("--emblem")) {
      std::ifstream file(*path, std::ios::binary);
      if (!file) return teamUsage("cannot read " + *path);
      std::ostringstream bytes;
      bytes << file.rdbuf();
      emblem = std::move(bytes).str();
    }
    if (!signIn(o, kTimeout)) return 1;
    // An absent option gives an empty optional, which is passed to the request as it is.
    auto value = [&](const char* key) { return o.value(key); };
    return printObject(awaitJson([&](auto done) {
      client->createTeamWithType(type, value("--code"), o.rest[0], value("--desc"), value("--motto"), value("--tags"),
                                 emblem, [done](std::optional<lum::LCTeam> t, const lum::OptionalError& e) {
                                   // When there is neither a team nor an error, null is printed.
                                   done(e ? lum::Json{{"error", errorJson(*e)}} : t ? t->json() : lum::Json());
                                 });
    }));
  }
  // Any other word, including a misplaced option, ends here with the full usage text.
  return teamUsage("unknown team command " + command);
}

}  // namespace lumctl
