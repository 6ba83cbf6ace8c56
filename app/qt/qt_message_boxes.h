// Message boxes as Qt message boxes: the caption, text, buttons and icon of each
// request; Escape or the close button answer Cancel where there is one.
#pragma once

#include "platform/message_boxes.h"

namespace rendalo::app::qt {

class QtMessageBoxes : public platform::MessageBoxes {
 public:
  int Show(const std::string& text, const std::string& caption, std::uint32_t style) override;
};

}  // namespace rendalo::app::qt
