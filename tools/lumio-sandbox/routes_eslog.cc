// The event-logging host's upload: "POST /eslog/log/" with the form pairs
// "app_key", "field_data" and "signature". The signature is the lowercase hex
// MD5 of app key, platform, code name, field_data and secret joined by "||";
// the code name is not sent, so each accepted code name is tried in turn.
// Answers {"status_code": 0} on success. A refused batch gets a non-zero
// "status_code" with HTTP 200, so clients drop it instead of sending it again.
#include "lum/platform/encoding.h"
#include "sandbox_internal.h"

namespace lum::sandbox {
namespace {

Reply refuse(int code, const std::string& msg) { return Reply{200, Json{{"status_code", code}, {"msg", msg}}, {}}; }

std::optional<std::string> textOf(const Json& entry, const char* key) {
  auto it = entry.find(key);
  if (it == entry.end() || it->is_null()) return std::nullopt;
  if (it->is_string()) return it->get<std::string>();
  if (it->is_number_integer()) return std::to_string(it->get<int64_t>());
  return it->dump();
}

}  // namespace

Reply handleEventLog(Context& context, const httplib::Request& request) {
  const std::string type = request.get_header_value("Content-Type");
  if (!type.empty() && type.rfind("application/x-www-form-urlencoded", 0) != 0)
    return refuse(415, "the body must be a form");
  std::map<std::string, std::string> form;
  for (auto& [k, v] : decodeFormURLEncoded(request.body)) form.emplace(k, v);
  for (const char* key : {"app_key", "field_data", "signature"}) {
    if (form.find(key) == form.end()) return refuse(400, std::string(key) + " is required");
  }
  const Options& o = context.options;
  if (!sameSecret(form["app_key"], o.logAppKey)) return refuse(403, "unknown app_key");

  std::string signature = form["signature"];
  for (auto& c : signature) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::optional<std::string> codename;
  for (const auto& name : o.logCodenames) {
    const std::string expected =
        md5Hex(o.logAppKey + "||" + o.logPlatform + "||" + name + "||" + form["field_data"] + "||" + o.logSecret);
    if (sameSecret(signature, expected)) codename = name;
  }
  if (!codename) return refuse(403, "bad signature");

  auto batch = parseJson(form["field_data"]);
  if (!batch || !batch->is_object() || batch->empty()) return refuse(400, "field_data must be a non-empty object");
  for (const auto& [action, entries] : batch->items()) {
    if (action.empty() || !entries.is_array() || entries.empty())
      return refuse(400, "each action must hold a non-empty list");
    for (const auto& entry : entries) {
      if (!entry.is_object()) return refuse(400, "each entry must be an object");
      auto diff = entry.find("diff");
      if (diff == entry.end() || !diff->is_number()) return refuse(400, "each entry needs a numeric diff");
    }
  }

  const int64_t now = nowSeconds();
  const bool stored = context.db.transaction([&] {
    for (const auto& [action, entries] : batch->items()) {
      for (const auto& entry : entries) {
        const auto userId = textOf(entry, "user_id");
        const auto deviceId = textOf(entry, "device_id");
        if (!context.db.run("INSERT INTO events (received_at, codename, action, user_id, device_id, diff, data) "
                            "VALUES (?, ?, ?, ?, ?, ?, ?)",
                            {now, *codename, action, userId ? Value(*userId) : Value(nullptr),
                             deviceId ? Value(*deviceId) : Value(nullptr),
                             static_cast<int64_t>(entry["diff"].get<double>()),
                             entry.dump(-1, ' ', false, Json::error_handler_t::replace)}))
          return false;
      }
    }
    return true;
  });
  // A storage failure is ours, not the batch's: a 5xx makes the client keep it.
  if (!stored) return Reply{503, Json{{"status_code", 503}, {"msg", "cannot store the batch"}}, {}};
  return Reply{200, Json{{"status_code", 0}}, {}};
}

}  // namespace lum::sandbox
