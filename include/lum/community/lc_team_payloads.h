// Readers of the team answers that are more than a key map: the square of
// tagged teams, the team-creation envelope, and the check of a report URL.
// They take outside input (answers and URLs from records) and cost linear
// time in it.
//
// Thread safety: pure functions on values.
#pragma once

#include <optional>
#include <string_view>
#include <utility>

#include "lum/model/community/lc_tagged_team_list.h"
#include "lum/model/community/lc_team.h"
#include "lum/model/lm_objects_model.h"
#include "lum/platform/error.h"
#include "lum/platform/json.h"

namespace lum {

// A page of the square: "ipp" and "total" as a page reads them, and every
// element of "objects" decoded on its own; an element that does not decode
// is left out (logged) without losing the others. Nothing for a payload that
// is not an object.
std::optional<LMObjectsModel<LCTaggedTeamList>> lcTaggedTeamListPage(const Json& payload);

// The team of a team-creation answer (the whole envelope): -998 when the
// answer is not an object, its "status_code" is unusable or its "data" is not
// a team; -999 with the envelope's "msg" for a non-zero "status_code".
std::pair<std::optional<LCTeam>, OptionalError> lcTeamFromCreateAnswer(const std::optional<Json>& answer);

// Whether a report may be posted to `url`: a relative path under "/api/"
// (without "." or ".." segments that would leave it), or an https URL on
// `apiHost` (default port, no user info).
bool lcIsAllowedReportURL(std::string_view url, std::string_view apiHost);

}  // namespace lum
