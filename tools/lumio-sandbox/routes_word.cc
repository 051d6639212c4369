// Word look-up, the study list, the word's applets and their prices, and the
// stand-ins for the HTTP DNS resolver and the IP information service.
//
// The dictionary is a small built-in table; learnings and applet ownership
// live in tables of their own, created on first use.
#include <cctype>

#include "sandbox_internal.h"

namespace lum::sandbox {
namespace {

// Lowercases byte by byte. The cast to unsigned char keeps bytes above 127 in the range
// std::tolower accepts; in the default C locale only ASCII letters change, so multibyte UTF-8 text
// is compared as its raw bytes.
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

Json item(const char* pos, const std::string& defn) { return Json{{"pos", pos}, {"defn", defn}}; }

// One dictionary row. cn and en are arrays of {pos, defn} objects, and examples is an array of
// example objects. The text fields point at string literals, so they stay valid for the whole
// program.
struct Entry {
  int64_t id;
  const char* content;
  const char* uk;
  const char* us;
  Json cn;
  Json en;
  Json examples;
};

// Built once on the first call as a function-local static. Its ids are the vocabulary ids that the
// learnings table and the request ids refer to.
const std::vector<Entry>& dictionary() {
  static const std::vector<Entry> entries = {
      {1, "run", "rʌn", "rʌn", Json::array({item("v.", "跑；奔跑"), item("n.", "跑步")}),
       Json::array({item("v.", "move at a speed faster than a walk; <vocab>run</vocab> fast"),
                    item("n.", "an act of running")}),
       Json::array({{{"id", 101}, {"annotation", "She <vocab>ran</vocab> to the station."},
                     {"translation", "她跑到了车站。"}}})},
      {2, "hello", "həˈləʊ", "həˈloʊ", Json::array({item("int.", "你好")}),
       Json::array({item("int.", "used as a greeting &amp; to begin a call")}),
       Json::array({{{"id", 102}, {"annotation", "<vocab>Hello</vocab>, how are you?"}, {"translation", "你好吗？"}}})},
      {3, "C++", "ˌsiː plʌs ˈplʌs", "ˌsi plʌs ˈplʌs", Json::array({item("n.", "一种编程语言")}),
       Json::array({item("n.", "a programming language; <vocab>C++</vocab> extends C")}), Json::array()},
      {4, "naïve", "naɪˈiːv", "nɑˈiv", Json::array({item("adj.", "天真的")}),
       Json::array({item("adj.", "showing a lack of experience 😀")}), Json::array()},
      {5, "a&b", "", "", Json::array({item("n.", "测试词")}), Json::array({item("n.", "a test entry")}), Json::array()},
  };
  return entries;
}

// Case-insensitive linear scan that returns the first match, or null. Example: "RUN" finds "run"
// and "c++" finds "C++". The pointer refers into the static vector and never dangles.
const Entry* findEntry(const std::string& word) {
  for (const auto& e : dictionary()) {
    if (lower(e.content) == lower(word)) return &e;
  }
  return nullptr;
}

const Entry* entryById(int64_t id) {
  for (const auto& e : dictionary()) {
    if (e.id == id) return &e;
  }
  return nullptr;
}

// Cheap when the tables exist; a sandbox may open a fresh database at any time.
void ensureTables(Context& context) {
  // The two UNIQUE constraints carry the logic. (user_id, vocabulary_id) lets addLearning's INSERT
  // OR IGNORE keep one learning per word. (user_id, code_name) is the conflict target that
  // buyApplet's upsert needs.
  context.db.run(
        "CREATE TABLE IF NOT EXISTS learnings (id INTEGER PRIMARY KEY AUTOINCREMENT, user_id INTEGER NOT NULL, "
        "vocabulary_id INTEGER NOT NULL, sense INTEGER NOT NULL DEFAULT 0, retention INTEGER NOT NULL DEFAULT 0, "
        "UNIQUE(user_id, vocabulary_id))");
    context.db.run(
        "CREATE TABLE IF NOT EXISTS user_applets (id INTEGER PRIMARY KEY AUTOINCREMENT, user_id INTEGER NOT NULL, "
        "code_name TEXT NOT NULL, state INTEGER NOT NULL, buy_time TEXT NOT NULL, due_date TEXT NOT NULL, "
        "UNIQUE(user_id, code_name))");
}

// num_sense counts the English definitions. With a learning, both id and learning_id become the
// learning's id and only object_id keeps the vocabulary id. Example: word 1 with learning 7 gives
// id 7, object_id 1.
Json wordJson(const Entry& e, std::optional<int64_t> learningId, int64_t sense) {
  Json out{{"id", e.id},
           {"object_id", e.id},
           {"content", e.content},
           {"content_type", "vocabulary"},
           {"num_sense", e.en.size()},
           {"sense_id", sense},
           {"pronunciations", {{"uk", e.uk}, {"us", e.us}}},
           {"audio_name", std::to_string(e.id)},
           {"audio_addresses",
            {{"uk", Json::array({"https://media.lumio.test/audio/uk/" + std::to_string(e.id) + ".mp3"})},
             {"us", Json::array({"https://media.lumio.test/audio/us/" + std::to_string(e.id) + ".mp3"})}}},
           {"definitions", {{"cn", e.cn}, {"en", e.en}}}};
  if (learningId) {
    out["learning_id"] = *learningId;
    out["id"] = *learningId;
  }
  return out;
}

// Returns (learning id, sense), or nullopt when there is no signed-in account or no row. The
// UNIQUE constraint means at most one row can match.
std::optional<std::pair<int64_t, int64_t>> learningOf(Context& context, const std::optional<Account>& account,
                                                      int64_t vocabularyId) {
  if (!account) return std::nullopt;
  auto row = context.db.one("SELECT id, sense FROM learnings WHERE user_id = ? AND vocabulary_id = ?",
                            {account->id, vocabularyId});
  if (!row) return std::nullopt;
  return std::make_pair(integer((*row)[0]), integer((*row)[1]));
}

// Splits a comma-separated list into ids, keeping order and duplicates. The loop runs while start
// <= size, so an empty string yields one empty part and a trailing comma yields a final empty
// part; both get a 400. The 18-digit cap keeps std::stoll within int64 range, since the largest
// int64 has 19 digits. Example: "1,2" gives part "1", then part "2" with comma at npos set to
// size; start then becomes size + 1 and the loop ends.
std::vector<int64_t> idList(const std::string& text) {
  std::vector<int64_t> ids;
  size_t start = 0;
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    const std::string part = text.substr(start, comma - start);
    if (part.empty() || part.size() > 18 || part.find_first_not_of("0123456789") != std::string::npos)
      fail(400, "ids must be numbers separated by commas", 400);
    ids.push_back(std::stoll(part));
    start = comma + 1;
  }
  return ids;
}

// ---- words ----

Reply search(Context& context, Call& call) {
  // Must run before learningOf, which queries the learnings table.
  ensureTables(context);
  const Entry* e = findEntry(needText(call, "word"));
  if (!e) fail(404, "没有找到该单词");
  const auto learning = learningOf(context, call.account, e->id);
  // A word not yet on the caller's list reports sense 0 and carries no learning_id.
  return ok(wordJson(*e, learning ? std::optional<int64_t>(learning->first) : std::nullopt,
                     learning ? learning->second : 0));
}

Reply examples(Context&, Call& call) {
  const Entry* e = entryById(needInt(call, "vocabulary_id"));
  // An unknown vocabulary id gives an empty array, not an error.
  return ok(e ? e->examples : Json::array());
}

Reply autocomplete(Context&, Call& call) {
  const std::string prefix = lower(needText(call, "word"));
  Json out = Json::array();
  for (const auto& e : dictionary()) {
    // rfind(prefix, 0) == 0 only tests position 0, so this is a prefix match; an empty prefix
    // matches every entry. cn[0] exists because every entry has at least one Chinese definition.
    if (lower(e.content).rfind(prefix, 0) == 0) out.push_back({{"word", e.content}, {"defn", e.cn[0]["defn"]}});
  }
  return ok(out);
}

Reply translate(Context&, Call& call) {
  const std::string text = needText(call, "word");
  Json defns = Json::array();
  if (const Entry* e = findEntry(text)) defns.push_back(wordJson(*e, std::nullopt, 0));
  // On a hit, translated is the first Chinese definition. Otherwise the input comes back with a
  // fixed prefix and defns is empty.
  const Json translated = defns.empty() ? Json("（沙盒）" + text) : defns[0]["definitions"]["cn"][0]["defn"];
  return ok(Json{{"translated", translated}, {"defns", defns}});
}

Reply vocabularies(Context&, Call& call) {
  Json out = Json::array();
  for (int64_t id : idList(needText(call, "ids"))) {
    // Unknown ids are skipped silently. Known ones keep the request's order and duplicates.
    if (const Entry* e = entryById(id)) out.push_back(wordJson(*e, std::nullopt, 0));
  }
  return ok(out);
}

// ---- the study list ----

Reply addLearning(Context& context, Call& call) {
  ensureTables(context);
  const Account& account = needAccount(call);
  std::vector<int64_t> ids;
  // vocabulary_ids takes precedence; id is only required when it is absent.
  if (auto many = optText(call, "vocabulary_ids")) {
    ids = idList(*many);
  } else {
    ids.push_back(needInt(call, "id"));
  }
  Json added = Json::array();
  for (int64_t id : ids) {
    // Ids are checked one at a time, so any ids before an unknown one are already inserted when
    // the 404 is raised.
    if (!entryById(id)) fail(404, "no such word");
    // INSERT OR IGNORE with the UNIQUE constraint makes re-adding a word a no-op, and the existing
    // learning id is returned.
    context.db.run("INSERT OR IGNORE INTO learnings (user_id, vocabulary_id) VALUES (?, ?)", {account.id, id});
    // Dereferencing is sound here, because the row was either just inserted or already existed for
    // this account.
    added.push_back(learningOf(context, account, id)->first);
  }
  // The {"id"} shape appears only for the single-id form. A vocabulary_ids list holding one id
  // still gets {"ids": [...]}.
  return ok(ids.size() == 1 && !optText(call, "vocabulary_ids") ? Json{{"id", added[0]}} : Json{{"ids", added}});
}

Reply listLearnings(Context& context, Call& call) {
  ensureTables(context);
  const Account& account = needAccount(call);
  Json out = Json::array();
  // With vocabulary_ids the ids are vocabulary ids. Otherwise ids is required and holds learning
  // ids.
  const bool byWord = optText(call, "vocabulary_ids").has_value();
  for (int64_t id : idList(byWord ? needText(call, "vocabulary_ids") : needText(call, "ids"))) {
    // Only one of two fixed SQL fragments is appended, and the id stays a bound parameter.
    auto row = context.db.one(std::string("SELECT id, vocabulary_id, sense FROM learnings WHERE user_id = ? AND ") +
                                  (byWord ? "vocabulary_id = ?" : "id = ?"),
                              {account.id, id});
    // Ids with no row for this account are skipped, as are rows whose word is not in the
    // dictionary.
    if (!row) continue;
    if (const Entry* e = entryById(integer((*row)[1]))) out.push_back(wordJson(*e, integer((*row)[0]), integer((*row)[2])));
  }
  return ok(out);
}

Reply deleteLearnings(Context& context, Call& call) {
  ensureTables(context);
  const Account& account = needAccount(call);
  int removed = 0;
  for (int64_t id : idList(needText(call, "ids"))) {
    context.db.run("DELETE FROM learnings WHERE user_id = ? AND id = ?", {account.id, id});
    // changes() reports the rows the previous DELETE removed, 0 or 1. An id owned by another user
    // or repeated in the list adds nothing.
    removed += context.db.changes();
  }
  return ok(Json{{"removed", removed}});
}

Reply updateLearning(Context& context, Call& call) {
  ensureTables(context);
  const Account& account = needAccount(call);
  // Capture 0 is the learning id from the path.
  const int64_t id = captureInt(call, 0);
  // This check is the only ownership guard, because the UPDATEs below filter by id alone.
  if (!context.db.one("SELECT id FROM learnings WHERE user_id = ? AND id = ?", {account.id, id}))
    fail(404, "not found", 404);
  // If both sense and retention are sent, only sense is written; without sense, retention is
  // required.
  if (auto sense = optInt(call, "sense")) {
    context.db.run("UPDATE learnings SET sense = ? WHERE id = ?", {*sense, id});
  } else {
    context.db.run("UPDATE learnings SET retention = ? WHERE id = ?", {needInt(call, "retention"), id});
  }
  return ok(Json{{"id", id}});
}

// ---- applets ----

bool knownApplet(const std::string& code) {
  // Must stay in step with the list userApplets iterates.
  return code == "collins" || code == "roots" || code == "affixes" || code == "oxford";
}

// Returns JSON null when the user has no row. State 3 reads as disabled and any other value as
// enabled; this file only ever stores 1 or 3.
Json statusJson(Context& context, int64_t userId, const std::string& code) {
  auto row = context.db.one("SELECT id, state, buy_time, due_date FROM user_applets WHERE user_id = ? AND code_name = ?",
                            {userId, code});
  if (!row) return nullptr;
  const int64_t state = integer((*row)[1]);
  return Json{{"id", integer((*row)[0])}, {"applet", code},         {"code_name", code},
              {"state", state},           {"state_name", state == 3 ? "disabled" : "enabled"},
              {"buy_time", text((*row)[2])}, {"due_date", text((*row)[3])}};
}

Reply myApplet(Context& context, Call& call) {
  ensureTables(context);
  const Account& account = needAccount(call);
  const std::string code = call.captures.at(0);
  if (!knownApplet(code)) fail(404, "no such applet", 404);
  // user_applet is null for an applet not yet bought, and buy_records is always empty.
  return ok(Json{{"user_applet", statusJson(context, account.id, code)}, {"buy_records", Json::array()}});
}

Reply userApplets(Context& context, Call& call) {
  ensureTables(context);
  // Only requires a signed-in caller; whose applets are listed comes from the path.
  needAccount(call);
  const int64_t userId = captureInt(call, 0);
  Json out = Json::array();
  for (const char* code : {"collins", "roots", "affixes", "oxford"}) {
    Json status = statusJson(context, userId, code);
    if (!status.is_null()) out.push_back(status);
  }
  return ok(out);
}

Reply prices(Context&, Call& call) {
  const std::string code = needText(call, "code");
  if (!knownApplet(code)) fail(404, "no such applet", 404);
  // Only the exact text "1" enables in-app purchase, and a missing iap parameter is rejected by
  // needText.
  const bool iap = needText(call, "iap") == "1";
  Json out = Json::array();
  // Price ids 1 and 2 must match the 7 and 365 day terms in buyApplet.
  out.push_back({{"id", 1}, {"duration", 7}, {"price", 0}, {"is_trial", true}, {"is_iap", false}});
  out.push_back({{"id", 2}, {"duration", 365}, {"price", 300}, {"is_trial", false}, {"is_iap", iap},
                 {"iap_price", iap ? 30 : 0}, {"iap_product_id", iap ? "com.lumio.applet." + code + ".year" : ""}});
  return ok(out);
}

Reply setAppletState(Context& context, Call& call) {
  ensureTables(context);
  const Account& account = needAccount(call);
  const int64_t id = captureInt(call, 0);
  auto row = context.db.one("SELECT code_name FROM user_applets WHERE id = ? AND user_id = ?", {id, account.id});
  if (!row) fail(404, "not found", 404);
  // Any non-zero disable stores 3 (disabled) and zero stores 1 (enabled).
  context.db.run("UPDATE user_applets SET state = ? WHERE id = ?", {needInt(call, "disable") != 0 ? 3 : 1, id});
  // The code_name read during the ownership check is what lets the updated status be rebuilt.
  return ok(statusJson(context, account.id, text((*row)[0])));
}

Reply buyApplet(Context& context, Call& call) {
  ensureTables(context);
  const Account& account = needAccount(call);
  const std::string code = call.captures.at(0);
  if (!knownApplet(code)) fail(404, "no such applet", 404);
  const int64_t priceId = needInt(call, "price_id");
  if (priceId != 1 && priceId != 2) fail(400, "no such price");
  const int64_t now = nowSeconds();
  // Example: price 2 gives a due date of now + 365 * 86400 seconds.
  const int64_t days = priceId == 1 ? 7 : 365;
  // Buying again upserts the row: the state resets to enabled and the term restarts from now
  // rather than extending the old due date.
  context.db.run(
      "INSERT INTO user_applets (user_id, code_name, state, buy_time, due_date) VALUES (?, ?, 1, ?, ?) "
      "ON CONFLICT(user_id, code_name) DO UPDATE SET state = 1, buy_time = excluded.buy_time, due_date = excluded.due_date",
      {account.id, code, localDateTime(now, "Asia/Shanghai"), localDate(now + days * 86400, "Asia/Shanghai")});
  return ok(Json{{"user_applet", statusJson(context, account.id, code)}});
}

// ---- resolver and IP information stand-ins ----

// Names under the service's domain resolve to the sandbox itself.
Reply resolve(Context& context, Call& call) {
  const std::string name = lower(needText(call, "dn"));
  std::string domain = lower(context.options.cookieDomain);
  // A cookie domain such as ".example.test" loses its leading dot so it can be compared with plain
  // names.
  if (!domain.empty() && domain.front() == '.') domain.erase(0, 1);
  std::string answer;
  // Matches the domain itself or a subdomain. Example: "api.example.test" matches, but
  // "badexample.test" does not, because the suffix must begin with a dot.
  if (!domain.empty() && (name == domain || (name.size() > domain.size() && name.ends_with("." + domain))))
    answer = context.options.bindAddress + ",600";
  Reply reply;
  reply.raw = answer;
  reply.rawType = "text/plain";
  return reply;
}

Reply ipInfo(Context&, Call& call) {
  const std::string ip = needText(call, "ip");
  // "myip" means the caller's own remote address; any other value is echoed back unchecked.
  const std::string address = ip == "myip" ? call.http.remote_addr : ip;
  // Built directly rather than through ok, so it carries its own {code, data} envelope.
  return Reply{200, Json{{"code", 0}, {"data", {{"ip", address}, {"country", "沙盒"}, {"isp", "loopback"}}}}, {}};
}

}  // namespace

