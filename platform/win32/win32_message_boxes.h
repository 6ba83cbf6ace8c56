// PORTING: MessageBoxes on Windows.
//
// Show(text, caption, style) is MessageBoxA without an owner window; the style flags
// and the returned button ids are the system's own (MB_OKCANCEL, IDOK, ...). An empty
// caption is passed as none, so the system shows its default caption ("Error").
#pragma once

#include "platform/message_boxes.h"

namespace rendalo::win32 {

class Win32MessageBoxes : public platform::MessageBoxes {
 public:
  int Show(const std::string& text, const std::string& caption, std::uint32_t style) override;
};

}  // namespace rendalo::win32
