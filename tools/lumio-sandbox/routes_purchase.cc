// Purchases and coins: receipt posting and status polling (playing the app
// store's verifier as well), coin balances, packages, the price list with its
// promotion, the statement, the promotion callback, Alipay and WeChat Pay
// orders, and the purchase-log host's "POST /iap".
//
// A posted receipt is the store simulator's receipt (Base64 of its JSON,
// "bundle_id" and "in_app"). Its ruling: 4 (invalid) when it does not decode
// or names a bundle outside the accepted code names, 3 (duplicated) when
// every transaction in it was credited before, else 0 (passed) after
// "pendingPolls" answers of 1. Passing credits the coins of every coin
// transaction once. The config's "purchase" object may force the answers:
// "validatedStatus" (0-4), "pendingPolls" (default 1), "receiptAnswer"
// (401, 404 or 409: the receipt post's envelope code).
#include "lum/platform/encoding.h"
#include "sandbox_internal.h"

namespace lum::sandbox {
namespace {

// Every handler that touches these tables calls this first, and repeated runs change nothing.
// Because transaction_id is the key of iap_credited, each transaction pays out at most once across
// all receipts and users.
void ensureTables(Context& context) {
  static const char* kSchema[] = {
      "CREATE TABLE IF NOT EXISTS iap_receipts (id INTEGER PRIMARY KEY AUTOINCREMENT, user_id INTEGER NOT NULL,"
      " transactions TEXT NOT NULL, polls_left INTEGER NOT NULL, status INTEGER NOT NULL)",
      "CREATE TABLE IF NOT EXISTS iap_credited (transaction_id TEXT PRIMARY KEY, user_id INTEGER NOT NULL,"
      " receipt_id INTEGER NOT NULL)",
      "CREATE TABLE IF NOT EXISTS coin_accounts (user_id INTEGER PRIMARY KEY, prize INTEGER NOT NULL DEFAULT 0,"
      " charge INTEGER NOT NULL DEFAULT 0)",
      "CREATE TABLE IF NOT EXISTS coin_bills (id INTEGER PRIMARY KEY AUTOINCREMENT, user_id INTEGER NOT NULL,"
      " value INTEGER NOT NULL, pre INTEGER NOT NULL, post INTEGER NOT NULL, note TEXT NOT NULL,"
      " type TEXT NOT NULL, ts TEXT NOT NULL)",
      "CREATE TABLE IF NOT EXISTS purchase_logs (id INTEGER PRIMARY KEY AUTOINCREMENT, receipt_sha256 TEXT NOT NULL,"
      " user_id TEXT, retry INTEGER NOT NULL)",
  };
  for (const char* sql : kSchema) context.db.run(sql);
}

const Json& purchaseConfig(const Context& context) { return context.options.purchase; }

// Defaults to "lexio". Any name outside the five answers 400.
std::string productOf(const Call& call) {
  const std::string product = optText(call, "product").value_or("lexio");
  for (const char* known : {"lexio", "auris", "gazetta", "phrasa", "libra"}) {
    if (product == known) return product;
  }
  fail(400, "unknown product " + product);
}

// Three packages per product. The product id embeds the coin count, for example
// com.lumio.auris_coins_300, which coinsOf later reads back when crediting.
Json packages(const std::string& product) {
  Json list = Json::array();
  for (const auto& [coins, price] : std::vector<std::pair<int, int>>{{60, 6}, {300, 30}, {680, 68}}) {
    list.push_back(Json{{"iap_price", price},
                        {"coins", coins},
                        {"iap_product_id", "com.lumio." + product + "_coins_" + std::to_string(coins)},
                        {"price", price}});
  }
  return list;
}

// Reads the digits after the last "_coins_": "com.lumio.lexio_coins_680" gives 680. A missing
// marker, no digits, a non-digit or more than six digits gives 0. The six-digit cap also keeps
// stoll far inside its range.
int64_t coinsOf(const std::string& productId) {
  const size_t at = productId.rfind("_coins_");
  if (at == std::string::npos) return 0;
  const std::string digits = productId.substr(at + 7);
  if (digits.empty() || digits.size() > 6 || digits.find_first_not_of("0123456789") != std::string::npos) return 0;
  return std::stoll(digits);
}

std::pair<int64_t, int64_t> account(Context& context, int64_t userId) {
  // INSERT OR IGNORE makes sure a row exists, at zero, before it is read, so a new user reads (0,
  // 0). The pair is (prize, charge).
  context.db.run("INSERT OR IGNORE INTO coin_accounts (user_id) VALUES (?)", {userId});
  auto row = context.db.one("SELECT prize, charge FROM coin_accounts WHERE user_id = ?", {userId});
  return row ? std::make_pair(integer((*row)[0]), integer((*row)[1])) : std::make_pair<int64_t, int64_t>(0, 0);
}

// The in-app entries of a posted receipt, or nothing when it is not one of
// an accepted app.
std::optional<Json> decodeReceipt(Context& context, const std::string& receipt) {
  // Each failure below makes the whole receipt invalid, which postReceipt turns into status 4.
  std::optional<std::string> bytes = base64Decode(receipt);
  if (!bytes) return std::nullopt;
  std::optional<Json> json = parseJson(*bytes);
  if (!json || !json->is_object()) return std::nullopt;
  auto bundle = jsonString(*json, "bundle_id");
  const auto& names = context.options.logCodenames;
  // bundle_id must equal one of options.logCodenames exactly.
  if (!bundle || std::find(names.begin(), names.end(), *bundle) == names.end()) return std::nullopt;
  const Json* inApp = jsonMember(*json, "in_app");
  if (!inApp || !inApp->is_array()) return std::nullopt;
  Json entries = Json::array();
  for (const Json& item : *inApp) {
    auto id = jsonString(item, "transaction_id");
    auto product = jsonString(item, "product_id");
    // One entry without a string transaction_id or product_id rejects the whole receipt, not just
    // that entry.
    if (!id || !product) return std::nullopt;
    entries.push_back(Json{{"transaction_id", *id}, {"product_id", *product}});
  }
  return entries;
}

Reply postReceipt(Context& context, Call& call) {
  ensureTables(context);
  const Account& user = needAccount(call);
  const std::string receipt = needText(call, "receipt");
  const Json& config = purchaseConfig(context);
  // Checked before decoding, so a forced 401, 404 or 409 refuses even a well-formed receipt. Other
  // values of receiptAnswer are ignored.
  if (auto forced = jsonInt(config, "receiptAnswer")) {
    if (*forced == 401 || *forced == 404 || *forced == 409) fail(static_cast<int>(*forced), "receipt refused");
  }
  std::optional<Json> entries = decodeReceipt(context, receipt);
  int64_t status = 0;
  if (!entries) {
    status = 4;
    entries = Json::array();
  } else if (!entries->empty()) {
    bool allCredited = true;
    for (const Json& e : *entries) {
      allCredited = allCredited && context.db.one("SELECT 1 FROM iap_credited WHERE transaction_id = ?",
                                                  {e["transaction_id"].get<std::string>()});
    }
    if (allCredited) status = 3;
  }
  // A forced validatedStatus in 0..4 overrides the ruling, even for a receipt that did not decode.
  // A negative pendingPolls counts as 0, so the first poll then answers the final status.
  if (auto forced = jsonInt(config, "validatedStatus"); forced && *forced >= 0 && *forced <= 4) status = *forced;
  const int64_t polls = std::max<int64_t>(0, jsonInt(config, "pendingPolls").value_or(1));
  // Stores the normalised entries, holding only transaction_id and product_id, or an empty array
  // for an invalid receipt. The reply carries the new row id, which receiptStatus takes in its
  // path.
  context.db.run("INSERT INTO iap_receipts (user_id, transactions, polls_left, status) VALUES (?, ?, ?, ?)",
                 {user.id, toJsonText(*entries), polls, status});
  return ok(Json{{"id", context.db.lastInsertId()}});
}

// Runs as one transaction. For each entry, INSERT OR IGNORE claims the transaction id. changes()
// == 0 means an earlier credit by any receipt claimed it already, so the entry is skipped. A
// claimed product worth 0 coins is recorded but pays nothing. Example: prize 10, charge 60 and 300
// coins give a bill with pre 70 and post 370.
void credit(Context& context, int64_t userId, int64_t receiptId, const Json& entries) {
  context.db.transaction([&] {
    for (const Json& e : entries) {
      const std::string id = e["transaction_id"].get<std::string>();
      const int64_t coins = coinsOf(e["product_id"].get<std::string>());
      context.db.run("INSERT OR IGNORE INTO iap_credited (transaction_id, user_id, receipt_id) VALUES (?, ?, ?)",
                     {id, userId, receiptId});
      if (context.db.changes() == 0 || coins == 0) continue;
      // The balance is read again for each entry, so each bill's pre includes the entries credited
      // before it in this loop.
      auto [prize, charge] = account(context, userId);
      context.db.run("UPDATE coin_accounts SET charge = charge + ? WHERE user_id = ?", {coins, userId});
      context.db.run("INSERT INTO coin_bills (user_id, value, pre, post, note, type, ts) VALUES (?, ?, ?, ?, ?, ?, ?)",
                     {userId, coins, prize + charge, prize + charge + coins, "充值金币", "charge",
                      localDateTime(nowSeconds(), "Asia/Shanghai")});
    }
    return true;
  });
}

Reply receiptStatus(Context& context, Call& call) {
  ensureTables(context);
  const Account& user = needAccount(call);
  const int64_t id = captureInt(call, 0);
  // The user_id condition makes another user's receipt id answer 404, like a missing one.
  auto row = context.db.one("SELECT transactions, polls_left, status FROM iap_receipts WHERE id = ? AND user_id = ?",
                            {id, user.id});
  if (!row) fail(404, "receipt not found");
  const Json entries = parseJson(text((*row)[0])).value_or(Json::array());
  Json ids = Json::array();
  for (const Json& e : entries) ids.push_back(e["transaction_id"]);
  // While polls_left > 0, each poll spends one and answers 1 (pending). With pendingPolls 1, the
  // first poll answers 1 and the second and later polls give the stored status.
  if (integer((*row)[1]) > 0) {
    context.db.run("UPDATE iap_receipts SET polls_left = polls_left - 1 WHERE id = ?", {id});
    return ok(Json{{"validated_status", 1}, {"transaction", ids}});
  }
  const int64_t status = integer((*row)[2]);
  // Status 0 calls credit on every poll after the pending ones. The claims in iap_credited make
  // the repeated calls pay nothing.
  if (status == 0) credit(context, user.id, id, entries);
  return ok(Json{{"validated_status", status}, {"transaction", ids}});
}

Reply balance(Context& context, Call& call) {
  ensureTables(context);
  auto [prize, charge] = account(context, needAccount(call).id);
  return ok(Json{{"balance", prize + charge}, {"prize_balance", prize}, {"charge_balance", charge}});
}

Reply rechargeCase(Context&, Call& call) { return ok(packages(productOf(call))); }

Reply coinsPolicy(Context&, Call& call) {
  return ok(Json{{"promotion",
                  {{"description", "充值满 300 金币加赠 30 金币"},
                   {"detail_image_url", ""},
                   {"end_date", "2099-12-31"},
                   {"image_url", ""},
                   {"is_closed", false},
                   {"name", "sandbox"},
                   {"remain_amount", 1000},
                   {"sale_message", "加赠 10%"},
                   {"start_date", "2020-01-01"},
                   {"threshold", 300}}},
                 {"policies", packages(productOf(call))}});
}

Reply coinBill(Context& context, Call& call) {
  ensureTables(context);
  const Account& user = needAccount(call);
  // Out-of-range values are adjusted, not refused: ipp is clamped to 1..100 and page is raised to
  // at least 1. Page 3 with ipp 20 skips the 40 newest bills.
  const int64_t ipp = std::clamp<int64_t>(optInt(call, "ipp").value_or(20), 1, 100);
  const int64_t page = std::max<int64_t>(1, optInt(call, "page").value_or(1));
  std::vector<Row> rows;
  context.db.run("SELECT value, pre, post, note, type, ts FROM coin_bills WHERE user_id = ? ORDER BY id DESC"
                 " LIMIT ? OFFSET ?",
                 {user.id, ipp, (page - 1) * ipp}, &rows);
  Json objects = Json::array();
  for (const Row& r : rows) {
    objects.push_back(Json{{"value", integer(r[0])},
                           {"pre_transaction_balance", integer(r[1])},
                           {"post_transaction_balance", integer(r[2])},
                           {"note", text(r[3])},
                           {"transaction_type", text(r[4])},
                           {"timestamp", text(r[5])}});
  }
  // total counts all of the user's bills, whatever page was asked for.
  auto total = context.db.one("SELECT COUNT(*) FROM coin_bills WHERE user_id = ?", {user.id});
  return ok(Json{{"ipp", ipp}, {"page", page}, {"total", total ? integer((*total)[0]) : 0}, {"objects", objects}});
}

Reply promotionCallback(Context&, Call& call) {
  needAccount(call);
  return ok();
}

Reply alipayRequest(Context&, Call& call) {
  needAccount(call);
  // Nothing is stored for the order. Each call gets a new random trade number.
  const std::string order = "app_id=sandbox&out_trade_no=" + randomHex(8) + "&total_amount=6.00";
  return ok(Json{{"order_info", order}, {"redirect_to", "/pay/result/"}});
}

Reply wechatRequest(Context&, Call& call) {
  needAccount(call);
  // Every identifier and the sign are fresh random hex on each call. The sign is not derived from
  // the other fields.
  return ok(Json{{"retcode", 0},
                 {"partnerid", "sandbox"},
                 {"prepayid", "wx" + randomHex(8)},
                 {"noncestr", randomHex(8)},
                 {"package", "Sign=WXPay"},
                 {"timestamp", std::to_string(nowSeconds())},
                 {"sign", randomHex(16)},
                 {"redirect_to", "/pay/result/"}});
}

}  // namespace

// Answers in its own shape, with status_code in the body, and builds no ok() envelope. Only the
// SHA-256 hex of the receipt is stored. user_id is NULL when jsonString finds none, and retry is 0
// or 1, with 0 when absent.
Reply handlePurchaseLog(Context& context, const httplib::Request& request) {
  ensureTables(context);
  std::optional<Json> body = parseJson(request.body);
  if (!body || !body->is_object()) return Reply{400, Json{{"status_code", 400}, {"msg", "JSON body required"}}, {}};
  auto receipt = jsonString(*body, "receipt");
  if (!receipt || receipt->empty()) return Reply{400, Json{{"status_code", 400}, {"msg", "receipt is required"}}, {}};
  const std::optional<std::string> userId = jsonString(*body, "user_id");
  context.db.run("INSERT INTO purchase_logs (receipt_sha256, user_id, retry) VALUES (?, ?, ?)",
                 {sha256Hex(*receipt), userId ? Value(*userId) : Value(nullptr),
                  int64_t(jsonBool(*body, "retry").value_or(false))});
  return Reply{200, Json{{"status_code", 0}}, {}};
}

void addPurchaseRoutes(std::vector<Route>& routes) {
  auto add = [&](const char* method, const char* pattern, Handler handler) {
    routes.push_back({method, std::regex(pattern), std::move(handler)});
  };
  add("POST", "/api/v1/iap/receipt/", postReceipt);
  // At most 18 digits keeps the captured receipt id within int64 range.
  add("GET", "/api/v1/iap/receipt/([0-9]{1,18})/", receiptStatus);
  add("GET", "/api/v1/coins/useraccount/", balance);
  add("GET", "/api/v1/coins/charge/iap/", rechargeCase);
  add("GET", "/api/v1/coins/coins_policy/", coinsPolicy);
  add("GET", "/api/v1/coins/bill/", coinBill);
  add("POST", "/api/v1/coins/promotion/callback/", promotionCallback);
  add("POST", "/api/v2/pay/alipay/mobile/request/", alipayRequest);
  add("POST", "/api/v2/pay/wechatpay/mobile/request/", wechatRequest);
}

}  // namespace lum::sandbox
