// Message boxes of a program without a window: each message becomes one line on a
// stream. The probe asks no questions; a box with a Cancel button would get Cancel, so
// nothing that asks the user to agree ever goes ahead unattended.
#pragma once

#include <ostream>
#include <string>

#include "platform/message_boxes.h"

namespace rendalo::probe {

class ConsoleBoxes : public platform::MessageBoxes {
 public:
  explicit ConsoleBoxes(std::ostream& out) : out_(out) {}
  int Show(const std::string& text, const std::string& caption, std::uint32_t style) override {
    std::string line = text;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    out_ << "rendalo-probe: " << (caption.empty() ? "" : caption + ": ") << line << '\n';
    return (style & platform::kMbOkCancel) != 0 ? platform::kIdCancel : platform::kIdOk;
  }

 private:
  std::ostream& out_;
};

}  // namespace rendalo::probe
