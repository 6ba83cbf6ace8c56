// The restart request sent to systemd-logind, checked as built. Sent, it would restart
// the machine: logind_bus_test.cpp sends it to a mock logind on a private bus instead.
#include "platform/linux/logind_restart.h"

#include <gtest/gtest.h>

#include <QtCore/QVariant>

namespace rendalo {
namespace {

TEST(LogindRestart, AsksLogindForAnInteractiveReboot) {
  const QDBusMessage message = linux_host::LogindRebootMessage();
  EXPECT_EQ(message.type(), QDBusMessage::MethodCallMessage);
  EXPECT_EQ(message.service().toStdString(), "org.freedesktop.login1");
  EXPECT_EQ(message.path().toStdString(), "/org/freedesktop/login1");
  EXPECT_EQ(message.interface().toStdString(), "org.freedesktop.login1.Manager");
  EXPECT_EQ(message.member().toStdString(), "Reboot");
  ASSERT_EQ(message.arguments().size(), 1);
  const QVariant interactive = message.arguments().at(0);
  EXPECT_EQ(interactive.metaType().id(), QMetaType::Bool);  // signature "b", not an int
  EXPECT_TRUE(interactive.toBool());
}

}  // namespace
}  // namespace rendalo
