/*
 * Converts between characters and HTML character references using the 252-entry HTML 4.01 table.
 * tables() builds a name-to-code-point map and a code-point-to-name map from that table on first
 * use. unescapeHTML finds each "&" and asks parseReference to decode a decimal, hex or named
 * reference; anything it cannot decode is copied as written. escapeHTML walks the text by code
 * point, writes table characters as named entities and, when asked for ASCII-only output, other
 * non-ASCII characters as decimal references. The gtm_ functions wrap both directions for UTF-8
 * strings.
 */
#include "lum/text/html_entities.h"

#include <string>
#include <unordered_map>
#include <utility>

#include "lum/text/styled_text.h"

namespace lum {
namespace {

// One table row: the entity name without "&" and ";", and the code point it decodes to.
struct Entity {
  const char* name;
  UChar32 codePoint;
};

// The HTML 4.01 character entity sets: special, Latin-1 and symbols.
constexpr Entity kEntities[] = {
    // Special characters.
    {"quot", 34}, {"amp", 38}, {"lt", 60}, {"gt", 62},
    {"OElig", 338}, {"oelig", 339}, {"Scaron", 352}, {"scaron", 353}, {"Yuml", 376},
    {"circ", 710}, {"tilde", 732}, {"ensp", 8194}, {"emsp", 8195}, {"thinsp", 8201},
    {"zwnj", 8204}, {"zwj", 8205}, {"lrm", 8206}, {"rlm", 8207}, {"ndash", 8211},
    {"mdash", 8212}, {"lsquo", 8216}, {"rsquo", 8217}, {"sbquo", 8218}, {"ldquo", 8220},
    {"rdquo", 8221}, {"bdquo", 8222}, {"dagger", 8224}, {"Dagger", 8225}, {"permil", 8240},
    {"lsaquo", 8249}, {"rsaquo", 8250}, {"euro", 8364},
    // Latin-1, U+00A0 to U+00FF.
    {"nbsp", 160}, {"iexcl", 161}, {"cent", 162}, {"pound", 163}, {"curren", 164},
    {"yen", 165}, {"brvbar", 166}, {"sect", 167}, {"uml", 168}, {"copy", 169},
    {"ordf", 170}, {"laquo", 171}, {"not", 172}, {"shy", 173}, {"reg", 174},
    {"macr", 175}, {"deg", 176}, {"plusmn", 177}, {"sup2", 178}, {"sup3", 179},
    {"acute", 180}, {"micro", 181}, {"para", 182}, {"middot", 183}, {"cedil", 184},
    {"sup1", 185}, {"ordm", 186}, {"raquo", 187}, {"frac14", 188}, {"frac12", 189},
    {"frac34", 190}, {"iquest", 191}, {"Agrave", 192}, {"Aacute", 193}, {"Acirc", 194},
    {"Atilde", 195}, {"Auml", 196}, {"Aring", 197}, {"AElig", 198}, {"Ccedil", 199},
    {"Egrave", 200}, {"Eacute", 201}, {"Ecirc", 202}, {"Euml", 203}, {"Igrave", 204},
    {"Iacute", 205}, {"Icirc", 206}, {"Iuml", 207}, {"ETH", 208}, {"Ntilde", 209},
    {"Ograve", 210}, {"Oacute", 211}, {"Ocirc", 212}, {"Otilde", 213}, {"Ouml", 214},
    {"times", 215}, {"Oslash", 216}, {"Ugrave", 217}, {"Uacute", 218}, {"Ucirc", 219},
    {"Uuml", 220}, {"Yacute", 221}, {"THORN", 222}, {"szlig", 223}, {"agrave", 224},
    {"aacute", 225}, {"acirc", 226}, {"atilde", 227}, {"auml", 228}, {"aring", 229},
    {"aelig", 230}, {"ccedil", 231}, {"egrave", 232}, {"eacute", 233}, {"ecirc", 234},
    {"euml", 235}, {"igrave", 236}, {"iacute", 237}, {"icirc", 238}, {"iuml", 239},
    {"eth", 240}, {"ntilde", 241}, {"ograve", 242}, {"oacute", 243}, {"ocirc", 244},
    {"otilde", 245}, {"ouml", 246}, {"divide", 247}, {"oslash", 248}, {"ugrave", 249},
    {"uacute", 250}, {"ucirc", 251}, {"uuml", 252}, {"yacute", 253}, {"thorn", 254},
    {"yuml", 255},
    // Symbols, mathematical symbols and Greek letters.
    {"fnof", 402},
    {"Alpha", 913}, {"Beta", 914}, {"Gamma", 915}, {"Delta", 916}, {"Epsilon", 917},
    {"Zeta", 918}, {"Eta", 919}, {"Theta", 920}, {"Iota", 921}, {"Kappa", 922},
    {"Lambda", 923}, {"Mu", 924}, {"Nu", 925}, {"Xi", 926}, {"Omicron", 927},
    {"Pi", 928}, {"Rho", 929}, {"Sigma", 931}, {"Tau", 932}, {"Upsilon", 933},
    {"Phi", 934}, {"Chi", 935}, {"Psi", 936}, {"Omega", 937},
    {"alpha", 945}, {"beta", 946}, {"gamma", 947}, {"delta", 948}, {"epsilon", 949},
    {"zeta", 950}, {"eta", 951}, {"theta", 952}, {"iota", 953}, {"kappa", 954},
    {"lambda", 955}, {"mu", 956}, {"nu", 957}, {"xi", 958}, {"omicron", 959},
    {"pi", 960}, {"rho", 961}, {"sigmaf", 962}, {"sigma", 963}, {"tau", 964},
    {"upsilon", 965}, {"phi", 966}, {"chi", 967}, {"psi", 968}, {"omega", 969},
    {"thetasym", 977}, {"upsih", 978}, {"piv", 982},
    {"bull", 8226}, {"hellip", 8230}, {"prime", 8242}, {"Prime", 8243}, {"oline", 8254},
    {"frasl", 8260}, {"weierp", 8472}, {"image", 8465}, {"real", 8476}, {"trade", 8482},
    {"alefsym", 8501}, {"larr", 8592}, {"uarr", 8593}, {"rarr", 8594}, {"darr", 8595},
    {"harr", 8596}, {"crarr", 8629}, {"lArr", 8656}, {"uArr", 8657}, {"rArr", 8658},
    {"dArr", 8659}, {"hArr", 8660}, {"forall", 8704}, {"part", 8706}, {"exist", 8707},
    {"empty", 8709}, {"nabla", 8711}, {"isin", 8712}, {"notin", 8713}, {"ni", 8715},
    {"prod", 8719}, {"sum", 8721}, {"minus", 8722}, {"lowast", 8727}, {"radic", 8730},
    {"prop", 8733}, {"infin", 8734}, {"ang", 8736}, {"and", 8743}, {"or", 8744},
    {"cap", 8745}, {"cup", 8746}, {"int", 8747}, {"there4", 8756}, {"sim", 8764},
    {"cong", 8773}, {"asymp", 8776}, {"ne", 8800}, {"equiv", 8801}, {"le", 8804},
    {"ge", 8805}, {"sub", 8834}, {"sup", 8835}, {"nsub", 8836}, {"sube", 8838},
    {"supe", 8839}, {"oplus", 8853}, {"otimes", 8855}, {"perp", 8869}, {"sdot", 8901},
    {"lceil", 8968}, {"rceil", 8969}, {"lfloor", 8970}, {"rfloor", 8971}, {"lang", 9001},
    {"rang", 9002}, {"loz", 9674}, {"spades", 9824}, {"clubs", 9827}, {"hearts", 9829},
    {"diams", 9830},
};
// Adding or dropping a row without updating this count fails the build.
static_assert(std::size(kEntities) == 252, "the HTML 4 table has 252 entities");

// byName serves decoding and byCodePoint serves encoding; the string_view values point at the
// static literals in kEntities, so they outlive any caller.
struct Tables {
  std::unordered_map<std::string_view, UChar32> byName;
  std::unordered_map<UChar32, std::string_view> byCodePoint;
};

const Tables& tables() {
  // Built on the first call only, and C++ makes this function-local static initialisation
  // thread-safe; on a duplicate key emplace keeps the first row.
  static const Tables t = [] {
    Tables out;
    for (const Entity& e : kEntities) {
      out.byName.emplace(e.name, e.codePoint);
      out.byCodePoint.emplace(e.codePoint, e.name);
    }
    return out;
  }();
  return t;
}

// Accepts 1 to 0x10FFFF outside the surrogate block, so "&#0;" and "&#xD800;" stay undecoded.
bool isValidScalar(int64_t cp) { return cp > 0 && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF); }

// Returns -1 for any non-hex character, which ends the digit loop below.
int hexValue(UChar c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Parses a reference starting at text[i] == '&'. On success returns the code
// point and sets `end` just past the ";".
std::optional<UChar32> parseReference(const icu::UnicodeString& text, int32_t i, int32_t& end) {
  const int32_t n = text.length();
  int32_t j = i + 1;
  // Numeric form: "&#65;" and "&#x41;" both give 65; for the second, j skips "#" and "x", reads 4
  // then 1 (4*16+1), then requires ";".
  if (j < n && text[j] == '#') {
    ++j;
    int base = 10;
    if (j < n && (text[j] == 'x' || text[j] == 'X')) {
      base = 16;
      ++j;
    }
    int64_t value = 0;
    int32_t digits = 0;
    for (; j < n; ++j) {
      int d = base == 16 ? hexValue(text[j]) : (text[j] >= '0' && text[j] <= '9' ? text[j] - '0' : -1);
      if (d < 0) break;
      value = value * base + d;
      // Once past the Unicode range the value sticks at 0x110000, which isValidScalar rejects, so
      // "&#99999999999;" is left as written.
      if (value > 0x10FFFF) value = 0x110000;  // keeps growing digits from overflowing
      ++digits;
    }
    // Needs at least one digit and a closing ";": "&#;" and "&#65 " both fail and stay literal.
    if (digits == 0 || j >= n || text[j] != ';' || !isValidScalar(value)) return std::nullopt;
    end = j + 1;
    return static_cast<UChar32>(value);
  }
  std::string name;
  // At most 10 ASCII letters and digits are read; if an eleventh follows, text[j] is not ";" and
  // the reference fails.
  for (; j < n && name.size() < 10; ++j) {
    UChar c = text[j];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) break;
    name.push_back(static_cast<char>(c));
  }
  if (name.empty() || j >= n || text[j] != ';') return std::nullopt;
  // Lookup is case-sensitive ("&Auml;" and "&auml;" differ), and `end` is set only when the name
  // is in the table.
  auto cp = htmlEntityCodePoint(name);
  if (cp) end = j + 1;
  return cp;
}

}  // namespace

