/*
 * Adds bundled font files from the resource directory's fonts folder to fontconfig, and asks
 * fontconfig which font best matches a name. One process-wide FontState holds a mutex that every
 * fontconfig call runs under, whether fontconfig has been started, and the canonical paths already
 * added. Each entry point that touches fontconfig locks the mutex and calls startFontconfig first.
 * The name getters for bundled fonts register their file once through std::call_once, and the
 * Verdana getters cache one canCreateFont answer in a function static.
 */
#include "lum/theme/lm_fonts_manager.h"

#include <fontconfig/fontconfig.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>

#include "lum/platform/log.h"
#include "lum/platform/mutex.h"
#include "lum/platform/resources.h"

namespace lum {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFontsFolder = "fonts";

// fontconfig's current configuration is process-wide state; every call into
// it goes through this lock.
struct FontState {
  Mutex mu;
  bool started LUM_GUARDED_BY(mu) = false;
  std::set<std::string> registered LUM_GUARDED_BY(mu);  // canonical paths
};

FontState& fontState() {
  // Allocated and never deleted, so the state outlives static destructors and the atexit handler
  // can still lock it.
  static auto* state = new FontState;
  return *state;
}

// Starts fontconfig on first use. Its configuration and caches are given
// back at exit, so leak checkers see a clean process.
void startFontconfig(FontState& state) LUM_REQUIRES(state.mu) {
  if (state.started) return;
  // Set before FcInit and the atexit call, so one handler is registered per start; the handler
  // clears the flag, so a later call starts fontconfig again.
  state.started = true;
  FcInit();
  std::atexit([] {
    FontState& s = fontState();
    // The handler takes the same lock as every caller, so teardown waits for a fontconfig call
    // running on another thread; the set is cleared because FcFini drops the fonts it names.
    MutexLock lock(s.mu);
    FcFini();
    s.started = false;
    s.registered.clear();
  });
}

const FcChar8* fcText(const std::string& text) { return reinterpret_cast<const FcChar8*>(text.c_str()); }
std::string fromFc(const FcChar8* text) { return text ? std::string(reinterpret_cast<const char*>(text)) : ""; }

// One path component of the fonts folder, nothing that could leave it.
bool isPlainName(std::string_view name) {
  // Rejects empty, "." and "..", and any name with a slash, backslash or NUL; "../x" fails on its
  // slash, while "BIG JOHN" passes.
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

bool isPlainType(std::string_view type) {
  // One to sixteen ASCII letters or digits, so "ttf" and "otf" pass and "t.tf" fails.
  if (type.empty() || type.size() > 16) return false;
  for (char c : type) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

// The canonical path of the resource font, or nothing (with the reason
// logged, except for a file that simply is not there).
std::optional<std::string> resourceFontPath(std::string_view name, std::string_view fontType) {
  if (!isPlainName(name) || !isPlainType(fontType)) {
    Log::line("Refused font resource name: ", name, ".", fontType);
    return std::nullopt;
  }
  const fs::path folder = fs::path(LMResourceHelper::resourceDirectory()) / kFontsFolder;
  const fs::path file = folder / (std::string(name) + "." + std::string(fontType));
  std::error_code ec;
  // A missing or non-regular file returns nothing without a log line; the error_code overloads
  // keep filesystem failures from throwing.
  if (!fs::is_regular_file(file, ec)) return std::nullopt;
  const fs::path realFolder = fs::canonical(folder, ec);
  if (ec) return std::nullopt;
  const fs::path realFile = fs::canonical(file, ec);
  if (ec) return std::nullopt;
  // A link may lead anywhere; only files really inside the folder are taken.
  if (realFile.parent_path() != realFolder) {
    Log::line("Refused font resource outside the fonts folder: ", file.string());
    return std::nullopt;
  }
  // This canonical path is the key in FontState::registered, so two names resolving to one file
  // inside the folder add it only once.
  return realFile.string();
}

template <class Flag>
void registerOnce(Flag& flag, const char* name, const char* type) {
  // The result is dropped; the lambda returns normally, so the flag counts as done even when
  // registration failed, and it is never retried.
  std::call_once(flag, [name, type] { LMFontsManager::registerFontName(name, type); });
}

}  // namespace

std::string LMFontsManager::defaultChineseFontName() { return "STHeitiSC-Light"; }
std::string LMFontsManager::defaultChineseBoldFontName() { return "STHeitiSC-Medium"; }
std::string LMFontsManager::defaultEnglishFontName() { return "HelveticaNeue"; }
std::string LMFontsManager::defaultEnglishLightFontName() { return "HelveticaNeue-Light"; }
std::string LMFontsManager::defaultEnglishBoldFontName() { return "HelveticaNeue-Medium"; }

std::string LMFontsManager::lumioDefaultEnglishFontName() {
  // Computed by one lookup on the first call and kept for the life of the process; a font
  // installed later is not noticed.
  static const bool hasVerdana = canCreateFont("Verdana");
  return hasVerdana ? "Verdana" : defaultEnglishFontName();
}

std::string LMFontsManager::lumioDefaultEnglishLightFontName() {
  static const bool hasVerdana = canCreateFont("Verdana");
  return hasVerdana ? "Verdana" : defaultEnglishLightFontName();
}

std::string LMFontsManager::lumioDefaultEnglishBoldFontName() {
  static const bool hasVerdanaBold = canCreateFont("Verdana-Bold");
  return hasVerdanaBold ? "Verdana-Bold" : defaultEnglishBoldFontName();
}

std::string LMFontsManager::lumioPronunciationFontName() { return defaultEnglishFontName(); }
std::string LMFontsManager::lumioExampleSentenceFontName() { return "TimesNewRomanPSMT"; }

std::string LMFontsManager::lumioPunchDaysTitleFontName() {
  static std::once_flag registered;
  registerOnce(registered, "BIG JOHN", "otf");
  return "Big John";
}

std::string LMFontsManager::lumioPunchDateTileFontName() {
  static std::once_flag registered;
  registerOnce(registered, "126-CAI978", "ttf");
  return "126-CAI978";
}

std::string LMFontsManager::lumioPunchCalendarDayFontName() { return "Avenir-Book"; }

bool LMFontsManager::registerFontName(std::string_view name, std::string_view fontType) {
  if (name.empty()) return false;
  const std::optional<std::string> path = resourceFontPath(name, fontType);
  if (!path) return false;
  FontState& state = fontState();
  MutexLock lock(state.mu);
  startFontconfig(state);
  if (state.registered.count(*path)) return true;
  // A null config means fontconfig's current one; on failure nothing is recorded, so a later call
  // tries the file again.
  if (!FcConfigAppFontAddFile(nullptr, fcText(*path))) {
    Log::line("Failed to load font: ", *path, " is not a font file fontconfig can read");
    return false;
  }
  state.registered.insert(*path);
  return true;
}

std::optional<LMFontsManager::FontMatch> LMFontsManager::bestMatch(std::string_view name, double size) {
  if (name.empty()) return std::nullopt;
  const std::string text(name);
  FontState& state = fontState();
  MutexLock lock(state.mu);
  startFontconfig(state);
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return std::nullopt;
  // The same text is offered as both family and PostScript name, so either kind of name can select
  // the font.
  FcPatternAddString(pattern, FC_FAMILY, fcText(text));
  FcPatternAddString(pattern, FC_POSTSCRIPT_NAME, fcText(text));
  FcPatternAddDouble(pattern, FC_SIZE, size);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (!match) return std::nullopt;
  FontMatch found;
  FcChar8* value = nullptr;
  // Strings from FcPatternGetString point into match, so each is copied by fromFc before match is
  // destroyed below.
  if (FcPatternGetString(match, FC_POSTSCRIPT_NAME, 0, &value) == FcResultMatch) found.postScriptName = fromFc(value);
  // Family may hold several values; indices are read from 0 until the lookup stops reporting a
  // match.
  for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &value) == FcResultMatch; ++i) {
    found.families.push_back(fromFc(value));
  }
  if (FcPatternGetString(match, FC_FILE, 0, &value) == FcResultMatch) found.file = fromFc(value);
  FcPatternDestroy(match);
  return found;
}

bool LMFontsManager::canCreateFont(std::string_view name, double size) {
  // FcFontMatch returns the closest font even for an unknown name, so only exact equality with its
  // PostScript name or one of its families counts.
  const std::optional<FontMatch> match = bestMatch(name, size);
  if (!match) return false;
  if (match->postScriptName == name) return true;
  for (const std::string& family : match->families) {
    if (family == name) return true;
  }
  return false;
}

std::vector<std::string> LMFontsManager::registeredFontFiles() {
  FontState& state = fontState();
  MutexLock lock(state.mu);
  startFontconfig(state);
  std::vector<std::string> files;
  // FcSetApplication holds only fonts the application added, as registerFontName does; the set can
  // be null, which the loop condition covers.
  FcFontSet* set = FcConfigGetFonts(nullptr, FcSetApplication);
  for (int i = 0; set && i < set->nfont; ++i) {
    FcChar8* file = nullptr;
    if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) == FcResultMatch) files.push_back(fromFc(file));
  }
  return files;
}

}  // namespace lum
