// Completion events, the wall clock and the message pumps on the real system (the clock's
// pauses are the contract's).
#include <gtest/gtest.h>

#include <windows.h>

#include <ctime>
#include <vector>

#include "platform/win32/win32_clock.h"
#include "platform/win32/win32_events.h"

namespace rendalo::testing {
namespace {

using namespace rendalo::platform;

// Milliseconds from the high-resolution counter (the tick count moves in coarse steps).
double NowMs() {
  LARGE_INTEGER frequency;
  LARGE_INTEGER now;
  ::QueryPerformanceFrequency(&frequency);
  ::QueryPerformanceCounter(&now);
  // Ticks times 1000 over ticks per second gives milliseconds. Using double keeps fractions of a
  // millisecond.
  return static_cast<double>(now.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

// The 199 ms floor allows for rounding between the wait's timer and the performance counter.
TEST(Events, WaitOnAnUnsignalledEventEndsAfterItsTime) {
  win32::Win32Events events;
  const OsHandle event = events.Create();
  ASSERT_NE(event, kNoHandle);
  const double start = NowMs();
  EXPECT_EQ(events.Wait(event, 200), WaitResult::kTimeout);
  EXPECT_GE(NowMs() - start, 199.0);
  events.Close(event);
}

// The second zero-time wait still succeeding shows that waiting does not reset the event.
TEST(Events, SignalledEventStaysSignalledUntilClosed) {
  win32::Win32Events events;
  const OsHandle event = events.Create();
  ASSERT_NE(event, kNoHandle);
  ::SetEvent(reinterpret_cast<HANDLE>(event));
  EXPECT_EQ(events.Wait(event, 0), WaitResult::kSignalled);
  EXPECT_EQ(events.Wait(event, 0), WaitResult::kSignalled) << "manual reset";
  events.Close(event);
}

// Once closed, the handle must no longer be waitable, so Wait reports failure rather than a
// timeout.
TEST(Events, WaitOnAClosedEventFails) {
  win32::Win32Events events;
  const OsHandle event = events.Create();
  events.Close(event);
  EXPECT_EQ(events.Wait(event, 0), WaitResult::kFailed);
}

// The two reads may straddle a second boundary, hence the tolerance of one.
TEST(Clock, WallSecondsAreTheSystemTime) {
  win32::Win32Clock clock;
  const auto now = static_cast<std::int64_t>(std::time(nullptr));
  EXPECT_LE(std::llabs(static_cast<std::int64_t>(clock.WallSeconds()) - now), 1);
}

// A message-only window that counts what reaches it.
class CountingWindow {
 public:
  // Registering an existing class fails harmlessly, so several windows can be made one after
  // another. The this pointer is stored after creation, which is why Procedure checks for null on
  // messages sent before then.
  CountingWindow() {
    WNDCLASSA window_class{};
    window_class.lpfnWndProc = &CountingWindow::Procedure;
    window_class.hInstance = ::GetModuleHandleA(nullptr);
    window_class.lpszClassName = "RendaloCountingWindow";
    ::RegisterClassA(&window_class);
    window_ = ::CreateWindowExA(0, "RendaloCountingWindow", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                window_class.hInstance, nullptr);
    ::SetWindowLongPtrA(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  ~CountingWindow() { ::DestroyWindow(window_); }
  HWND Handle() const { return window_; }
  // wParam of each WM_APP, in the order dispatched.
  std::vector<WPARAM> received;

 private:
  // Counts only WM_APP; everything still goes to the default procedure.
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<CountingWindow*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
    if (self != nullptr && message == WM_APP) self->received.push_back(wparam);
    return ::DefWindowProcA(window, message, wparam, lparam);
  }
  HWND window_;
};

// Removes pending messages without dispatching them, so leftovers from earlier tests are not
// counted.
void DrainQueue() {
  MSG msg;
  while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
  }
}

// Three posted messages must all be dispatched, in order, by one call.
TEST(Clock, ProcessMessagesDispatchesEveryPendingMessage) {
  CountingWindow window;
  DrainQueue();
  win32::Win32Clock clock;
  for (WPARAM i = 1; i <= 3; ++i) ::PostMessageA(window.Handle(), WM_APP, i, 0);
  clock.ProcessMessages();
  EXPECT_EQ(window.received, (std::vector<WPARAM>{1, 2, 3}));
}

// Each call dispatches exactly one of the two pending messages.
TEST(Clock, PumpOneMessageDispatchesExactlyOne) {
  CountingWindow window;
  DrainQueue();
  win32::Win32Clock clock;
  ::PostMessageA(window.Handle(), WM_APP, 1, 0);
  ::PostMessageA(window.Handle(), WM_APP, 2, 0);
  clock.PumpOneMessage();
  EXPECT_EQ(window.received, (std::vector<WPARAM>{1}));
  clock.PumpOneMessage();
  EXPECT_EQ(window.received, (std::vector<WPARAM>{1, 2}));
}

// The quit message is posted before the window message. ProcessMessages must leave it queued, with
// its exit code 7, while still dispatching what follows. The closing drain keeps it from reaching
// later tests.
TEST(Clock, QuitMessageSurvivesPumpingForTheLoopUnderneath) {
  CountingWindow window;
  DrainQueue();
  win32::Win32Clock clock;
  ::PostQuitMessage(7);
  ::PostMessageA(window.Handle(), WM_APP, 1, 0);
  clock.ProcessMessages();
  MSG msg;
  ASSERT_TRUE(::PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 7u);
  DrainQueue();
}

// The filter sees every WM_APP. Returning true for wParam 2 counts as handled, so only 1 and 3
// reach the window.
TEST(Clock, MessageTheFilterHandledIsNotDispatched) {
  CountingWindow window;
  DrainQueue();
  win32::Win32Clock clock;
  std::vector<WPARAM> filtered;
  clock.SetMessageFilter([&](MSG& msg) {
    if (msg.message != WM_APP) return false;
    filtered.push_back(msg.wParam);
    return msg.wParam == 2;
  });
  for (WPARAM i = 1; i <= 3; ++i) ::PostMessageA(window.Handle(), WM_APP, i, 0);
  clock.ProcessMessages();
  EXPECT_EQ(filtered, (std::vector<WPARAM>{1, 2, 3}));
  EXPECT_EQ(window.received, (std::vector<WPARAM>{1, 3}));
}

}  // namespace
}  // namespace rendalo::testing
