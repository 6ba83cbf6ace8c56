// The program's two requests to systemd-logind, sent over a real D-Bus daemon: a private
// bus that stands in for the system bus (DBUS_SYSTEM_BUS_ADDRESS points at it), with
// python3-dbusmock's logind template answering as logind. The inhibitor lock is watched
// from logind's side (ListInhibitors) while a whole update runs on the virtual drive;
// the restart request is read from the mock's call log.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QVariant>
#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "flash/update_sequence.h"
#include "platform/linux/linux_clock.h"
#include "platform/linux/logind_inhibitor.h"
#include "platform/linux/logind_restart.h"
#include "tests/support/faults.h"
#include "tests/support/updater_fixture.h"

extern char** environ;

namespace rendalo::testing {
namespace {

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr char kPython[] = "/usr/bin/python3";
constexpr char kDbusDaemon[] = "/usr/bin/dbus-daemon";
const QString kLogind = QStringLiteral("org.freedesktop.login1");

// Starts `argv` with standard output into `out_fd` (or /dev/null); 0 when it failed.
pid_t Spawn(const std::vector<std::string>& argv, int out_fd = -1) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (out_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int err = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return err == 0 ? pid : 0;
}

void Stop(pid_t& pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  pid = 0;
}

bool HaveDbusMock() {
  const pid_t pid = Spawn({kPython, "-c", "import dbusmock"});
  int status = 0;
  return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// One private bus for the whole test program: Qt connects to "the system bus" once per
// process, so every test shares it; each test brings up its own logind.
class PrivateSystemBus : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "logind_bus_test";
    static char* argv[] = {name, nullptr};
    application_ = new QCoreApplication(argc, argv);
    if (::access(kDbusDaemon, X_OK) != 0 || !HaveDbusMock()) {
      missing_ = "needs dbus-daemon and python3-dbusmock (scripts/deps.sh installs them)";
      return;
    }
    int fds[2];
    if (::pipe(fds) != 0) return;
    daemon_ = Spawn({kDbusDaemon, "--session", "--nofork", "--print-address=1"}, fds[1]);
    ::close(fds[1]);
    std::string address;
    char c = 0;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') address += c;
    ::close(fds[0]);
    if (daemon_ == 0 || address.empty()) {
      missing_ = "the private bus did not start";
      return;
    }
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
  }
  void TearDown() override {
    Stop(daemon_);
    delete application_;
  }
  static const std::string& Missing() { return missing_; }

