// The help article page: the article's HTML wrapped in the help page
// template with the theme's help colours, and the page's link policy.
//
// Colours enter the template's style sheet only as six hexadecimal digits;
// any other value (a theme typo, or text that would end the style sheet) is
// replaced by the default colour and logged.
//
// The colour source is the theme's help page colours; until a theme is
// installed (setHelpPageColorSource) the defaults below are used.
//
// Threads: the functions may be called from any thread; the colour source
// is read under a lock and called without it. Persists nothing.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace lum {

inline constexpr const char* kHelpPageTemplate =
    "<html><head><style>a {color: #209E85;} img {max-width: 100%%;height: auto;} p {line-height:1.5;%@;} "
    "li, p {color:#%@;} h1, h2, h3, h4, h5, h6 a {color:#%@;}</style></head><body>%@</body></html>";
inline constexpr const char* kHelpPageTabletFont = "font-size:16pt;";
inline constexpr const char* kHelpPageDefaultTextColor = "4A4A4A";
inline constexpr const char* kHelpPageDefaultTitleColor = "333333";
// The one address the article page itself may load.
inline constexpr const char* kHelpPageBlankURL = "about:blank";

struct LMHelpPageColors {
  std::string text = kHelpPageDefaultTextColor;   // helpDetailTextColorString
  std::string title = kHelpPageDefaultTitleColor;  // helpDetailTitleColorString
};

// Installs the theme's colours (a null source restores the defaults).
void setHelpPageColorSource(std::function<LMHelpPageColors()> source);
LMHelpPageColors helpPageColors();

// True for exactly six hexadecimal digits ("209E85", "ffffff").
bool isHexColorString(std::string_view text);

// The page for `articleHTML`, with the tablet font size when `tablet`.
std::string helpPageHTML(const std::string& articleHTML, bool tablet, const LMHelpPageColors& colors);

}  // namespace lum
