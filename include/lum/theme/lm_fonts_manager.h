// LMFontsManager: the names of the fonts the library's screens use, and the
// font files kept among the library's resources.
//
// Fonts are found through fontconfig. fontconfig always answers a request
// with its best match, a fallback when nothing fits, so a font "can be
// created" only when the best match really is that font: its PostScript
// name equals the name asked for ("Verdana-Bold", "TimesNewRomanPSMT"), or,
// for a family name ("Verdana"), one of its family names does.
//
// Resource fonts live in the "fonts" folder of the resource folder
// (LMResourceHelper): registerFontName("BIG JOHN", "otf") registers
// "<resources>/fonts/BIG JOHN.otf" with fontconfig for this process. A name
// that would leave that folder ("../x", "a/b", a link pointing elsewhere) is
// refused with a logged reason; a missing file is skipped silently; a file
// fontconfig cannot read logs "Failed to load font: <reason>".
//
// Threads: every function may be called from any thread; fontconfig is
// reached under one process-wide lock. Whether Verdana exists is asked once
// per process, and each named resource font is registered once per process.
// Persists nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lum {

class LMFontsManager {
 public:
  LMFontsManager() = delete;

  static std::string defaultChineseFontName();      // "STHeitiSC-Light"
  static std::string defaultChineseBoldFontName();  // "STHeitiSC-Medium"
  static std::string defaultEnglishFontName();      // "HelveticaNeue"
  static std::string defaultEnglishLightFontName(); // "HelveticaNeue-Light"
  static std::string defaultEnglishBoldFontName();  // "HelveticaNeue-Medium"

  // "Verdana" when a 12-point Verdana can be created, else the default
  // English (light, bold) font; the bold one tests "Verdana-Bold".
  static std::string lumioDefaultEnglishFontName();
  static std::string lumioDefaultEnglishLightFontName();
  static std::string lumioDefaultEnglishBoldFontName();
  static std::string lumioPronunciationFontName();    // the default English font
  static std::string lumioExampleSentenceFontName();  // "TimesNewRomanPSMT"
  // "Big John", after registering the resource "BIG JOHN.otf" once.
  static std::string lumioPunchDaysTitleFontName();
  // "126-CAI978", after registering the resource "126-CAI978.ttf" once.
  static std::string lumioPunchDateTileFontName();
  static std::string lumioPunchCalendarDayFontName();  // "Avenir-Book"

  // Registers the resource font `name`.`fontType` for this process. True
  // when the file is registered (now or by an earlier call); false for an
  // empty or refused name, a missing file or one fontconfig cannot read.
  static bool registerFontName(std::string_view name, std::string_view fontType);

  // What fontconfig's best match for `name` at `size` points is.
  struct FontMatch {
    std::string postScriptName;
    std::vector<std::string> families;
    std::string file;
  };
  static std::optional<FontMatch> bestMatch(std::string_view name, double size = 12);
  // Whether a font named `name` can be created (see the header comment).
  static bool canCreateFont(std::string_view name, double size = 12);
  // The files registered for this process, as fontconfig lists them.
  static std::vector<std::string> registeredFontFiles();
};

}  // namespace lum
