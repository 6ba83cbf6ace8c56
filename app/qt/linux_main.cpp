// rendalo, the Linux program: the Qt window over SG_IO drive access. It takes no
// command-line argument, reads no file and keeps no configuration.
//
// Start order: the application object (message boxes need it), drive access with its
// discovery, then the entry: single-instance guard, title, window, message loop.
#include <QApplication>

#include "app/application.h"
#include "app/qt/qt_message_boxes.h"
#include "app/qt/qt_view.h"
#include "drive/atapi.h"
#include "image/carried_firmware.h"
#include "platform/linux/linux_host.h"
#include "platform/linux/logind_inhibitor.h"
#include "platform/linux/logind_restart.h"

int main(int argc, char** argv) {
  using namespace rendalo;
  // The program's own arguments are ignored; Qt sees only the program name.
  int qt_argc = 1;
  char* qt_argv[] = {argc > 0 ? argv[0] : const_cast<char*>("rendalo"), nullptr};
  QApplication application(qt_argc, qt_argv);
  // Ties the window to its menu entry (its icon and name in the desktop's task list).
  QGuiApplication::setDesktopFileName(QStringLiteral("org.rendalo.rendalo"));

  app::qt::QtMessageBoxes boxes;
  linux_host::LinuxHost host;
  host.Clock().SetProcessMessagesHook([] { QCoreApplication::processEvents(); });
  host.Clock().SetPumpOneMessageHook(
      [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 1); });
  platform::DriveHost facilities = host.Host(boxes);
  drive::TAtapi atapi(facilities);

  linux_host::LogindRestart restart;
  linux_host::LogindInhibitor awake;
  app::qt::QtView view(application,
                       app::FormServices{atapi, host.Clock(), boxes, host.Registry(), restart,
                                         image::CarriedFirmware(), host.DriveHold(), awake},
                       boxes);
  return app::RunEntry(host.InstanceGuard(), boxes, view);
}
