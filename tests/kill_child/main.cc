// The child of the kill harness (tests/platform/kill_harness_test.cc).
//
//   lum_kill_child write STORE DIR FIRST   makes items FIRST, FIRST+1, ...
//       durably, one after another, and after each write has returned prints
//       its number on a line of its own: the acknowledgement. It runs until
//       it is killed.
//   lum_kill_child read STORE DIR           opens the store as a restarted
//       app would and prints "item N" for every item found (with a value
//       that is not the one written: "bad N"), and "log: ..." for every line
//       the library logged while reading.
//
// STORE is one of defaults, keychain, cookies, cookie-responses, journal, audio,
// payments, flex. The flex store keeps one bundle: item N is version "1.N",
// installed from an archive whose "item.txt" holds N's value; reading
// reports the bundle that is live (and "bad N" when it is not whole). The
// audio store reports a temporary file still there once it has been used.
// Every store keeps its files under DIR.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>

#include "analytics/loglum_journal.h"
#include "flex_archive_writer.h"
#include "lum/audio/lm_audio_store.h"
#include "lum/audio/lm_audio_store_utility.h"
#include "lum/flex/lm_flex_utility.h"
#include "lum/platform/http_cookie_storage.h"
#include "lum/platform/json.h"
#include "lum/platform/keychain.h"
#include "lum/platform/log.h"
#include "lum/platform/settings.h"
#include "lum/platform/store_simulator.h"
#include "lum/platform/user_defaults.h"

