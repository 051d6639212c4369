// A control of the host's whose enabled state the library sets, such as the
// speaker button the audio player turns off while a sound plays. The host
// hands the library its control (held weakly there) and draws the state.
//
// Threads: setEnabled() is called on the main thread. Persists nothing.
#pragma once

#include <string>

namespace lum {

class Control {
 public:
  virtual ~Control() = default;
  virtual const std::string& name() const = 0;
  virtual bool isEnabled() const = 0;
  virtual void setEnabled(bool enabled) = 0;
};

}  // namespace lum
