#include "platform/linux/logind_inhibitor.h"

#include <fcntl.h>
#include <unistd.h>

#include <QtCore/QVariant>
#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusUnixFileDescriptor>

namespace rendalo::linux_host {

QDBusMessage LogindInhibitMessage(const std::string& why) {
  QDBusMessage message = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
      QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
  message << QString::fromLatin1(kInhibitWhat) << QString::fromLatin1(kInhibitWho)
          << QString::fromStdString(why) << QString::fromLatin1(kInhibitMode);
  return message;
}

LogindInhibitor::~LogindInhibitor() { Release(); }

void LogindInhibitor::Inhibit(const std::string& why) {
  Release();
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected()) return;
  const QDBusMessage reply = bus.call(LogindInhibitMessage(why), QDBus::Block, timeout_ms_);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) return;
  const auto lock = qdbus_cast<QDBusUnixFileDescriptor>(reply.arguments().at(0));
  if (!lock.isValid()) return;
  // Qt closes its own copy with the reply; the lock lives on in this duplicate.
  lock_fd_ = ::fcntl(lock.fileDescriptor(), F_DUPFD_CLOEXEC, 0);
}

void LogindInhibitor::Release() {
  if (lock_fd_ < 0) return;
  ::close(lock_fd_);
  lock_fd_ = -1;
}

}  // namespace rendalo::linux_host
