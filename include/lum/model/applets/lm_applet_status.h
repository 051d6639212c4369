// The user's ownership of one applet (a paid add-on of the word features),
// kept per account by the user info store.
//
// Thread safety: plain data.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "lum/model/lm_model.h"

namespace lum {

inline constexpr const char* LMAppletCodeNameCollins = "collins";
inline constexpr const char* LMAppletCodeNameAffixes = "affixes";
inline constexpr const char* LMAppletCodeNameRoots = "roots";

struct LMAppletStatus : LMModel<LMAppletStatus> {
  std::optional<std::string> applet;
  std::optional<std::string> buy_time;  // "yyyy-MM-dd HH:mm:ss"
  std::optional<std::string> code_name;
  std::optional<std::string> due_date;  // "yyyy-MM-dd"
  std::optional<int64_t> state;
  std::optional<std::string> state_name;

  // The applet can be used: state 1 or 2.
  bool available() const { return state == 1 || state == 2; }

  static KeyMap keyMap() {
    return {"LMAppletStatus",
            {
                field<&LMAppletStatus::applet>("applet"),
                field<&LMAppletStatus::buy_time>("buy_time"),
                field<&LMAppletStatus::code_name>("code_name"),
                field<&LMAppletStatus::due_date>("due_date"),
                field<&LMAppletStatus::state>("state"),
                field<&LMAppletStatus::state_name>("state_name"),
            }};
  }
};

}  // namespace lum