 private:
  QCoreApplication* application_ = nullptr;
  pid_t daemon_ = 0;
  static inline std::string missing_;
};

const auto* const kBus = ::testing::AddGlobalTestEnvironment(new PrivateSystemBus);

struct Inhibitor {
  std::string what, who, why, mode;
};

class LogindBusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!PrivateSystemBus::Missing().empty()) GTEST_SKIP() << PrivateSystemBus::Missing();
    ASSERT_TRUE(QDBusConnection::systemBus().isConnected());
  }
  void TearDown() override {
    Stop(mock_);
    // Let the bus see the name go before the next test brings up its own.
    WaitFor([] { return !QDBusConnection::systemBus().interface()->isServiceRegistered(kLogind); });
  }

  // Brings up logind (the mock), logging every call it receives.
  void StartLogind() {
    log_ = std::filesystem::path(::testing::TempDir()) /
           ("rendalo-logind-" + std::to_string(::getpid()) + ".log");
    std::filesystem::remove(log_);
    mock_ = Spawn({kPython, "-m", "dbusmock", "--system", "--template", "logind", "-l", log_.string()});
    ASSERT_NE(mock_, 0);
    ASSERT_TRUE(WaitFor([] { return QDBusConnection::systemBus().interface()->isServiceRegistered(kLogind).value(); }))
        << "logind did not come up on the private bus";
  }

  // Replaces one of logind's methods with `code` (Python, run by the mock with `args`).
  static void ReplaceMethod(const char* name, const char* in_signature, const char* out_signature,
                            const char* code) {
    QDBusMessage add = QDBusMessage::createMethodCall(kLogind, QStringLiteral("/org/freedesktop/login1"),
                                                      QStringLiteral("org.freedesktop.DBus.Mock"),
                                                      QStringLiteral("AddMethod"));
    add << QStringLiteral("org.freedesktop.login1.Manager") << QString::fromLatin1(name)
        << QString::fromLatin1(in_signature) << QString::fromLatin1(out_signature) << QString::fromLatin1(code);
    const QDBusMessage reply = QDBusConnection::systemBus().call(add);
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
  }

  // Polls `done` for up to five seconds.
  template <typename Done>
  bool WaitFor(Done done) {
    for (int i = 0; i < 100; ++i) {
      if (done()) return true;
      clock_.Pause(50);
    }
    return done();
  }

  // The inhibitor locks logind holds now.
  static std::vector<Inhibitor> Inhibitors() {
    const QDBusMessage reply = QDBusConnection::systemBus().call(QDBusMessage::createMethodCall(
        kLogind, QStringLiteral("/org/freedesktop/login1"), QStringLiteral("org.freedesktop.login1.Manager"),
        QStringLiteral("ListInhibitors")));
    std::vector<Inhibitor> list;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) return list;
    const QDBusArgument array = reply.arguments().at(0).value<QDBusArgument>();
    array.beginArray();
    while (!array.atEnd()) {
      QString what, who, why, mode;
      uint uid = 0, pid = 0;
      array.beginStructure();
      array >> what >> who >> why >> mode >> uid >> pid;
      array.endStructure();
      list.push_back({what.toStdString(), who.toStdString(), why.toStdString(), mode.toStdString()});
    }
    array.endArray();
    return list;
  }

  // The method calls logind received, one line each without the time stamp.
  std::vector<std::string> Calls() const {
    std::vector<std::string> calls;
    std::ifstream in(log_);
    std::string line;
    while (std::getline(in, line)) {
      if (line.find(" raised: ") != std::string::npos) continue;  // the mock's note, not a call
      const auto space = line.find(' ');
      calls.push_back(space == std::string::npos ? line : line.substr(space + 1));
    }
    return calls;
  }

  linux_host::LinuxClock clock_;
  pid_t mock_ = 0;
  std::filesystem::path log_;
};

TEST_F(LogindBusTest, RestartRequestReachesLogindAsAnInteractiveReboot) {
  StartLogind();
  linux_host::LogindRestart restart;
  restart.AcquireRestartRight();
  restart.RequestRestart();
  EXPECT_TRUE(WaitFor([&] { return !Calls().empty(); }));
  EXPECT_THAT(Calls(), ElementsAre("Reboot True"));
  EXPECT_EQ(restart.Refusal(), "");
}

TEST_F(LogindBusTest, RestartRefusedByLogindIsKeptForTheUser) {
  StartLogind();
  ReplaceMethod("Reboot", "b", "",
                "raise dbus.exceptions.DBusException('Access denied', "
                "name='org.freedesktop.DBus.Error.AccessDenied')");
  linux_host::LogindRestart restart;
  restart.RequestRestart();
  EXPECT_EQ(restart.Refusal(), "logind: Access denied");
  EXPECT_THAT(Calls(), ElementsAre("Reboot True"));
}

TEST_F(LogindBusTest, RestartWithoutLogindIsRefused) {
  linux_host::LogindRestart restart;
  restart.RequestRestart();
  EXPECT_THAT(restart.Refusal(), HasSubstr("logind: "));
}

TEST_F(LogindBusTest, InhibitorHoldsABlockingLockUntilReleased) {
  StartLogind();
  linux_host::LogindInhibitor inhibitor;
  inhibitor.Inhibit("Updating the firmware of an optical drive");
  ASSERT_TRUE(inhibitor.Holding());
  const auto held = Inhibitors();
  ASSERT_EQ(held.size(), 1u);
  // The lid switch and the power key too: logind suspends on a closed lid whatever sleep
  // locks are held, unless someone holds the lid.
  EXPECT_EQ(held[0].what, "sleep:shutdown:idle:handle-lid-switch:handle-power-key");
  EXPECT_EQ(held[0].who, "Rendalo");
  EXPECT_EQ(held[0].why, "Updating the firmware of an optical drive");
  EXPECT_EQ(held[0].mode, "block");

  inhibitor.Release();
  EXPECT_FALSE(inhibitor.Holding());
  EXPECT_TRUE(WaitFor([] { return Inhibitors().empty(); }));
  inhibitor.Release();  // a second release is harmless
  EXPECT_EQ(inhibitor.Missing(), "");
}

