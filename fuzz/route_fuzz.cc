// Links against the route table, as the URL helper hands them to the router:
// any text is matched against every pattern of the library's table. A match
// names a pattern of the table and gives each of its parameters a non-empty
// value; canRoute() and callBlock() agree with match(); the decision the
// table's handler would take never throws; query decoding never fails on
// its own output.
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "lum/router/hh_router.h"
#include "lum/router/lum_router.h"
#include "lum/router/url_convert.h"

namespace {

void check(bool ok, const char* what, std::string_view text) {
  if (!ok) {
    std::fprintf(stderr, "route_fuzz: %s: %.*s\n", what, static_cast<int>(text.size()), text.data());
    std::abort();
  }
}

struct Table {
  lum::HHRouter router;
  std::set<std::string> patterns;
  Table() {
    for (const std::string& pattern : lum::LumRouter::foundationPatterns()) {
      patterns.insert(pattern);
      router.map(pattern, [](const lum::HHRouterParameters&) { return true; });
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  lum::fuzz::setUp();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Table* table = new Table;
  const std::string_view route(reinterpret_cast<const char*>(data), size);

  const std::optional<lum::HHRouteMatch> match = table->router.match(route);
  check(table->router.canRoute(route) == match.has_value(), "canRoute disagrees with match", route);
  const std::optional<bool> called = table->router.callBlock(route);
  check(called.has_value() == match.has_value(), "callBlock disagrees with match", route);
  if (match) {
    check(table->patterns.count(match->pattern) == 1, "a match names no pattern of the table", route);
    // Every ":name" segment of the pattern got a value.
    size_t at = 0;
    while ((at = match->pattern.find("/:", at)) != std::string::npos) {
      at += 2;
      const size_t end = match->pattern.find('/', at);
      const std::string name = match->pattern.substr(at, end == std::string::npos ? std::string::npos : end - at);
      auto it = match->parameters.find(name);
      check(it != match->parameters.end() && !it->second.empty(), "a path parameter has no value", route);
    }
    (void)lum::LumRouter::decisionForMatch(*match);
  }

  const size_t question = route.find('?');
  if (question != std::string_view::npos) (void)lum::decodedParamters(route.substr(question + 1));
  return 0;
}
