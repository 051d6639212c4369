/*
 * Looks up a theme's alpha, colour and image values by the name of the LMTheme accessor that
 * yields them, and turns two text colours into hex strings. Each kind has a table built once from
 * the LUM_THEME_* list macros, mapping accessor names to const member-function pointers. A lookup
 * binary-searches the table and calls the member on this theme; the name lists keep the macro
 * order.
 */
#include "lum/theme/lm_theme.h"

#include <algorithm>
#include <utility>

namespace lum {
namespace {

// A sorted table of (name, accessor) for binary search.
template <class Member>
class NameTable {
 public:
  // names_ is filled before the sort so it keeps the list's order, while the sorted entries serve
  // find; with a duplicate name, which entry find returns is unspecified, as std::sort is not
  // stable.
  explicit NameTable(std::vector<std::pair<std::string_view, Member>> entries) : entries_(std::move(entries)) {
    for (const auto& entry : entries_) names_.push_back(entry.first);
    std::sort(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  }
  const Member* find(std::string_view name) const {
    // lower_bound gives the first entry not below name, and the equality test turns a near miss
    // into null: looking for "b" among "a" and "c" lands on "c" and returns nullptr.
    auto it = std::lower_bound(entries_.begin(), entries_.end(), name,
                               [](const auto& entry, std::string_view n) { return entry.first < n; });
    return it != entries_.end() && it->first == name ? &it->second : nullptr;
  }
  const std::vector<std::string_view>& names() const { return names_; }

 private:
  std::vector<std::pair<std::string_view, Member>> entries_;
  std::vector<std::string_view> names_;  // declaration order
};

using AlphaMember = double (LMTheme::*)() const;
using ColorMember = Color (LMTheme::*)() const;
using ImageMember = std::string (LMTheme::*)() const;

// Expands to {"name", &LMTheme::name}; the literal made by # backs the string_views, so they never
// dangle.
#define LUM_THEME_TABLE_ENTRY(name) {#name, &LMTheme::name},

const NameTable<AlphaMember>& alphaTable() {
  static const auto* table = new NameTable<AlphaMember>({LUM_THEME_ALPHAS(LUM_THEME_TABLE_ENTRY)});
  return *table;
}
const NameTable<ColorMember>& colorTable() {
  static const auto* table = new NameTable<ColorMember>({LUM_THEME_COLORS(LUM_THEME_TABLE_ENTRY)});
  return *table;
}
const NameTable<ImageMember>& imageTable() {
  static const auto* table = new NameTable<ImageMember>({LUM_THEME_IMAGES(LUM_THEME_TABLE_ENTRY)});
  return *table;
}

#undef LUM_THEME_TABLE_ENTRY

}  // namespace

// Six hex digits without "#": a grey of 0.4 gives "666666", a grey of 94/255 gives "5E5E5E".
std::string LMTheme::helpDetailTextColorString() const { return lumioFontColorSummary().hexString(); }
std::string LMTheme::helpDetailTitleColorString() const { return lumioFontColorTitle().hexString(); }

std::optional<double> LMTheme::alphaNamed(std::string_view name) const {
  if (const AlphaMember* member = alphaTable().find(name)) return (this->**member)();
  return std::nullopt;
}

std::optional<Color> LMTheme::colorNamed(std::string_view name) const {
  if (const ColorMember* member = colorTable().find(name)) return (this->**member)();
  return std::nullopt;
}

std::optional<std::string> LMTheme::imageNamed(std::string_view name) const {
  if (const ImageMember* member = imageTable().find(name)) return (this->**member)();
  return std::nullopt;
}

const std::vector<std::string_view>& LMTheme::alphaNames() { return alphaTable().names(); }
const std::vector<std::string_view>& LMTheme::colorNames() { return colorTable().names(); }
const std::vector<std::string_view>& LMTheme::imageNames() { return imageTable().names(); }

}  // namespace lum
