/*
 * Implements the Linux clock. Pause sleeps until an absolute monotonic deadline, and the two
 * message calls run whichever hooks the window toolkit has installed, doing nothing while none is
 * set.
 */
#include "platform/linux/linux_clock.h"

#include <time.h>

#include <cerrno>
#include <ctime>

namespace rendalo::linux_host {

void LinuxClock::Pause(std::uint32_t ms) {
  timespec deadline{};
  ::clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += static_cast<time_t>(ms / 1000);
  deadline.tv_nsec += static_cast<long>(ms % 1000) * 1'000'000L;
  // Carries nanosecond overflow into seconds: a tv_nsec of 500'000'000 plus 700 ms gives
  // 1'200'000'000, which is kept as one second more and 200'000'000.
  if (deadline.tv_nsec >= 1'000'000'000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1'000'000'000L;
  }
  // An absolute deadline: a sleep interrupted by a signal resumes for the rest only.
  while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}

std::uint32_t LinuxClock::WallSeconds() { return static_cast<std::uint32_t>(std::time(nullptr)); }

void LinuxClock::ProcessMessages() {
  if (process_messages_) process_messages_();
}

void LinuxClock::PumpOneMessage() {
  if (pump_one_message_) pump_one_message_();
}

}  // namespace rendalo::linux_host