namespace {

using namespace lum;

void say(const std::string& text) {
  const std::string line = text + "\n";
  // One write per line, unbuffered: the parent sees an acknowledgement as
  // soon as the item is on disk.
  ssize_t done = 0;
  while (done < static_cast<ssize_t>(line.size())) {
    const ssize_t n = ::write(1, line.data() + done, line.size() - static_cast<size_t>(done));
    if (n <= 0) std::_Exit(3);
    done += n;
  }
}

std::string valueOf(long i) { return "value-" + std::to_string(i) + "-" + std::string(static_cast<size_t>(i % 7) * 9, 'x'); }
std::string largeValueOf(long i) { return valueOf(i) + std::string(1500, 'y'); }
std::string cookieHost(long i) { return "h" + std::to_string(i) + ".lumio.test"; }

void installSettings(const std::string& dir) {
  Json root = Json::object();
  root["dataDirectory"] = dir;
  Settings::install(std::make_shared<const Settings>(root));
}

[[noreturn]] void writeForever(const std::string& store, const std::string& dir, long first) {
  if (store == "defaults") {
    UserDefaults defaults(dir + "/standard.defaults");
    for (long i = first;; ++i) {
      if (!defaults.setObject(PropertyValue(valueOf(i)), "k" + std::to_string(i))) std::_Exit(4);
      say(std::to_string(i));
    }
  }
  if (store == "keychain") {
    Keychain keychain(dir + "/keychain.sealed", dir);
    for (long i = first;; ++i) {
      if (!keychain.setPassword(valueOf(i), "kill", "account" + std::to_string(i))) std::_Exit(4);
      say(std::to_string(i));
    }
  }
  if (store == "cookies") {
    HTTPCookieStorage cookies(dir + "/cookies.sealed");
    for (long i = first;; ++i) {
      HTTPCookie cookie;
      cookie.name = "c";
      cookie.value = valueOf(i);
      cookie.domain = cookieHost(i);
      cookie.expiresDate = WallTime(std::chrono::seconds(4'000'000'000));
      cookies.setCookie(cookie);
      say(std::to_string(i));
    }
  }
  if (store == "cookie-responses") {
    // Responses that each set one large persistent cookie: an item is one
    // journal entry, and the journal folds into the file every few dozen.
    HTTPCookieStorage cookies(dir + "/cookies.sealed");
    for (long i = first;; ++i) {
      cookies.setCookiesFromHeaders({"c=" + largeValueOf(i) + "; Path=/; Max-Age=100000000"},
                                    "https://" + cookieHost(i) + "/");
      say(std::to_string(i));
    }
  }
  if (store == "audio") {
    // A downloaded file saved into the store, as the download operation does.
    auto audio = std::make_shared<LMAudioStoreUS>();
    const std::string download = dir + "/download.mp3";
    for (long i = first;; ++i) {
      {
        std::ofstream out(download, std::ios::binary | std::ios::trunc);
        out << valueOf(i);
      }
      Error error;
      if (!LMAudioStoreUtility::copyFileFrom(download, audio->storeFilePathForAudioName("w" + std::to_string(i)),
                                             &error)) {
        std::_Exit(4);
      }
      say(std::to_string(i));
    }
  }
  if (store == "payments") {
    StoreSimulator queue(dir + "/app_store/payment_queue.json", "com.lumio.kill");
    for (long i = first;; ++i) {
      StoreProduct product;
      product.productIdentifier = "p" + std::to_string(i);
      queue.setProducts({product});
      LogCapture log;
      queue.addPayment(product);
      if (!log.lines().empty()) std::_Exit(4);  // the queue logs a write it could not make
      say(std::to_string(i));
    }
  }
  if (store == "flex") {
    auto utility = LMFlexUtility::create();
    const std::string archive = dir + "/bundle.zip";
    for (long i = first;; ++i) {
      const std::string version = "1." + std::to_string(i);
      {
        std::ofstream out(archive, std::ios::binary | std::ios::trunc);
        out << sandbox::buildArchive(sandbox::bundleEntries(
            version, {{"item.txt", valueOf(i)}, {"index.html", "<p>" + version + "</p>"}, {"js/app.js", "1;"}}));
      }
      const LMFlexUpdateOutcome outcome = utility->applyArchiveFile(archive, false);
      if (outcome.result != LMFlexUpdateOutcome::Result::kInstalled) std::_Exit(4);
      say(std::to_string(i));
    }
  }
  if (store == "journal") {
    loglum::Journal journal(dir + "/LMLoglumActions");
    journal.load();
    for (long i = first;; ++i) {
      loglum::StoredAction action;
      action.id = journal.nextActionId();
      action.record = Json{{"action", "kill"}, {"data", valueOf(i)}, {"n", i}};
      if (!journal.appendAdd(action)) std::_Exit(4);
      // Hand some out and answer them, so kills also land in those entries
      // and in compaction.
      if (i % 5 == 4) {
        const uint64_t batch = journal.nextBatchId();
        journal.appendHandout(batch, {action.id});
        journal.appendAnswer(batch, true);  // put back: the record stays queued
      }
      journal.compactIfWorthwhile();
      say(std::to_string(i));
    }
  }
  std::_Exit(2);
}

int readBack(const std::string& store, const std::string& dir) {
  LogCapture log;
  std::set<long> found;
  auto check = [&](long i, const std::string& value) {
    say((value == valueOf(i) ? "item " : "bad ") + std::to_string(i));
  };
  if (store == "defaults") {
    UserDefaults defaults(dir + "/standard.defaults");
    const PropertyValue all = defaults.dictionaryRepresentation();
    if (all.isDictionary()) {
      for (const auto& [key, value] : all.dictionary()) {
        if (key.size() < 2 || key[0] != 'k') continue;
        const std::string* text = value.string();
        check(std::atol(key.c_str() + 1), text ? *text : "");
      }
    }
  } else if (store == "keychain") {
    Keychain keychain(dir + "/keychain.sealed", dir);
    for (const KeychainAccount& account : keychain.accountsForService("kill")) {
      const long i = std::atol(account.account.c_str() + std::strlen("account"));
      check(i, keychain.passwordForService("kill", account.account).value_or(""));
    }
  } else if (store == "cookies") {
    HTTPCookieStorage cookies(dir + "/cookies.sealed");
    for (const HTTPCookie& cookie : cookies.cookies()) {
      check(std::atol(cookie.domain.c_str() + 1), cookie.value);
    }
  } else if (store == "cookie-responses") {
    HTTPCookieStorage cookies(dir + "/cookies.sealed");
    for (const HTTPCookie& cookie : cookies.cookies()) {
      const long i = std::atol(cookie.domain.c_str() + 1);
      check(i, cookie.value == largeValueOf(i) ? valueOf(i) : cookie.value);
    }
  } else if (store == "audio") {
    auto audio = std::make_shared<LMAudioStoreUS>();
    const std::string folder = audio->directoryPathForStoreFile();
    // The first use sweeps the temporary file of a copy the kill cut short.
    audio->isLocalAudioExistForAudioName("w0");
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind(".audio-", 0) == 0) {
        say("leftover temporary file " + name);
        continue;
      }
      std::ifstream in(entry.path(), std::ios::binary);
      const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      const long i = std::atol(name.c_str() + 1);
      check(i, audio->isLocalAudioExistForAudioName("w" + std::to_string(i)) ? content : std::string());
    }
  } else if (store == "payments") {
    StoreSimulator queue(dir + "/app_store/payment_queue.json", "com.lumio.kill");
    for (const PaymentTransaction& t : queue.transactions()) {
      const long i = std::atol(t.productIdentifier.c_str() + 1);
      check(i, t.transactionState == PaymentTransactionState::Purchased ? valueOf(i) : std::string());
    }
  } else if (store == "flex") {
    auto utility = LMFlexUtility::create();  // finishes or rolls back a cut install
    if (const std::optional<std::string> version = utility->localVersion()) {
      const long i = std::atol(version->c_str() + 2);
      std::ifstream in(utility->localRoot() + "/item.txt", std::ios::binary);
      const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      check(i, utility->checkIntegrity() ? content : std::string());
    }
  } else if (store == "journal") {
    loglum::Journal journal(dir + "/LMLoglumActions");
    for (const loglum::StoredAction& action : journal.load().queued) {
      const long i = action.record.value("n", -1L);
      check(i, action.record.value("data", std::string()));
    }
  } else {
    return 2;
  }
  for (const std::string& line : log.lines()) {
    // Finishing or rolling back a cut install, and sweeping a cut copy's
    // temporary file, are the recovery a restart owes, not complaints.
    const bool recovery = line.rfind("flex: restored the bundle", 0) == 0 ||
                          line.rfind("flex: finished an interrupted install", 0) == 0 ||
                          line.rfind("audio store: removed ", 0) == 0;
    say((recovery ? "note: " : "log: ") + line);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: lum_kill_child write|read STORE DIR [FIRST]\n");
    return 2;
  }
  const std::string mode = argv[1];
  const std::string store = argv[2];
  const std::string dir = argv[3];
  installSettings(dir);
  if (mode == "write" && argc == 5) writeForever(store, dir, std::atol(argv[4]));
  if (mode == "read") return readBack(store, dir);
  return 2;
}
