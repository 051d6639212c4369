/*
 * Builds the HTML page that shows a help article by filling a template with an optional tablet
 * font, the text and title colours, and the article's HTML. The colours come from a replaceable
 * source function guarded by a mutex. A colour that is not six hex digits is replaced by its
 * default.
 */
#include "lum/feedback/lm_help_page.h"

#include "lum/platform/log.h"
#include "lum/platform/mutex.h"
#include "lum/platform/resources.h"

namespace lum {
namespace {

struct ColorSource {
  Mutex mu;
  std::function<LMHelpPageColors()> source LUM_GUARDED_BY(mu);
};

ColorSource& colorSource() {
  // Allocated and never freed, so the holder can still be used during static destruction.
  static auto* source = new ColorSource;
  return *source;
}

std::string checkedColor(const std::string& color, const char* fallback, const char* role) {
  if (isHexColorString(color)) return color;
  Log::line("help page: the ", role, " colour is not six hexadecimal digits; the default is used");
  return fallback;
}

}  // namespace

void setHelpPageColorSource(std::function<LMHelpPageColors()> source) {
  ColorSource& holder = colorSource();
  MutexLock lock(holder.mu);
  holder.source = std::move(source);
}

// Copies the source under the lock and calls it after releasing the lock, so a source that itself
// calls setHelpPageColorSource does not block. With no source set, a default-constructed
// LMHelpPageColors is returned.
LMHelpPageColors helpPageColors() {
  std::function<LMHelpPageColors()> source;
  {
    ColorSource& holder = colorSource();
    MutexLock lock(holder.mu);
    source = holder.source;
  }
  return source ? source() : LMHelpPageColors();
}

// Exactly six hex digits with no leading '#': "1A2b3C" passes, "#1A2B3C" fails.
bool isHexColorString(std::string_view text) {
  if (text.size() != 6) return false;
  for (char c : text) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

std::string helpPageHTML(const std::string& articleHTML, bool tablet, const LMHelpPageColors& colors) {
  return LMResourceHelper::format(
      kHelpPageTemplate, {tablet ? kHelpPageTabletFont : "", checkedColor(colors.text, kHelpPageDefaultTextColor, "text"),
                          checkedColor(colors.title, kHelpPageDefaultTitleColor, "title"), articleHTML});
}

}  // namespace lum
