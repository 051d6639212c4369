/*
 * Matches route texts against patterns held in a trie of path segments. A segment written ":name"
 * matches any non-empty segment, and its value reaches the block under that name. map() builds the
 * trie under a mutex and stores the block, the pattern text and the parameter names on the node
 * the pattern ends at. find() walks the trie with backtracking; match() and callBlock() both call
 * it and merge query and path parameters, and callBlock() then runs the block once the lock is
 * released. shared() is the process-wide router, emptied by the singleton reset hook.
 */
#include "lum/router/hh_router.h"

#include <unordered_map>

#include "lum/platform/settings.h"
#include "lum/platform/url.h"
#include "lum/router/url_convert.h"

namespace lum {

namespace {

// Transparent hashing, together with std::equal_to<>, lets literals be looked up by string_view
// without building a std::string for each segment.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};

// The path of a route text: before any "?" or "#", without one trailing "/"
// and without the leading "/".
std::string_view routePath(std::string_view route) {
  // For example "/a/b/?x=1#f" gives "a/b"; only one trailing slash goes, so "/a//" gives "a/".
  route = route.substr(0, route.find_first_of("?#"));
  if (!route.empty() && route.back() == '/') route.remove_suffix(1);
  if (!route.empty() && route.front() == '/') route.remove_prefix(1);
  return route;
}

// The query of a route text, without its fragment.
std::string_view routeQuery(std::string_view route) {
  route = route.substr(0, route.find('#'));
  const size_t mark = route.find('?');
  return mark == std::string_view::npos ? std::string_view() : route.substr(mark + 1);
}

// Calls `each` with every segment of a path made by routePath(); an empty
// path has no segments.
template <class Each>
void forEachSegment(std::string_view path, Each&& each) {
  if (path.empty()) return;
  size_t start = 0;
  while (true) {
    const size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) {
      each(path.substr(start));
      return;
    }
    each(path.substr(start, slash - start));
    start = slash + 1;
  }
}

}  // namespace

// A node has only one parameter child, so "/a/:x" and "/a/:y" share it; each end node keeps its
// own parameterNames.
struct HHRouter::Node {
  std::unordered_map<std::string, std::unique_ptr<Node>, TextHash, std::equal_to<>> literals;
  std::unique_ptr<Node> parameter;
  // Set on the node a pattern ends at.
  std::shared_ptr<const HHRouterBlock> handler;
  std::string pattern;
  std::vector<std::string> parameterNames;  // in path order
};

struct HHRouter::Found {
  const Node* node = nullptr;
  std::vector<std::string_view> values;  // the parameter segments, in path order
};

HHRouter& HHRouter::shared() {
  static auto* router = [] {
    auto* created = new HHRouter;
    // Never freed; the reset hook clears the routes but keeps the object, so references returned
    // by shared() stay valid.
    registerSingletonReset([created] { created->removeAllRoutes(); });
    return created;
  }();
  return *router;
}

HHRouter::HHRouter() : root_(std::make_unique<Node>()) {}
HHRouter::~HHRouter() = default;

void HHRouter::map(std::string_view route, HHRouterBlock block) {
  // Built before the lock is taken, so moving the block happens outside it.
  auto handler = std::make_shared<const HHRouterBlock>(std::move(block));
  std::shared_ptr<const HHRouterBlock> replaced;  // released outside the lock
  MutexLock lock(mu_);
  Node* node = root_.get();
  std::vector<std::string> names;
  forEachSegment(routePath(route), [&](std::string_view segment) {
    // A lone ":" is treated as a literal segment.
    if (segment.size() > 1 && segment.front() == ':') {
      names.emplace_back(segment.substr(1));
      if (!node->parameter) node->parameter = std::make_unique<Node>();
      node = node->parameter.get();
      return;
    }
    auto it = node->literals.find(segment);
    if (it == node->literals.end()) it = node->literals.emplace(std::string(segment), std::make_unique<Node>()).first;
    node = it->second.get();
  });
  // Counts end nodes that hold a handler. Remapping a pattern, or mapping "/a/" after "/a" (both
  // give path "a"), replaces the handler, pattern and names without changing count().
  if (!node->handler) ++count_;
  replaced = std::move(node->handler);
  node->handler = std::move(handler);
  // Stores the text as given, slashes and any query included; decisionForMatch compares against
  // exactly this text.
  node->pattern = std::string(route);
  node->parameterNames = std::move(names);
}

