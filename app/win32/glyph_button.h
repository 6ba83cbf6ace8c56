// Buttons with a two-state glyph: an owner-drawn BUTTON that shows a 16 x 16 glyph left
// of its caption, the glyph's normal image while enabled and its disabled image while
// disabled. The caption's "&" underlines the shortcut letter. The face is the theme's
// push button where visual styles are on, the classic 3-D push button otherwise.
#pragma once

#include <windows.h>
#include <commctrl.h>

namespace rendalo::app::win32 {

// The glyph bitmap resource `id` (32 x 16: normal image, then disabled image; fuchsia is
// transparent) as an image list of two. The caller destroys it with ImageList_Destroy.
HIMAGELIST LoadGlyph(HINSTANCE instance, int id);

// Image index of each state in a glyph's image list.
inline constexpr int kGlyphNormal = 0;
inline constexpr int kGlyphDisabled = 1;

// Draws the button that `item` (from WM_DRAWITEM) describes.
void DrawGlyphButton(const DRAWITEMSTRUCT& item, HIMAGELIST glyph);

}  // namespace rendalo::app::win32
