#include "app/win32/win32_view.h"

namespace rendalo::app::win32 {

Win32View::~Win32View() { clock_.SetMessageFilter(nullptr); }

void Win32View::CreateMainWindow() {
  window_ = std::make_unique<MainWindow>(instance_, services_, boxes_, title_);
  MainWindow* window = window_.get();
  clock_.SetMessageFilter([window](MSG& msg) { return window->PreTranslate(msg); });
  // Creating the window runs its start-up checks before it is first shown.
  window_->Form().FormCreate();
}

void Win32View::RunMessageLoop() {
  window_->Show();
  MSG msg;
  while (::GetMessageA(&msg, nullptr, 0, 0) > 0) {
    if (window_->PreTranslate(msg)) continue;
    ::TranslateMessage(&msg);
    ::DispatchMessageA(&msg);
  }
}

}  // namespace rendalo::app::win32