void HHRouter::mapRoutes(const std::vector<std::string>& routes, const HHRouterBlock& block) {
  for (const auto& route : routes) map(route, block);
}

bool HHRouter::find(std::string_view route, Found& found) const {
  // Depth-first, literal before parameter. A trie node sits at one depth,
  // so no node is visited twice.
  std::vector<std::string_view>& values = found.values;
  auto walk = [&](auto&& self, const Node* node, std::string_view rest, bool end) -> bool {
    if (end) {
      if (!node->handler) return false;
      found.node = node;
      return true;
    }
    const size_t slash = rest.find('/');
    const bool last = slash == std::string_view::npos;
    const std::string_view segment = last ? rest : rest.substr(0, slash);
    const std::string_view next = last ? std::string_view() : rest.substr(slash + 1);
    if (auto it = node->literals.find(segment); it != node->literals.end()) {
      if (self(self, it->second.get(), next, last)) return true;
    }
    // An empty segment, as in "a//b", can match only a literal "" child, never a parameter.
    if (node->parameter && !segment.empty()) {
      values.push_back(segment);
      if (self(self, node->parameter.get(), next, last)) return true;
      // Drops the value on backtracking, so values holds only the parameters of the path finally
      // matched.
      values.pop_back();
    }
    return false;
  };
  const std::string_view path = routePath(route);
  // An empty path ("" or "/") ends at the root, which has a handler only when "/" or "" was
  // mapped.
  return walk(walk, root_.get(), path, path.empty());
}

bool HHRouter::canRoute(std::string_view route) const {
  Found found;
  MutexLock lock(mu_);
  return find(route, found);
}

std::optional<HHRouteMatch> HHRouter::match(std::string_view route) const {
  Found found;
  HHRouteMatch out;
  {
    MutexLock lock(mu_);
    if (!find(route, found)) return std::nullopt;
    out.pattern = found.node->pattern;
    // Query parameters go in first and path parameters overwrite equal names:
    // "/thread/5?threadId=9" under "/thread/:threadId/" yields threadId "5". The path values are
    // views into `route` and become percent-decoded copies here.
    if (auto query = decodedParamters(routeQuery(route))) out.parameters = std::move(*query);
    for (size_t i = 0; i < found.values.size() && i < found.node->parameterNames.size(); ++i) {
      out.parameters.insert_or_assign(found.node->parameterNames[i], percentDecode(found.values[i]));
    }
  }
  return out;
}

std::optional<bool> HHRouter::callBlock(std::string_view route) const {
  Found found;
  std::shared_ptr<const HHRouterBlock> handler;
  HHRouterParameters parameters;
  {
    MutexLock lock(mu_);
    if (!find(route, found)) return std::nullopt;
    // The handler is copied under the lock so that removeAllRoutes or a remap cannot free it while
    // it runs; it runs after the lock is released.
    handler = found.node->handler;
    if (auto query = decodedParamters(routeQuery(route))) parameters = std::move(*query);
    for (size_t i = 0; i < found.values.size() && i < found.node->parameterNames.size(); ++i) {
      parameters.insert_or_assign(found.node->parameterNames[i], percentDecode(found.values[i]));
    }
  }
  // nullopt means no route matched; false also comes from a block that tests empty.
  return *handler ? (*handler)(parameters) : false;
}

size_t HHRouter::count() const {
  MutexLock lock(mu_);
  return count_;
}

void HHRouter::removeAllRoutes() {
  // Built before locking; after the swap `fresh` holds the old tree, which is freed when the
  // function returns, after the lock is released.
  auto fresh = std::make_unique<Node>();
  MutexLock lock(mu_);
  std::swap(root_, fresh);
  count_ = 0;
}

}  // namespace lum
