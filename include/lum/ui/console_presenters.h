// Console presenters: every presenter of the seam printing one line per
// event ("push LCThreadViewController {"threadId":345} on
// UINavigationController (animated)", "alert "提示" "..." [OK]", "open
// https://..."), for lumctl and lumio-demo. The lines are the ones the
// recording presenters log. Console alerts, prompts and captcha views wait
// for nobody: they stay up until the library takes them down.
//
// Threads: presenters are called on the main thread; the line writer is
// called on that thread. Persists nothing.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "lum/ui/control.h"
#include "lum/ui/presentation.h"

namespace lum {

// Writes one line (without its line break).
using PresentationLineWriter = std::function<void(std::string_view line)>;

// Standard output, prefixed with "ui: ".
PresentationLineWriter standardOutputLineWriter();

// A control that prints each state it is given.
class ConsoleControl final : public Control {
 public:
  ConsoleControl(std::string name, PresentationLineWriter writer, bool enabled = true);
  const std::string& name() const override { return name_; }
  bool isEnabled() const override { return enabled_; }
  void setEnabled(bool enabled) override;

 private:
  const std::string name_;
  PresentationLineWriter writer_;
  bool enabled_;
};

// The whole console set over `writer` (standard output when empty).
PresenterSet makeConsolePresentation(PresentationLineWriter writer = {});
// Makes it and installs it into Presentation::shared().
void installConsolePresentation(PresentationLineWriter writer = {});

}  // namespace lum
