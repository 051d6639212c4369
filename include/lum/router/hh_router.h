// The route table links are matched against: path patterns, each leading to
// one handler.
//
// A pattern is a path whose segments beginning with ":" are parameters
// ("/team/thread/:teamId/:threadId/"). Matching rules:
//   - segments match exactly (literals compare the text as written, still
//     percent-encoded) and a parameter takes one whole, non-empty segment;
//   - one trailing "/" does not count, on either side: "/footprints" and
//     "/footprints/" are the same route;
//   - a literal segment beats a parameter at the same place
//     ("/collection/articles/latest" wins over "/collection/articles/:id"),
//     and the parameter is tried when the literal branch leads nowhere;
//   - the handler gets the URL's query parameters (decodedParamters) merged
//     with the named path parameters (percent-decoded); a path parameter
//     wins over a query key of the same name;
//   - a fragment ("#...") is not part of the route.
// Mapping a pattern that is already there replaces its handler.
//
// The table is a segment trie: a match walks one node per segment, so its
// cost depends on the length of the route, not on the number of patterns,
// and each trie node is visited at most once (no blow-up on backtracking).
//
// Threads: every method may be called from any thread. Handlers run on the
// thread that calls callBlock(), with no lock of the router held. The shared
// instance is emptied by resetSingletons(). Nothing is persisted.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lum/platform/mutex.h"

namespace lum {

// Text → text: the named path parameters and the query parameters.
using HHRouterParameters = std::map<std::string, std::string, std::less<>>;
// A handler's result: true when a screen was or will be shown.
using HHRouterBlock = std::function<bool(const HHRouterParameters& parameters)>;

// What a route matched: the pattern as it was mapped and the handler's dictionary.
struct HHRouteMatch {
  std::string pattern;
  HHRouterParameters parameters;
};

class HHRouter {
 public:
  static HHRouter& shared();

  HHRouter();
  ~HHRouter();
  HHRouter(const HHRouter&) = delete;
  HHRouter& operator=(const HHRouter&) = delete;

  // Registers `route` (a pattern) with `block`.
  void map(std::string_view route, HHRouterBlock block);
  // Registers every pattern of `routes` with the same handler.
  void mapRoutes(const std::vector<std::string>& routes, const HHRouterBlock& block);

  // True when a registered pattern matches `route` (a path, optionally
  // followed by "?" and a query).
  bool canRoute(std::string_view route) const;
  // Runs the matching handler and gives its result; nothing when no pattern
  // matches (no handler runs).
  std::optional<bool> callBlock(std::string_view route) const;
  // The match callBlock() would use, without running the handler.
  std::optional<HHRouteMatch> match(std::string_view route) const;

  size_t count() const;
  void removeAllRoutes();

 private:
  struct Node;
  struct Found;
  bool find(std::string_view path, Found& found) const LUM_REQUIRES(mu_);

  mutable Mutex mu_;
  std::unique_ptr<Node> root_ LUM_GUARDED_BY(mu_);
  size_t count_ LUM_GUARDED_BY(mu_) = 0;
};

}  // namespace lum
