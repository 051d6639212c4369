// The client app a community post was written from: an app of the family or
// the web site. Posts carry it under "agent".
//
// Which app of the family is which comes from the settings
// ("/app/family/<product key>/bundleIdentifier", lum/api/lum_app_family.h);
// the running app is "/app/bundleIdentifier".
//
// Thread safety: plain data; the derived values read the shared settings and
// may be called from any thread (the open operations on the main thread). Nothing is persisted.
#pragma once

#include <optional>
#include <string>

#include "lum/model/lm_model.h"

namespace lum {

struct LMUserAgent : LMModel<LMUserAgent> {
  std::optional<std::string> name;          // display name of the client
  std::optional<std::string> product_name;  // a product key of the family, or "web"

  // "网页版" for the web site, else `name`.
  std::optional<std::string> displayName() const;
  // Whether `product_name` is one of the six product keys of the family.
  bool isAvailable() const;
  // Whether the post was written from this very app: its product's
  // configured bundle identifier equals the running app's exactly, so an
  // internal build (".inhouse") is never its own agent.
  bool isSelfAgent() const;

  // For an available agent: LMGlobalClient's can-launch, launch and
  // app-store operation of that app, and their result; false otherwise.
  // The open operations run on the main thread.
  bool canOpenAgentFromDevice() const;
  bool openAgentFromDevice() const;
  bool openAgentFromAppStore() const;

  static KeyMap keyMap() {
    return {"LMUserAgent",
            {
                field<&LMUserAgent::name>("name"),
                field<&LMUserAgent::product_name>("product_name"),
            }};
  }
};

}  // namespace lum