// Takes the bare name, as in "amp" rather than "&amp;".
std::optional<UChar32> htmlEntityCodePoint(std::string_view name) {
  const auto& byName = tables().byName;
  auto it = byName.find(name);
  if (it == byName.end()) return std::nullopt;
  return it->second;
}

icu::UnicodeString unescapeHTML(const icu::UnicodeString& text) {
  // With no "&" there is nothing to decode, so the text is returned as is.
  if (text.indexOf(u'&') < 0) return text;
  icu::UnicodeString out;
  const int32_t n = text.length();
  int32_t copied = 0;
  // `copied` marks the first character not yet in `out`. After a decoded reference the search
  // resumes at its end, so "&amp;lt;" becomes "&lt;", not "<": each reference is decoded once.
  for (int32_t i = text.indexOf(u'&'); i >= 0 && i < n; i = text.indexOf(u'&', i + 1)) {
    int32_t end = 0;
    auto cp = parseReference(text, i, end);
    if (!cp) continue;
    // Flushes the plain text before the reference; append of a UChar32 writes a surrogate pair for
    // code points above U+FFFF.
    out.append(text, copied, i - copied);
    out.append(*cp);
    copied = end;
    i = end - 1;
  }
  out.append(text, copied, n - copied);
  return out;
}

// Table characters always become names, even when asciiOnly is false: "<" becomes "&lt;" and "é"
// becomes "&eacute;". With asciiOnly, other characters above 0x7F become decimal references, for
// example U+4E2D becomes "&#20013;". The only ASCII characters in the table are the double quote,
// "&", "<" and ">", so an apostrophe passes through.
icu::UnicodeString escapeHTML(const icu::UnicodeString& text, bool asciiOnly) {
  const auto& byCodePoint = tables().byCodePoint;
  icu::UnicodeString out;
  for (int32_t i = 0; i < text.length();) {
    UChar32 cp = text.char32At(i);
    i += U16_LENGTH(cp);
    auto it = byCodePoint.find(cp);
    if (it != byCodePoint.end()) {
      out.append(u'&');
      // Table names are stored as UTF-8 views, so each one is converted before it is appended.
      out.append(icu::UnicodeString::fromUTF8(icu::StringPiece(it->second.data(), static_cast<int32_t>(it->second.size()))));
      out.append(u';');
    } else if (asciiOnly && cp > 0x7F) {
      out.append(icu::UnicodeString::fromUTF8("&#" + std::to_string(cp) + ";"));
    } else {
      out.append(cp);
    }
  }
  return out;
}

// UTF-8 in and out; only characters with a table name are escaped.
std::string gtm_stringByEscapingForHTML(std::string_view text) { return toUTF8(escapeHTML(toUnicode(text), false)); }

std::string gtm_stringByEscapingForAsciiHTML(std::string_view text) {
  return toUTF8(escapeHTML(toUnicode(text), true));
}

// UTF-8 wrapper of unescapeHTML.
std::string gtm_stringByUnescapingFromHTML(std::string_view text) { return toUTF8(unescapeHTML(toUnicode(text))); }

}  // namespace lum