// polkit lets only the active session hold the lid and the keys; sleep, shutdown and idle
// are still worth holding, and the user is told what is not held.
struct RefusedLock {
  const char* name;
  const char* code;  // logind's Inhibit
  bool holding;
  std::string missing;
  int calls;
  friend void PrintTo(const RefusedLock& row, std::ostream* os) { *os << row.name; }
};

class RefusedLockTest : public LogindBusTest, public ::testing::WithParamInterface<RefusedLock> {};

TEST_P(RefusedLockTest, HoldsWhatLogindAllowsAndSaysWhatIsMissing) {
  StartLogind();
  ReplaceMethod("Inhibit", "ssss", "h", GetParam().code);
  linux_host::LogindInhibitor inhibitor;
  inhibitor.Inhibit("Updating the firmware of an optical drive");
  EXPECT_EQ(inhibitor.Holding(), GetParam().holding);
  EXPECT_EQ(inhibitor.Missing(), GetParam().missing);
  const auto calls = Calls();
  ASSERT_EQ(calls.size(), static_cast<std::size_t>(GetParam().calls));
  EXPECT_THAT(calls[0], AllOf(HasSubstr("Inhibit"), HasSubstr("handle-lid-switch")));
  if (calls.size() > 1) {
    EXPECT_THAT(calls[1], AllOf(HasSubstr("Inhibit"), HasSubstr("sleep:shutdown:idle"),
                                Not(HasSubstr("handle-lid-switch"))));
  }
  inhibitor.Release();
}

constexpr char kDenyLid[] =
    "if 'handle-lid-switch' in args[0]:\n"
    "    raise dbus.exceptions.DBusException('Access denied', name='org.freedesktop.DBus.Error.AccessDenied')\n"
    "r, w = os.pipe()\n"
    "self.kept_lock = r\n"
    "ret = dbus.types.UnixFd(w)\n"
    "os.close(w)\n";
constexpr char kDenyAll[] =
    "raise dbus.exceptions.DBusException('Access denied', name='org.freedesktop.DBus.Error.AccessDenied')";

