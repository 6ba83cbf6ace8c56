/*
 * Wraps Sleep and the system clock, and empties the thread's message queue so that long waits can
 * keep the window responsive.
 */
#include "platform/win32/win32_clock.h"

namespace rendalo::win32 {
namespace {

// 100-nanosecond intervals from 1601 to 1970.
constexpr unsigned long long kUnixEpochIntervals = 116444736000000000ULL;
constexpr unsigned long long kIntervalsPerSecond = 10000000ULL;

}  // namespace

void Win32Clock::Pause(std::uint32_t ms) { ::Sleep(ms); }

std::uint32_t Win32Clock::WallSeconds() {
  FILETIME now{};
  ::GetSystemTimeAsFileTime(&now);
  const unsigned long long intervals =
      (static_cast<unsigned long long>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  // Subtracting the 1601-to-1970 intervals and dividing by 10,000,000 gives Unix seconds: a
  // FILETIME of 116444736010000000 becomes 1.
  return static_cast<std::uint32_t>((intervals - kUnixEpochIntervals) / kIntervalsPerSecond);
}

void Win32Clock::ProcessMessages() {
  MSG msg;
  while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      ::PostQuitMessage(static_cast<int>(msg.wParam));
      return;
    }
    // The filter sees each message before it is translated; PumpOneMessage does not consult it.
    if (filter_ && filter_(msg)) continue;
    ::TranslateMessage(&msg);
    ::DispatchMessageA(&msg);
  }
}

void Win32Clock::PumpOneMessage() {
  MSG msg;
  if (!::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) return;
  if (msg.message == WM_QUIT) {
    ::PostQuitMessage(static_cast<int>(msg.wParam));
    return;
  }
  ::TranslateMessage(&msg);
  ::DispatchMessageA(&msg);
}

}  // namespace rendalo::win32
