/*
 * Builds logind's Inhibit call and keeps the lock descriptor it returns. Inhibit first drops any
 * lock it holds and clears missing_, then asks through Ask for the full set. Only when logind
 * answered with an error does it ask again for the sleep-only set. missing_ then describes what is
 * lacking, whether or not that second request succeeded. The destructor runs Release, so
 * destroying the object closes its descriptor.
 */
#include "platform/linux/logind_inhibitor.h"

#include <fcntl.h>
#include <unistd.h>

#include <QtCore/QVariant>
#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusUnixFileDescriptor>

namespace rendalo::linux_host {

QDBusMessage LogindInhibitMessage(const std::string& why, const char* what) {
  QDBusMessage message = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
      QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
  // The arguments follow Inhibit's order: what, who, why, mode.
  message << QString::fromLatin1(what) << QString::fromLatin1(kInhibitWho)
          << QString::fromStdString(why) << QString::fromLatin1(kInhibitMode);
  return message;
}

LogindInhibitor::~LogindInhibitor() { Release(); }

namespace {

// No logind to ask: nothing would act on a lock either, so there is nothing to say.
bool NoLogind(const QDBusMessage& reply) {
  const QString name = reply.errorName();
  return name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
         name == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner");
}

std::string Reason(const QDBusMessage& reply) {
  // Falls back to the error name when logind sent no message text.
  const QString text = reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
  return "logind: " + text.toStdString();
}

}  // namespace

int LogindInhibitor::Ask(const std::string& why, const char* what, QDBusMessage& reply) {
  QDBusConnection bus = QDBusConnection::systemBus();
  // Returns -1 without touching reply. A default QDBusMessage is not an ErrorMessage, so Inhibit
  // treats a missing bus like a missing logind and says nothing.
  if (!bus.isConnected()) return -1;
  reply = bus.call(LogindInhibitMessage(why, what), QDBus::Block, timeout_ms_);
  // Anything but a normal reply carrying exactly one argument counts as no lock; an error reply
  // stays in reply for Inhibit to read.
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) return -1;
  const auto lock = qdbus_cast<QDBusUnixFileDescriptor>(reply.arguments().at(0));
  if (!lock.isValid()) return -1;
  // Qt closes its own copy with the reply; the lock lives on in this duplicate.
  return ::fcntl(lock.fileDescriptor(), F_DUPFD_CLOEXEC, 0);
}

void LogindInhibitor::Inhibit(const std::string& why) {
  Release();
  missing_.clear();
  QDBusMessage reply;
  lock_fd_ = Ask(why, kInhibitWhat, reply);
  // Stops when a lock was granted, when the failure was not an error reply, or when logind is
  // absent. Only a refusal goes on to the narrower request.
  if (lock_fd_ >= 0 || reply.type() != QDBusMessage::ErrorMessage || NoLogind(reply)) return;
  const std::string refused = Reason(reply);
  // This overwrites reply, so refused keeps the first refusal's text for both messages below.
  lock_fd_ = Ask(why, kInhibitSleepWhat, reply);
  if (lock_fd_ >= 0) {
    missing_ = "the lid and the power key are not held (" + refused +
               "): keep the lid open and the power key untouched until the update ends";
  } else {
    missing_ = "the machine is not kept from sleeping or shutting down (" + refused +
               "): keep it awake and running until the update ends";
  }
}

void LogindInhibitor::Release() {
  // A second call finds -1 and returns, so Release and the destructor may both run.
  if (lock_fd_ < 0) return;
  ::close(lock_fd_);
  lock_fd_ = -1;
}

}  // namespace rendalo::linux_host