INSTANTIATE_TEST_SUITE_P(
    Polkit, RefusedLockTest,
    ::testing::Values(
        RefusedLock{"LidRefused", kDenyLid, true,
                    "the lid and the power key are not held (logind: Access denied): keep the lid open and the "
                    "power key untouched until the update ends",
                    2},
        RefusedLock{"EveryLockRefused", kDenyAll, false,
                    "the machine is not kept from sleeping or shutting down (logind: Access denied): keep it "
                    "awake and running until the update ends",
                    2}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(LogindBusTest, InhibitorWithoutLogindHoldsNothingAndSaysNothing) {
  linux_host::LogindInhibitor inhibitor;
  inhibitor.Inhibit("Updating the firmware of an optical drive");
  EXPECT_FALSE(inhibitor.Holding());
  EXPECT_EQ(inhibitor.Missing(), "");
}

// A whole update on the virtual drive with the real inhibitor: logind lists the lock
// whenever a firmware block is written or read back, and holds none once the run has
// ended, however it ended.
struct WayOut {
  const char* name;
  void (*arrange)(UpdaterFixture&, sim::VirtualDrive&);
  std::vector<std::string> log;
  bool locks;  // the run reaches the drive writes
  friend void PrintTo(const WayOut& row, std::ostream* os) { *os << row.name; }
};

class UpdateUnderLogindTest : public LogindBusTest, public ::testing::WithParamInterface<WayOut> {};

TEST_P(UpdateUnderLogindTest, LockIsHeldExactlyWhileTheFlashRuns) {
  StartLogind();
  UpdaterFixture f;
  sim::VirtualDrive& drive = f.host.AddLetterDrive('D', {});
  update::UpdaterContext& fake = f.StartAtIdleWindow();
  f.boxes.SetDefaultAnswer(platform::kIdCancel);
  linux_host::LogindInhibitor inhibitor;
  update::UpdaterContext ctx{fake.Atapi,    fake.Clock,      fake.Boxes,   fake.Report, fake.Selection,fake.State,
                          fake.Firmware, fake.AutoInsert, fake.Restart, fake.Hold,     inhibitor};
  // Looks at logind's list as firmware blocks go to the drive and come back (every
  // 16th read-back piece); never fires.
  int looks = 0;
  int looks_without_one_lock = 0;
  int pieces = 0;
  sim::Fault watch = FaultOn(
      [&](const sim::Cdb& cdb) {
        if (kWriteBlock(cdb) || (kReadChunk(cdb) && pieces++ % 16 == 0)) {
          ++looks;
          const auto held = Inhibitors();
          if (held.size() != 1 || held[0].who != "Rendalo" || held[0].mode != "block") {
            ++looks_without_one_lock;
          }
        }
        return false;
      },
      sim::Fault::Kind::kSense, 0, -1);
  drive.AddFault(watch);
  GetParam().arrange(f, drive);

  flash::BitBtn2Click(ctx);

  EXPECT_EQ(f.Log(), GetParam().log);
  if (GetParam().locks) {
    EXPECT_GT(looks, 0);
  }
  EXPECT_EQ(looks_without_one_lock, 0);
  EXPECT_FALSE(inhibitor.Holding());
  EXPECT_TRUE(WaitFor([] { return Inhibitors().empty(); }));
  const auto calls = Calls();
  const auto inhibits = std::count_if(calls.begin(), calls.end(),
                                      [](const std::string& c) { return c.rfind("Inhibit ", 0) == 0; });
  EXPECT_EQ(inhibits, GetParam().locks ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, UpdateUnderLogindTest,
    ::testing::Values(
        WayOut{"Verified", [](UpdaterFixture&, sim::VirtualDrive&) {},
               {"Flashing ..", "Flash Complete!!", "Firmware Verify ok!!"}, true},
        WayOut{"TransferFailed",
               [](UpdaterFixture&, sim::VirtualDrive& d) { d.AddFault(SenseOn(kWriteBlock, {5, 0x24, 0}, 2)); },
               {"Flashing ..", "Status:0x2 ; Err:Flash command(M) has problems.", "Err:Flash Fail!!"}, true},
        WayOut{"StartRefused", [](UpdaterFixture& f, sim::VirtualDrive&) { f.hold.RefuseAsInUse(); },
               {"Err:/dev/sr0 is in use by another program !!"}, false}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST_F(LogindBusTest, WithoutLogindTheUpdateGoesOnAndSaysNothing) {
  UpdaterFixture f;
  f.host.AddLetterDrive('D', {});
  update::UpdaterContext& fake = f.StartAtIdleWindow();
  f.boxes.SetDefaultAnswer(platform::kIdCancel);
  linux_host::LogindInhibitor inhibitor;
  update::UpdaterContext ctx{fake.Atapi,    fake.Clock,      fake.Boxes,   fake.Report, fake.Selection,fake.State,
                          fake.Firmware, fake.AutoInsert, fake.Restart, fake.Hold,     inhibitor};
  bool held_during_run = false;
  f.clock.on_messages = [&] { held_during_run = held_during_run || inhibitor.Holding(); };

  flash::BitBtn2Click(ctx);

  EXPECT_THAT(f.Log(), ElementsAre("Flashing ..", "Flash Complete!!", "Firmware Verify ok!!"));
  EXPECT_FALSE(held_during_run);
  ASSERT_EQ(f.boxes.Shown().size(), 1u);  // the restart offer only
  EXPECT_EQ(f.boxes.Shown()[0].text, "Reboot this computer right now ?");
}

}  // namespace
}  // namespace rendalo::testing
