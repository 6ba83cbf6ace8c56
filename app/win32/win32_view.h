// The entry's window toolkit on Windows: the application title, the main window and the
// message loop, in which every message is first offered to the window's keyboard
// shortcuts and Tab navigation. The same filter runs when a long operation lets pending
// messages through (the clock's ProcessMessages).
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "app/application.h"
#include "app/form.h"
#include "app/win32/main_window.h"
#include "platform/win32/win32_clock.h"

namespace rendalo::app::win32 {

class Win32View : public MainWindowView {
 public:
  Win32View(HINSTANCE instance, const FormServices& services, platform::MessageBoxes& boxes,
            rendalo::win32::Win32Clock& clock)
      : instance_(instance), services_(services), boxes_(boxes), clock_(clock) {}
  ~Win32View() override;

  // The title is the window's caption until FormCreate sets its own.
  void SetApplicationTitle(const std::string& title) override { title_ = title; }
  void CreateMainWindow() override;
  void RunMessageLoop() override;

  MainWindow* Window() { return window_.get(); }

 private:
  HINSTANCE instance_;
  FormServices services_;
  platform::MessageBoxes& boxes_;
  rendalo::win32::Win32Clock& clock_;
  std::string title_;
  std::unique_ptr<MainWindow> window_;
};

}  // namespace rendalo::app::win32
