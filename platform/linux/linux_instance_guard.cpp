#include "platform/linux/linux_instance_guard.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace rendalo::linux_host {
namespace {

// Connections a holder leaves waiting: every later start of the same user adds one
// while it asks who holds the name, and the holder never accepts them.
constexpr int kWaitingStarts = SOMAXCONN;

// Whether the socket bound at `address` is held by a process of `user`, as the kernel
// says of whoever listens there; false when that cannot be asked.
bool HeldBy(uid_t user, const sockaddr_un& address, socklen_t length) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  bool same_user = false;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0) {
    ucred peer{};
    socklen_t size = sizeof peer;
    same_user = ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == user;
  }
  ::close(fd);
  return same_user;
}

}  // namespace

std::string GuardSocketName(const std::string& name, uid_t user) {
  return name + "." + std::to_string(user);
}

bool LinuxInstanceGuard::Claim(const std::string& name) {
  const uid_t user = ::getuid();
  const std::string socket_name = GuardSocketName(name, user);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Abstract namespace: a leading NUL, then the name without a terminator.
  if (name.empty() || socket_name.size() + 1 > sizeof address.sun_path) return true;
  std::memcpy(address.sun_path + 1, socket_name.data(), socket_name.size());
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + socket_name.size());

  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return true;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
    const int err = errno;
    ::close(fd);
    return err != EADDRINUSE || !HeldBy(user, address, length);
  }
  // Listening is what lets a later start ask who holds the name; without it the name
  // is held all the same.
  ::listen(fd, kWaitingStarts);
  socket_ = fd;
  return true;
}

}  // namespace rendalo::linux_host
