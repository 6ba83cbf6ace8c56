/*
 * Sends logind's Reboot call and records why it did not succeed. refusal_ is cleared first, so
 * after each RequestRestart it is empty exactly when logind answered with a normal reply.
 */
#include "platform/linux/logind_restart.h"

#include <QtCore/QVariant>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusError>

namespace rendalo::linux_host {

QDBusMessage LogindRebootMessage() {
  QDBusMessage message = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
      QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Reboot"));
  message << QVariant::fromValue(true);  // interactive: polkit may ask the user
  return message;
}

void LogindRestart::RequestRestart() {
  refusal_.clear();
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected()) {
    refusal_ = "no system bus: " + bus.lastError().message().toStdString();
    return;
  }
  const QDBusMessage reply = bus.call(LogindRebootMessage(), QDBus::BlockWithGui, timeout_ms_);
  if (reply.type() == QDBusMessage::ReplyMessage) return;
  // Falls back to the error name when the error carries no message.
  const QString text = reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
  refusal_ = "logind: " + text.toStdString();
}

}  // namespace rendalo::linux_host
