/*
 * Starts the program: claims the single-instance name, then sets the title, creates the window and
 * runs its loop inside one handler that shows any escaping error.
 */
#include "app/application.h"

#include "app/form.h"

namespace rendalo::app {

void ShowStandardError(platform::MessageBoxes& boxes, const std::string& message) {
  boxes.Show(message, kApplicationTitle, platform::kMbOk | platform::kMbIconError);
}

int RunEntry(platform::InstanceGuard& guard, platform::MessageBoxes& boxes, MainWindowView& view) {
  if (!guard.Claim(kInstanceName)) return 0;
  RunHandler(boxes, [&] {
    view.SetApplicationTitle(kApplicationTitle);
    // If creation throws, the loop never runs.
    view.CreateMainWindow();
    view.RunMessageLoop();
  });
  return 0;
}

}  // namespace rendalo::app
