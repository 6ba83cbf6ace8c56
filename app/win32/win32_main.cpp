// rendalo.exe, the Windows program. It takes no command-line argument, reads no file and
// keeps no configuration.
//
// Start order: drive access is built first, with its discovery (and any message that
// shows) before anything else; then the entry: single-instance guard, title, window,
// message loop. Drive access is torn down after the entry has returned.
#include <windows.h>

#include "app/application.h"
#include "app/form.h"
#include "app/win32/win32_view.h"
#include "drive/atapi.h"
#include "image/carried_firmware.h"
#include "platform/win32/win32_host.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  using namespace rendalo;
  win32::Win32Host host;
  platform::DriveHost facilities = host.Host(host.Boxes());
  drive::TAtapi atapi(facilities);

  app::win32::Win32View view(instance,
                             app::FormServices{atapi, host.Clock(), host.Boxes(), host.Registry(),
                                               host.Restart(), image::CarriedFirmware(),
                                               host.DriveHold(), host.SleepInhibitor()},
                             host.Boxes(), host.Clock());
  return app::RunEntry(host.InstanceGuard(), host.Boxes(), view);
}
