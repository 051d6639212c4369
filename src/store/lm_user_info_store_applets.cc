// Applet statuses of the current account, and which applets changed.
#include "lum/platform/log.h"
#include "lum/store/lm_user_info_store.h"
#include "store/user_info_store_internal.h"

namespace lum {

using namespace store_detail;

namespace {

using StatusMap = std::map<std::string, LMAppletStatus>;

// Missing statuses give an empty map; entries that do not decode are left out, so they look
// unknown to shouldUpdate.
StatusMap statusesOf(const Dictionary& info) {
  StatusMap out;
  auto stored = info.find(kAppletsStatuses);
  if (stored == info.end()) return out;
  for (const auto& [code, data] : stored->second.dictionary()) {
    if (auto status = modelFromData<LMAppletStatus>(&data)) out.emplace(code, std::move(*status));
  }
  return out;
}

// A known applet counts only when its availability flips. An unknown one counts only when it is
// now available and some statuses are already stored, so a first sync against an empty map never
// reports updates; roots stored as unavailable and now available gives true.
bool shouldUpdate(const StatusMap& stored, const LMAppletStatus& status) {
  if (status.code_name) {
    auto it = stored.find(*status.code_name);
    if (it != stored.end()) return it->second.available() != status.available();
  }
  if (stored.empty()) return false;
  return status.available();
}

struct Updates {
  bool collins = false;
  bool roots = false;
  bool affixes = false;

  // Needs a status with a code name, which callers check first. Roots and affixes count only when
  // the change makes them available, Collins in either direction; a later status with the same
  // code overwrites the flag instead of adding to it.
  void take(const StatusMap& stored, const LMAppletStatus& status) {
    const std::string& code = *status.code_name;
    if (code == LMAppletCodeNameRoots) roots = shouldUpdate(stored, status) && status.available();
    else if (code == LMAppletCodeNameCollins) collins = shouldUpdate(stored, status);
    else if (code == LMAppletCodeNameAffixes) affixes = shouldUpdate(stored, status) && status.available();
  }
};

}  // namespace

LMUserInfoStore::AppletsStatusMap LMUserInfoStore::appletsStatus() {
  std::optional<AccountSnapshot> account = currentAccount();
  return account ? statusesOf(account->info) : StatusMap{};
}

bool LMUserInfoStore::hasAppletsStatuses() { return !appletsStatus().empty(); }

bool LMUserInfoStore::shouldAppletUpdate(const LMAppletStatus& status) {
  return shouldUpdate(appletsStatus(), status);
}

bool LMUserInfoStore::storeAppletsStatuses(const std::vector<LMAppletStatus>& statuses,
                                           const AppletsUpdateHandler& completionHandler) {
  // Everything below is about the account current now, also if the account
  // switches before the write.
  std::optional<AccountSnapshot> account = currentAccount();
  // With no current account this map is empty, so every flag stays false and nothing is stored.
  const StatusMap before = account ? statusesOf(account->info) : StatusMap{};
  Dictionary replacement;
  Updates updates;
  for (const LMAppletStatus& status : statuses) {
    if (!status.code_name) continue;
    // The new map replaces the stored one wholesale, dropping applets missing from statuses; a
    // status whose JSON is refused is left out of the map but still counted in the flags.
    if (auto data = jsonData(status.json())) replacement.insert_or_assign(*status.code_name, std::move(*data));
    updates.take(before, status);
  }
  // Runs before the write, with flags computed against the statuses stored before this call.
  if (completionHandler) completionHandler(updates.collins, updates.roots, updates.affixes);
  if (account) {
    // Writes to the account read at the start, even if another account has become current since.
    updateAccount(
        [&](Dictionary& info) {
          info.insert_or_assign(kAppletsStatuses, PropertyValue(std::move(replacement)));
          return true;
        },
        &account->account);
  }
  collinsUpdate(updates.collins, updates.roots, updates.affixes);
  return updates.collins || updates.roots || updates.affixes;
}

bool LMUserInfoStore::storeAppletStatus(const LMAppletStatus& status, const AppletsUpdateHandler& completionHandler) {
  std::optional<AccountSnapshot> account = currentAccount();
  Updates updates;
  std::optional<PropertyValue> data;
  if (status.code_name) {
    updates.take(account ? statusesOf(account->info) : StatusMap{}, status);
    data = jsonData(status.json());
  }
  if (completionHandler) completionHandler(updates.collins, updates.roots, updates.affixes);
  collinsUpdate(updates.collins, updates.roots, updates.affixes);
  // The return value reports only the write, not whether any applet changed.
  if (!account || !data) return false;
  // Merged into what is stored at the time of the write, so a status stored
  // meanwhile for another applet is kept.
  return updateAccount(
      [&](Dictionary& info) {
        PropertyValue& stored = info[kAppletsStatuses];
        // A non-dictionary value under the key is replaced by an empty dictionary before merging.
        if (!stored.isDictionary()) stored = PropertyValue();
        stored.set(*status.code_name, std::move(*data));
        return true;
      },
      &account->account);
}

void LMUserInfoStore::collinsUpdate(bool, bool, bool) { Log::write("LMUserInfoStore called"); }

}  // namespace lum
