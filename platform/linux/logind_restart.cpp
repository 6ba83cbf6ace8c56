#include "platform/linux/logind_restart.h"

#include <QtCore/QVariant>
#include <QtDBus/QDBusConnection>

namespace rendalo::linux_host {

QDBusMessage LogindRebootMessage() {
  QDBusMessage message = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
      QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Reboot"));
  message << QVariant::fromValue(true);  // interactive: polkit may ask the user
  return message;
}

void LogindRestart::RequestRestart() { QDBusConnection::systemBus().send(LogindRebootMessage()); }

}  // namespace rendalo::linux_host
