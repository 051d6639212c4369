/*
 * Decodes team payloads and decides which report URLs are accepted. lcTaggedTeamListPage keeps the
 * paging counts and every row that decodes. lcTeamFromCreateAnswer turns the create answer's
 * envelope into a team or an error. lcIsAllowedReportURL accepts only relative /api/ paths or
 * https URLs on the API host.
 */
#include "lum/community/lc_team_payloads.h"

#include <cctype>

#include "lum/api/lum_envelope.h"
#include "lum/api/lum_network_error.h"
#include "lum/platform/log.h"
#include "lum/platform/url.h"

namespace lum {

std::optional<LMObjectsModel<LCTaggedTeamList>> lcTaggedTeamListPage(const Json& payload) {
  if (!payload.is_object()) return std::nullopt;
  LMObjectsModel<LCTaggedTeamList> page;
  page.ipp = objects_detail::pageCount(payload, "ipp");
  page.total = objects_detail::pageCount(payload, "total");
  const Json* objects = jsonMember(payload, "objects");
  // An object without an objects array still gives a page with its counts and no rows.
  if (!objects || !objects->is_array()) return page;
  size_t skipped = 0;
  for (const Json& element : *objects) {
    if (!element.is_object()) {
      ++skipped;
      continue;
    }
    Error error;
    // A row that fails to decode is dropped, and it is counted as left out only when it set an
    // error domain.
    auto row = LCTaggedTeamList::modelWithJSON(element, &error).takeModel();
    if (row) page.objects.push_back(std::move(*row));
    else if (!error.domain.empty()) ++skipped;
  }
  if (skipped) Log::line("LCTaggedTeamList: left out ", skipped, " rows that do not decode");
  return page;
}

std::pair<std::optional<LCTeam>, OptionalError> lcTeamFromCreateAnswer(const std::optional<Json>& answer) {
  const auto malformed = [] {
    return std::pair<std::optional<LCTeam>, OptionalError>(
        std::nullopt, LumNetworkError::networkErrorWithType(LumNetworkErrorMalformedResponse));
  };
  // A missing or non-object answer, an unusable status, or data that is not a decodable team
  // object all give the malformed-response error; a nonzero status code gives an upload failure
  // carrying the answer's msg.
  if (!answer || !answer->is_object()) return malformed();
  const LumEnvelopeStatus status = lumEnvelopeStatusCode(*answer);
  if (status.isUnusable()) return malformed();
  if (status.code != 0)
    return {std::nullopt, LumNetworkError::networkErrorWithType(LumNetworkErrorUploadFailed, jsonString(*answer, "msg"))};
  const Json* data = jsonMember(*answer, "data");
  if (!data || !data->is_object()) return malformed();
  auto team = LCTeam::modelWithJSON(*data).takeModel();
  if (!team) return malformed();
  return {std::move(team), std::nullopt};
}

namespace {

// True when a segment of `path` is "." or ".." (also percent-encoded).
bool hasDotSegment(std::string_view path) {
  size_t start = 0;
  // Using <= also checks the empty segment after a trailing slash; "/api/a/%2e%2e" decodes its
  // last segment to ".." and is refused.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string segment = percentDecode(path.substr(start, end - start));
    if (segment == "." || segment == "..") return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

bool lcIsAllowedReportURL(std::string_view url, std::string_view apiHost) {
  if (url.empty()) return false;
  for (const char c : url) {
    // Control characters, space, backslash and DEL are refused before parsing.
    if (static_cast<unsigned char>(c) <= 0x20 || c == '\\' || c == 0x7f) return false;
  }
  auto parts = parseURL(url);
  if (!parts) return false;
  if (!parts->isAbsolute()) {
    // A relative URL with an authority, such as "//host/api/x", is refused.
    if (parts->hasAuthority) return false;
    return parts->path.rfind("/api/", 0) == 0 && !hasDotSegment(parts->path);
  }
  if (parts->scheme != "https" || !parts->userInfo.empty() || parts->effectivePort() != 443) return false;
  std::string host(apiHost);
  // apiHost is lowercased before the exact comparison, and an empty one refuses every absolute
  // URL.
  for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return !host.empty() && parts->host == host;
}

}  // namespace lum
