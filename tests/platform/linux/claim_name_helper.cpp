// A second process for the instance-guard tests: claims the name given as its argument
// with the Linux guard, prints "held" or "refused", and, when it holds the name, keeps it
// until its standard input ends.
#include <cstdio>
#include <string>

#include "platform/linux/linux_instance_guard.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  rendalo::linux_host::LinuxInstanceGuard guard;
  const bool held = guard.Claim(argv[1]);
  std::printf("%s\n", held ? "held" : "refused");
  std::fflush(stdout);
  if (held) {
    while (std::getchar() != EOF) {
    }
  }
  return 0;
}
