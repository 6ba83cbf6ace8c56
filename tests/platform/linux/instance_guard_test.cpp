// InstanceGuard on Linux, between real processes: a name held by one process cannot be
// claimed by another until the holder ends, however it ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/linux/linux_instance_guard.h"

extern char** environ;

namespace rendalo {
namespace {

// The helper program, running with a pipe on its standard input and output.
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

}  // namespace
}  // namespace rendalo
