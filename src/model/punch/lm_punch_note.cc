/*
 * Derives texts for check-in notes, their comments and favors, and deduplicates note and comment
 * lists by objectId. Day texts are parsed and formatted in the device zone. punchInfoWithFontSize
 * builds one styled line from nickname, day count and note text, then accents digit runs and the
 * nickname.
 */
#include "lum/model/punch/lm_punch_note.h"

#include "lum/date/date_format.h"
#include "lum/model/community/lc_remove_duplicated.h"
#include "lum/platform/resources.h"

namespace lum {
namespace {

// `text` as a quoted literal of a date pattern, so letters in a localized
// suffix are never read as pattern fields.
std::string quotedLiteral(std::string_view text) {
  // Empty text yields nothing, since an empty quoted pair would stand for one apostrophe.
  if (text.empty()) return {};
  std::string quoted = "'";
  for (char c : text) {
    // An apostrophe inside is doubled, e.g. it's becomes 'it''s'.
    if (c == '\'') quoted += "''";
    else quoted += c;
  }
  quoted += "'";
  return quoted;
}

// Both list helpers key on the objectId of the base record.
std::optional<int64_t> idOf(const LMModelBase& record) { return record.objectId; }

}  // namespace

std::optional<WallTime> LMPunchNote::punchDate() const {
  if (!checkin_date) return std::nullopt;
  // checkin_date is read as a plain day; a missing date gives nothing.
  return parseDate(*checkin_date, "yyyy-MM-dd", DateZone::device());
}

std::optional<std::string> LMPunchNote::punchDateString() const {
  auto date = punchDate();
  if (!date) return std::nullopt;
  return formatDate(*date, "yyyy/MM/dd", DateZone::device());
}

StyledText LMPunchNote::punchInfoWithFontSize(double fontSize) const {
  const std::string nickname = user && user->nickname ? *user->nickname : std::string();
  const std::string days = num_checkin_days ? std::to_string(*num_checkin_days) : std::string();
  // With nickname "abc", 12 days and info "hi" the line is "abc 第 12 天打卡日记/hi"; a missing count
  // leaves only the spaces between 第 and 天.
  const std::string text = nickname + " 第 " + days + " 天打卡日记/" + info.value_or("");

  TextAttributes base;
  base.font = TextFont{std::string(), fontSize, false, false};
  base.color = kPunchNoteLightTextColor;
  StyledText styled = StyledText::fromUTF8(text, base);

  TextAttributes accent;
  accent.color = kPunchNoteAccentColor;
  const icu::UnicodeString& s = styled.string();
  const int32_t length = s.length();
  // Each run of ASCII digits gets the accent color, so digits in the nickname or the info are
  // accented as well as the day count.
  for (int32_t i = 0; i < length;) {
    if (s.charAt(i) < u'0' || s.charAt(i) > u'9') {
      ++i;
      continue;
    }
    int32_t end = i;
    while (end < length && s.charAt(end) >= u'0' && s.charAt(end) <= u'9') ++end;
    styled.addAttributes(accent, TextRange{i, end - i});
    i = end;
  }
  // The nickname is found as literal text: characters that mean something
  // in a pattern are only characters here.
  if (!nickname.empty()) {
    // Only the first place the nickname occurs is accented; indices are taken from the styled
    // string itself so they match its ranges.
    const int32_t at = s.indexOf(icu::UnicodeString::fromUTF8(nickname));
    if (at >= 0) styled.addAttributes(accent, TextRange{at, icu::UnicodeString::fromUTF8(nickname).length()});
  }
  return styled;
}

std::vector<LMPunchNote> LMPunchNote::removeDuplicated(const std::vector<LMPunchNote>& objects,
                                                       const std::vector<LMPunchNote>& Total) {
  return community_detail::removeDuplicated(objects, Total, [](const LMPunchNote& n) { return idOf(n); });
}

std::optional<std::string> LMPunchNoteComment::postTime() const {
  if (!date) return std::nullopt;
  // An unparseable date gives nothing rather than a partial text.
  auto day = parseDate(*date, "yyyy'-'MM'-'dd", DateZone::device());
  if (!day) return std::nullopt;
  // The pattern is M, the quoted month suffix, d, the quoted day suffix; with suffixes "x" and "y"
  // a day of March 7 formats as "3x7y".
  std::string pattern = "M";
  pattern.append(quotedLiteral(LMResourceHelper::localizedString("post_time_month")))
      .append("d")
      .append(quotedLiteral(LMResourceHelper::localizedString("post_time_day")));
  return formatDate(*day, pattern, DateZone::device(), kPOSIXLocaleIdentifier);
}

std::vector<LMPunchNoteComment> LMPunchNoteComment::removeDuplicated(const std::vector<LMPunchNoteComment>& objects,
                                                                     const std::vector<LMPunchNoteComment>& Total) {
  return community_detail::removeDuplicated(objects, Total, [](const LMPunchNoteComment& c) { return idOf(c); });
}

std::optional<WallTime> LMPunchNoteFavor::favorDate() const {
  if (!date) return std::nullopt;
  // Read as a plain day in the device zone; no date gives nothing.
  return parseDate(*date, "yyyy-MM-dd", DateZone::device());
}

}  // namespace lum
