// The main window with Win32's own controls, built from the layout table
// (app/window_layout.h): the fixed-size window with every control at its place, the glyph buttons with their keyboard shortcuts, the status bar with the
// progress bar over its right part, and a window procedure that forwards each event to
// the TForm1 handler named for it. An error escaping a handler is shown with the
// standard error display and the window goes on.
//
// Ownership: the object owns the window, its controls, their adapters, the font, the
// glyphs and the TForm1. The services and the message boxes are borrowed.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <array>
#include <memory>
#include <string>

#include "app/form.h"
#include "app/window_layout.h"
#include "app/win32/win32_controls.h"
#include "platform/message_boxes.h"

namespace rendalo::app::win32 {

// The window class, which also names the main window for anything looking for it.
inline constexpr char kMainWindowClass[] = "TForm1";

// Posted by the window's Close(): destroys the window once the current handler is done.
inline constexpr UINT kCloseRequest = WM_APP + 1;

class MainWindow {
 public:
  // Creates the window hidden, with all its controls and its TForm1 (FormCreate not yet
  // run), captioned `caption`, the layout's placeholder. Throws std::runtime_error when a
  // window cannot be created.
  MainWindow(HINSTANCE instance, const FormServices& services, platform::MessageBoxes& boxes,
             const std::string& caption);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  TForm1& Form() { return *form_; }
  HWND Handle() const { return window_; }
  // A control by its resource.h ID (IDC_...); the progress bar lives in the status bar.
  HWND Control(int id) const;

  // Shows the window and draws it.
  void Show();
  // Offers a message taken from the queue to the keyboard shortcuts (Alt+S, Alt+E) and to
  // Tab navigation; true when it was handled and must not be dispatched.
  bool PreTranslate(MSG& msg);

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT OnMessage(UINT message, WPARAM wparam, LPARAM lparam);

  void CreateControls(HINSTANCE instance);
  HWND CreateControl(HINSTANCE instance, const layout::ControlRow& row);
  void CreateAccelerators();
  HWND Hwnd(layout::Control id) const { return controls_[static_cast<std::size_t>(id)]; }

  void OnCommand(int id, int code, HWND control);
  LRESULT OnNotify(const NMHDR& header);
  void OnDrawItem(const DRAWITEMSTRUCT& item);
  void OnPaint();
  void OnActivate(WPARAM state);
  void OnClose();
  void OnLeftButtonUp(POINT point);
  LRESULT OnControlColourStatic(HDC dc, HWND control);

  template <typename Handler>
  void Handle(Handler&& handler);

  platform::MessageBoxes& boxes_;
  HWND window_ = nullptr;
  // Each control's window by its layout row; none for SpeedButton1.
  std::array<HWND, layout::kControls.size()> controls_{};
  HWND last_focus_ = nullptr;
  HFONT font_ = nullptr;
  HACCEL accelerators_ = nullptr;
  // Each glyph's image list, by layout::Glyph.
  std::array<HIMAGELIST, 4> glyphs_{};

  // SpeedButton1 has no window of its own: it is a place on the window that takes clicks
  // while it is visible. It is never made visible.
  struct SpeedButton {
    RECT bounds;
    bool visible;
  };
  SpeedButton speed_button1_{};

  std::unique_ptr<Win32WindowControl> window_control_;
  std::unique_ptr<Win32ComboControl> sel_device_control_;
  std::unique_ptr<Win32TextControl> edit1_control_;
  std::unique_ptr<Win32ListControl> list_box1_control_;
  std::unique_ptr<Win32StatusControl> status_control_;
  std::unique_ptr<Win32ProgressControl> progress_control_;
  std::unique_ptr<Win32ButtonControl> bit_btn1_control_;
  std::unique_ptr<Win32ButtonControl> bit_btn2_control_;
  std::unique_ptr<Win32ButtonControl> bit_btn3_control_;
  std::unique_ptr<FormControls> form_controls_;
  std::unique_ptr<TForm1> form_;
};

}  // namespace rendalo::app::win32
