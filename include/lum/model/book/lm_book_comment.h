// A reader's comment on a book. The service's object has no fixed
// shape the library relies on, so the record keeps the object it received
// and json() gives it back unchanged but for its null entries, which json()
// drops as for every record.
//
// Thread safety: plain data.
#pragma once

#include "lum/model/lm_model.h"

namespace lum {

struct LMBookComment : LMModel<LMBookComment> {
  Json received;  // the whole object

  static KeyMap keyMap() { return {"LMBookComment", {wholeObject<&LMBookComment::received>()}}; }
};

}  // namespace lum