void addWordRoutes(std::vector<Route>& routes) {
  // Each pattern is compiled into a std::regex once, when the routes are registered.
  auto add = [&](const char* method, const char* pattern, Handler handler) {
    routes.push_back({method, std::regex(pattern), std::move(handler)});
  };
  add("GET", "/api/v1/lexio/search/", search);
  add("GET", "/api/v1/lexio/example/sys/", examples);
  add("GET", "/api/v1/lexio/vocabulary/search/", autocomplete);
  add("GET", "/api/v1/lexio/vocabulary/trans/", translate);
  add("GET", "/api/v1/lexio/vocabulary/", vocabularies);
  // The learning path serves three methods: POST adds, GET lists and PUT deletes by the ids list.
  // PUT with a number in the path updates one learning instead.
  add("POST", "/api/v1/lexio/learning/", addLearning);
  add("GET", "/api/v1/lexio/learning/", listLearnings);
  add("PUT", "/api/v1/lexio/learning/", deleteLearnings);
  add("PUT", "/api/v1/lexio/learning/([0-9]+)", updateLearning);
  add("GET", "/api/v1/market/userapplet/applet/([^/]+)/", myApplet);
  add("GET", "/api/v1/market/userapplet/([0-9]+)/", userApplets);
  add("GET", "/api/v1/market/applet/price/", prices);
  add("PUT", "/api/v1/market/userapplet/id/([0-9]+)/", setAppletState);
  add("POST", "/api/v1/market/([a-z]+)/buy/", buyApplet);
  add("GET", "/d", resolve);
  add("GET", "/service/getIpInfo.php", ipInfo);
}

}  // namespace lum::sandbox
