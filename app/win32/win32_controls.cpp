/*
 * Implements the control adapters by sending standard Win32 messages to each adapter's borrowed
 * HWND. Reads and writes that take an index check it against the control's current count first, so
 * an index out of range gives an empty string or leaves the control unchanged. Texts are read in
 * two steps: first the length, then the text into a zero-filled buffer one byte longer. Setting
 * one end of the progress range reads the other end back from the control, so that end stays as it
 * was.
 */
#include "app/win32/win32_controls.h"

#include <commctrl.h>

#include <vector>

namespace rendalo::app::win32 {
namespace {

// Draws a control now, without waiting for the message loop.
void RepaintNow(HWND window) {
  ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
}

// Serves both list boxes and combo boxes through their length and text message pair; the buffer is
// one byte longer than the reported length so the terminating zero fits.
std::string ItemTextOf(HWND control, UINT length_message, UINT text_message, int index) {
  const LRESULT length = ::SendMessageA(control, length_message, static_cast<WPARAM>(index), 0);
  if (length < 0) return {};  // LB_ERR / CB_ERR: no such item
  std::vector<char> text(static_cast<std::size_t>(length) + 1, '\0');
  ::SendMessageA(control, text_message, static_cast<WPARAM>(index),
                 reinterpret_cast<LPARAM>(text.data()));
  // Building from data() stops at the first zero, so the string ends where the control wrote its
  // terminator.
  return std::string(text.data());
}

}  // namespace

std::string WindowText(HWND window) {
  const int length = ::GetWindowTextLengthA(window);
  // The extra byte holds the terminator; a window with no text (length 0) gets a one-byte buffer
  // and gives an empty string.
  std::vector<char> text(static_cast<std::size_t>(length) + 1, '\0');
  ::GetWindowTextA(window, text.data(), length + 1);
  return std::string(text.data());
}

void Win32WindowControl::SetCaption(const std::string& caption) {
  ::SetWindowTextA(window_, caption.c_str());
}

void Win32WindowControl::Close() { ::PostMessageA(window_, close_message_, 0, 0); }

void Win32TextControl::SetText(const std::string& text) { ::SetWindowTextA(edit_, text.c_str()); }

void Win32ComboControl::Clear() { ::SendMessageA(combo_, CB_RESETCONTENT, 0, 0); }

void Win32ComboControl::Add(const std::string& text) {
  ::SendMessageA(combo_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

int Win32ComboControl::Count() const {
  return static_cast<int>(::SendMessageA(combo_, CB_GETCOUNT, 0, 0));
}

std::string Win32ComboControl::ItemText(int index) const {
  // Checked against the current count so that any index outside 0..Count()-1 gives an empty string
  // without asking the control.
  if (index < 0 || index >= Count()) return {};
  return ItemTextOf(combo_, CB_GETLBTEXTLEN, CB_GETLBTEXT, index);
}

int Win32ComboControl::ItemIndex() const {
  return static_cast<int>(::SendMessageA(combo_, CB_GETCURSEL, 0, 0));
}

void Win32ComboControl::SetItemIndex(int index) {
  // Lets -1 through, which CB_SETCURSEL takes as no selection; every other index outside the list
  // is ignored.
  if (index < -1 || index >= Count()) return;
  ::SendMessageA(combo_, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

bool Win32ComboControl::Enabled() const { return ::IsWindowEnabled(combo_) != FALSE; }

void Win32ComboControl::SetEnabled(bool enabled) { ::EnableWindow(combo_, enabled ? TRUE : FALSE); }

void Win32ComboControl::Repaint() { RepaintNow(combo_); }

void Win32ListControl::Add(const std::string& text) {
  ::SendMessageA(list_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

int Win32ListControl::Count() const {
  return static_cast<int>(::SendMessageA(list_, LB_GETCOUNT, 0, 0));
}

std::string Win32ListControl::Item(int index) const {
  if (index < 0 || index >= Count()) return {};
  return ItemTextOf(list_, LB_GETTEXTLEN, LB_GETTEXT, index);
}

int Win32ListControl::ItemIndex() const {
  return static_cast<int>(::SendMessageA(list_, LB_GETCURSEL, 0, 0));
}

void Win32ListControl::SetItemIndex(int index) {
  if (index < -1 || index >= Count()) return;
  // -1 clears the selection; any other index selects that line and scrolls it into view.
  ::SendMessageA(list_, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

void Win32ListControl::Repaint() { RepaintNow(list_); }

std::string Win32StatusControl::PanelText() const {
  const LRESULT length = ::SendMessageA(status_, SB_GETTEXTLENGTHA, 0, 0);
  // SB_GETTEXTLENGTH returns the length in its low word and drawing flags in its high word, so
  // only LOWORD sizes the buffer.
  std::vector<char> text(static_cast<std::size_t>(LOWORD(length)) + 1, '\0');
  ::SendMessageA(status_, SB_GETTEXTA, 0, reinterpret_cast<LPARAM>(text.data()));
  return std::string(text.data());
}

void Win32StatusControl::SetPanelText(const std::string& text) {
  ::SendMessageA(status_, SB_SETTEXTA, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

int Win32ProgressControl::Min() const {
  // PBM_GETRANGE returns the low limit when wParam is TRUE and the high limit when it is FALSE.
  return static_cast<int>(::SendMessageA(progress_, PBM_GETRANGE, TRUE, 0));
}

int Win32ProgressControl::Max() const {
  return static_cast<int>(::SendMessageA(progress_, PBM_GETRANGE, FALSE, 0));
}

int Win32ProgressControl::Position() const {
  return static_cast<int>(::SendMessageA(progress_, PBM_GETPOS, 0, 0));
}

void Win32ProgressControl::SetMin(int min) {
  ::SendMessageA(progress_, PBM_SETRANGE32, static_cast<WPARAM>(min), static_cast<LPARAM>(Max()));
}

void Win32ProgressControl::SetMax(int max) {
  ::SendMessageA(progress_, PBM_SETRANGE32, static_cast<WPARAM>(Min()), static_cast<LPARAM>(max));
}

void Win32ProgressControl::SetPosition(int position) {
  ::SendMessageA(progress_, PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

void Win32ProgressControl::Repaint() { RepaintNow(progress_); }

}  // namespace rendalo::app::win32
