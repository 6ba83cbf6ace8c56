/*
 * Paints owner-drawn glyph buttons and loads their glyph bitmaps. LoadGlyph turns a bitmap
 * resource into a two-image masked image list; DrawGlyphButton, called for WM_DRAWITEM, draws the
 * face, then centres the glyph and caption together across the button, shifting both one pixel
 * right and down while pressed. The state bits of the draw request pick the face, the glyph image
 * and whether a focus rectangle is drawn.
 */
#include "app/win32/glyph_button.h"

#include <uxtheme.h>
#include <vssym32.h>

#include <string>

#include "app/win32/win32_controls.h"

namespace rendalo::app::win32 {
namespace {

constexpr int kGlyphSize = 16;
constexpr int kSpacing = 4;  // between glyph and caption
constexpr COLORREF kTransparent = RGB(255, 0, 255);

void DrawFace(const DRAWITEMSTRUCT& item, bool pressed, bool disabled, bool focused) {
  RECT face = item.rcItem;
  if (::IsAppThemed()) {
    if (HTHEME theme = ::OpenThemeData(item.hwndItem, L"BUTTON")) {
      // Precedence is disabled, then pressed, then focused, which the theme shows as the default
      // button.
      const int state = disabled ? PBS_DISABLED : pressed ? PBS_PRESSED : focused ? PBS_DEFAULTED : PBS_NORMAL;
      ::DrawThemeBackground(theme, item.hDC, BP_PUSHBUTTON, state, &face, nullptr);
      ::CloseThemeData(theme);
      return;
    }
  }
  // The black frame is drawn first and the face shrunk by one pixel so the 3-D edge sits inside
  // it.
  if (focused && !pressed) {
    // The classic focused button carries a dark outer frame.
    ::FrameRect(item.hDC, &face, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
    ::InflateRect(&face, -1, -1);
  }
  ::DrawFrameControl(item.hDC, &face, DFC_BUTTON, DFCS_BUTTONPUSH | (pressed ? DFCS_PUSHED : 0));
}

}  // namespace

HIMAGELIST LoadGlyph(HINSTANCE instance, int id) {
  HBITMAP bitmap = static_cast<HBITMAP>(
      ::LoadImageA(instance, MAKEINTRESOURCEA(id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  if (bitmap == nullptr) return nullptr;
  // 24-bit colour with a mask, room for two images and no growth; AddMasked cuts the 32-pixel-wide
  // bitmap into two 16 x 16 images.
  HIMAGELIST list = ::ImageList_Create(kGlyphSize, kGlyphSize, ILC_COLOR24 | ILC_MASK, 2, 0);
  if (list != nullptr) ::ImageList_AddMasked(list, bitmap, kTransparent);
  ::DeleteObject(bitmap);
  return list;
}

void DrawGlyphButton(const DRAWITEMSTRUCT& item, HIMAGELIST glyph) {
  const bool pressed = (item.itemState & ODS_SELECTED) != 0;
  const bool disabled = (item.itemState & ODS_DISABLED) != 0;
  const bool focused = (item.itemState & ODS_FOCUS) != 0;
  DrawFace(item, pressed, disabled, focused);

  const std::string caption = WindowText(item.hwndItem);
  HDC dc = item.hDC;
  // The caption's size without the "&", as DrawState will draw it.
  RECT measure{0, 0, 0, 0};
  ::DrawTextA(dc, caption.c_str(), -1, &measure, DT_CALCRECT | DT_SINGLELINE);
  const int text_width = measure.right - measure.left;
  const int text_height = measure.bottom - measure.top;
  // Without a glyph only the caption is centred.
  const int content = (glyph ? kGlyphSize + kSpacing : 0) + text_width;
  const int shift = pressed ? 1 : 0;
  // For a 75-pixel button and a 30-pixel caption, content is 16 + 4 + 30 = 50 and x starts (75 -
  // 50) / 2 = 12 pixels in, 13 while pressed.
  int x = item.rcItem.left + (item.rcItem.right - item.rcItem.left - content) / 2 + shift;
  const int middle = (item.rcItem.top + item.rcItem.bottom) / 2 + shift;

  if (glyph) {
    ::ImageList_Draw(glyph, disabled ? kGlyphDisabled : kGlyphNormal, dc, x, middle - kGlyphSize / 2,
                     ILD_TRANSPARENT);
    x += kGlyphSize + kSpacing;
  }
  ::SetBkMode(dc, TRANSPARENT);
  ::SetTextColor(dc, ::GetSysColor(COLOR_BTNTEXT));
  ::DrawStateA(dc, nullptr, nullptr, reinterpret_cast<LPARAM>(caption.c_str()),
               static_cast<WPARAM>(caption.size()), x, middle - text_height / 2, text_width,
               text_height, DST_PREFIXTEXT | (disabled ? DSS_DISABLED : DSS_NORMAL));

  // Inset four pixels so the dotted rectangle clears the face's edges.
  if (focused && !disabled) {
    RECT focus = item.rcItem;
    ::InflateRect(&focus, -4, -4);
    ::DrawFocusRect(dc, &focus);
  }
}

}  // namespace rendalo::app::win32
