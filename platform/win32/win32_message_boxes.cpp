/*
 * Shows modal message boxes with MessageBoxA; the checks below tie its flags and button ids to the
 * platform constants.
 */
#include "platform/win32/win32_message_boxes.h"

#include <windows.h>

namespace rendalo::win32 {

// Callers pass the platform constants straight through as the style and compare the result with
// kIdOk or kIdCancel, so these must equal the system's values.
static_assert(platform::kMbOk == MB_OK && platform::kMbOkCancel == MB_OKCANCEL);
static_assert(platform::kMbIconError == MB_ICONERROR && platform::kMbIconWarning == MB_ICONWARNING);
static_assert(platform::kMbSystemModal == MB_SYSTEMMODAL);
static_assert(platform::kIdOk == IDOK && platform::kIdCancel == IDCANCEL);

int Win32MessageBoxes::Show(const std::string& text, const std::string& caption,
                            std::uint32_t style) {
  return ::MessageBoxA(nullptr, text.c_str(), caption.empty() ? nullptr : caption.c_str(), style);
}

}  // namespace rendalo::win32
