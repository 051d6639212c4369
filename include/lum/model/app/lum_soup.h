// The daily quote ("soup") of a page. The service's quote object has no
// fixed shape the library relies on, so the record keeps the object it
// received and gives it back unchanged but for its null entries (json()
// drops them, as for every record); the user info store caches the word
// page's quote.
//
// Thread safety: plain data.
#pragma once

#include "lum/model/lm_model.h"

namespace lum {

struct LumSoup : LMModel<LumSoup> {
  Json received;  // the whole quote object

  static KeyMap keyMap() { return {"LumSoup", {wholeObject<&LumSoup::received>()}}; }
};

}  // namespace lum
