// The user record: the signed-in account as the service describes it, kept
// per account by the user info store (lum/store/lm_user_info_store.h).
//
// Its stored form (json()) lists every key of the map, unset ones as null.
//
// Thread safety: plain data. The class-level identity checks read the user
// info store and may be called from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "lum/model/lm_model.h"

namespace lum {

struct LMUser : LMModel<LMUser> {
  std::optional<std::string> avatar;        // avatar image address
  std::optional<bool> is_staff;             // the account belongs to the service's staff
  std::optional<std::string> nickname;      // display name
  std::optional<int64_t> user_id;           // the key of all per-account storage
  std::optional<std::string> username;      // sign-in name
  std::optional<bool> change_needed;        // kept and returned unchanged
  std::optional<std::string> backend;       // kept and returned unchanged
  std::optional<std::string> user_id_str;   // the account's string id

  // True when the user name is empty, was given by a social sign-in
  // ("qq_", "wechat_", "renren_", "weibo_") or holds a CJK ideograph
  // (U+4E00 to U+9FA5): the user should pick a name of their own.
  bool isUsernameNeedsUpdate() const;

  // Whether a user, an id, a user name or a string id is the signed-in
  // account's. Nothing, or a user without an id, is never current.
  static bool isCurrentUser(const LMUser* user);
  static bool isCurrentUserWithId(std::optional<int64_t> userId);
  static bool isCurrentUserWithName(const std::optional<std::string>& username);
  static bool isCurrentUserWithLumId(const std::optional<std::string>& lumUserId);

  static KeyMap keyMap() {
    return {"LMUser",
            {
                field<&LMUser::avatar>("avatar"),
                field<&LMUser::is_staff>("is_staff"),
                field<&LMUser::nickname>("nickname"),
                identifier<&LMUser::user_id>("id"),
                field<&LMUser::username>("username"),
                field<&LMUser::change_needed>("change_needed"),
                field<&LMUser::backend>("backend"),
                field<&LMUser::user_id_str>("user_id_str"),
            },
            JSONNulls::kKeep};
  }
};

}  // namespace lum
