// InstanceGuard on Linux, between real processes: a name held by one process cannot be
// claimed by another of the same user until the holder ends, however it ends; another
// user's process, whatever it binds, neither keeps this user out nor ends the program.
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <string>

#include "platform/linux/linux_instance_guard.h"

extern char** environ;

namespace rendalo {
namespace {

constexpr uid_t kOtherUser = 65534;  // nobody's; any user but root will do

// The helper program, running with a pipe on its standard input and output; or a
// process forked from this one that became kOtherUser and answers the same way.
class Claimant {
 public:
  explicit Claimant(const std::string& name) {
    int to_child[2];
    int from_child[2];
    if (::pipe(to_child) != 0 || ::pipe(from_child) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, to_child[1]);
    posix_spawn_file_actions_addclose(&actions, from_child[0]);
    std::string program = RENDALO_CLAIM_NAME_HELPER;
    char* argv[] = {program.data(), const_cast<char*>(name.c_str()), nullptr};
    if (::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(to_child[0]);
    ::close(from_child[1]);
    stdin_ = to_child[1];
    stdout_ = from_child[0];
  }
  // Runs `claim` in a forked process of kOtherUser: it answers "held" when claim
  // returns true, "refused" when false, "no-user" when it could not change its user,
  // and keeps what it holds until released.
  explicit Claimant(const std::function<bool()>& claim) {
    int to_child[2];
    int from_child[2];
    if (::pipe(to_child) != 0 || ::pipe(from_child) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(to_child[1]);
      ::close(from_child[0]);
      const bool became_other = ::setgroups(0, nullptr) == 0 && ::setgid(kOtherUser) == 0 &&
                                ::setuid(kOtherUser) == 0;
      const char* answer = !became_other ? "no-user\n" : claim() ? "held\n" : "refused\n";
      if (::write(from_child[1], answer, std::strlen(answer)) < 0) ::_exit(1);
      char c = 0;
      while (::read(to_child[0], &c, 1) > 0) {
      }
      ::_exit(0);
    }
    ::close(to_child[0]);
    ::close(from_child[1]);
    stdin_ = to_child[1];
    stdout_ = from_child[0];
  }
  ~Claimant() {
    if (pid_ > 0) Kill();
    if (stdout_ >= 0) ::close(stdout_);
  }

  // The helper's first line: "held" or "refused".
  std::string Answer() {
    std::string line;
    char c = 0;
    while (::read(stdout_, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }
  // Ends a holder normally (its input ends) and returns its exit status.
  int Release() {
    if (stdin_ >= 0) ::close(stdin_);
    stdin_ = -1;
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Ends it without any clean-up of its own.
  void Kill() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    if (stdin_ >= 0) ::close(stdin_);
    stdin_ = -1;
  }
  bool Started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
};

std::string UniqueName(const char* what) {
  return std::string("rendalo-test-") + what + "-" + std::to_string(::getpid());
}

TEST(LinuxInstanceGuard, ASecondProcessIsRefusedWhileTheFirstHoldsTheNameAndAdmittedAfter) {
  const std::string name = UniqueName("sequence");
  Claimant first(name);
  ASSERT_TRUE(first.Started());
  ASSERT_EQ(first.Answer(), "held");

  Claimant second(name);
  EXPECT_EQ(second.Answer(), "refused");
  EXPECT_EQ(second.Release(), 0);

  EXPECT_EQ(first.Release(), 0);
  Claimant third(name);
  EXPECT_EQ(third.Answer(), "held");
  EXPECT_EQ(third.Release(), 0);
}

TEST(LinuxInstanceGuard, ANameHeldByAnotherProcessIsRefusedInThisOne) {
  const std::string name = UniqueName("in-process");
  Claimant holder(name);
  ASSERT_EQ(holder.Answer(), "held");
  linux_host::LinuxInstanceGuard guard;
  EXPECT_FALSE(guard.Claim(name));
  EXPECT_TRUE(guard.Claim(name + "-other"));  // another name is free
  holder.Release();
}

TEST(LinuxInstanceGuard, AKilledHolderLeavesNoStaleName) {
  const std::string name = UniqueName("killed");
  Claimant holder(name);
  ASSERT_EQ(holder.Answer(), "held");
  holder.Kill();
  Claimant next(name);
  EXPECT_EQ(next.Answer(), "held");
  next.Release();
}

TEST(LinuxInstanceGuard, ANameThatCannotBeMadeLetsTheProgramRunUnguarded) {
  linux_host::LinuxInstanceGuard guard;
  EXPECT_TRUE(guard.Claim(std::string(200, 'x')));
}

// Binds the abstract socket `socket_name` as a process that has nothing to do with the
// program would, listening on it or not; true when it holds the name.
bool TakeSocketName(const std::string& socket_name, bool listening) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path + 1, socket_name.data(), socket_name.size());
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + socket_name.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  return fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0 &&
         (!listening || ::listen(fd, 1) == 0);
}

// Two users on one machine; changing user needs root.
class TwoUsersInstanceGuard : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "running a process as another user needs root";
  }
};

TEST_F(TwoUsersInstanceGuard, AnotherUsersInstanceDoesNotKeepThisUserOut) {
  const std::string name = UniqueName("two-users");
  Claimant other([&] {
    linux_host::LinuxInstanceGuard guard;
    return guard.Claim(name);
  });
  ASSERT_TRUE(other.Started());
  ASSERT_EQ(other.Answer(), "held");

  Claimant first(name);
  EXPECT_EQ(first.Answer(), "held");
  Claimant second(name);  // this user's guard still keeps a second instance out
  EXPECT_EQ(second.Answer(), "refused");

  EXPECT_EQ(second.Release(), 0);
  EXPECT_EQ(first.Release(), 0);
  EXPECT_EQ(other.Release(), 0);
}

// Another user binds, before this user starts, the very name that guards this user:
// the program must still run (unguarded) instead of ending without a word.
struct SquatterCase {
  const char* name;
  bool listening;
  friend void PrintTo(const SquatterCase& row, std::ostream* os) { *os << row.name; }
};

class SquattedNameTest : public TwoUsersInstanceGuard, public ::testing::WithParamInterface<SquatterCase> {};

TEST_P(SquattedNameTest, ThisUsersProgramRunsAllTheSame) {
  const std::string name = UniqueName(GetParam().name);
  const std::string mine = linux_host::GuardSocketName(name, ::getuid());
  Claimant squatter([&] { return TakeSocketName(mine, GetParam().listening); });
  ASSERT_TRUE(squatter.Started());
  ASSERT_EQ(squatter.Answer(), "held");

  Claimant program(name);
  EXPECT_EQ(program.Answer(), "held");

  EXPECT_EQ(program.Release(), 0);
  EXPECT_EQ(squatter.Release(), 0);
}

INSTANTIATE_TEST_SUITE_P(Squatters, SquattedNameTest,
                         ::testing::Values(SquatterCase{"Listening", true}, SquatterCase{"MerelyBound", false}),
                         [](const auto& row_info) { return std::string(row_info.param.name); });

}  // namespace
}  // namespace rendalo
