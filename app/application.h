// The program's entry, whatever the window toolkit: the single-instance guard, the
// application title, the main window and its message loop, and the one place where an
// error that no handler caught is shown.
#pragma once

#include <exception>
#include <string>

#include "platform/instance_guard.h"
#include "platform/message_boxes.h"

namespace rendalo::app {

inline constexpr char kInstanceName[] = "VeDOR";

// What a window toolkit supplies to the entry.
class MainWindowView {
 public:
  virtual ~MainWindowView() = default;
  virtual void SetApplicationTitle(const std::string& title) = 0;
  // Creates the window with its controls and its TForm1; runs FormCreate before the
  // window is first shown.
  virtual void CreateMainWindow() = 0;
  // Shows the window and dispatches its events until it closes.
  virtual void RunMessageLoop() = 0;
};

// The standard error display: an OK box with an error icon, captioned with the title.
void ShowStandardError(platform::MessageBoxes& boxes, const std::string& message);

// Runs one event handler; an error escaping it is shown and the program goes on.
template <typename Handler>
void RunHandler(platform::MessageBoxes& boxes, Handler&& handler) {
  try {
    handler();
  } catch (const std::exception& error) {
    ShowStandardError(boxes, error.what());
  } catch (...) {
    ShowStandardError(boxes, "Unknown error");
  }
}

// Start order after drive access is up: guard, title, window, loop. Always returns 0;
// a second instance returns at once without showing anything.
int RunEntry(platform::InstanceGuard& guard, platform::MessageBoxes& boxes, MainWindowView& view);

}  // namespace rendalo::app
