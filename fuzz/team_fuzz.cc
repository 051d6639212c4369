// The team answers read by hand and the report URL rule. First byte even: an
// answer body, read as a team-creation envelope and as a page of the square
// of tagged teams; odd: a report URL (the rest of the input) checked against
// the REST host.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "fuzz_support.h"
#include "lum/community/lc_team_payloads.h"
#include "lum/platform/json.h"
#include "lum/platform/url.h"

namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "team_fuzz: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  lum::fuzz::setUp();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1) {
    const bool allowed = lum::lcIsAllowedReportURL(text, "api.lumio.test");
    if (allowed) {
      // Whatever passes is a path under /api/ or an https URL on the REST host.
      auto parts = lum::parseURL(text);
      check(parts.has_value(), "an allowed URL that does not parse");
      const bool onHost = parts->scheme == "https" && parts->host == "api.lumio.test" && parts->userInfo.empty();
      check(onHost || (!parts->isAbsolute() && !parts->hasAuthority && parts->path.rfind("/api/", 0) == 0),
            "an allowed URL off the service");
      check(text.find('\n') == std::string_view::npos && text.find(' ') == std::string_view::npos,
            "white space in an allowed URL");
    }
    return 0;
  }
  std::optional<lum::Json> body = lum::parseJson(text);
  if (!body) return 0;
  auto [team, error] = lum::lcTeamFromCreateAnswer(*body);
  check(team.has_value() != error.has_value(), "a creation answer gives a team or an error");
  if (error) check(error->code == -998 || error->code == -999, "a creation error other than -998 or -999");
  if (auto page = lum::lcTaggedTeamListPage(*body)) {
    const lum::Json* objects = lum::jsonMember(*body, "objects");
    check(page->objects.size() <= (objects && objects->is_array() ? objects->size() : 0), "more rows than elements");
  } else {
    check(!body->is_object(), "an object gave no page");
  }
  return 0;
}
