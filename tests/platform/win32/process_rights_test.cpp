// The single-instance name, the restart right, the machine kept awake and the message
// boxes on the real system.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <functional>
#include <string>

#include "platform/win32/win32_instance_guard.h"
#include "platform/win32/win32_message_boxes.h"
#include "platform/win32/win32_restart.h"
#include "platform/win32/win32_sleep_inhibitor.h"

namespace rendalo::testing {
namespace {

// Runs `work` on a thread of its own until the object goes.
class Helper {
 public:
  // work_ is set in the initializer list before the body starts the thread, so the thread never
  // sees it unset.
  explicit Helper(std::function<void()> work) : work_(std::move(work)) {
    thread_ = ::CreateThread(nullptr, 0, &Helper::Main, this, 0, nullptr);
  }
  // Joins the thread. Leaving a Helper's scope therefore waits until its work is done.
  ~Helper() {
    ::WaitForSingleObject(thread_, INFINITE);
    ::CloseHandle(thread_);
  }

 private:
  static DWORD WINAPI Main(void* self) {
    static_cast<Helper*>(self)->work_();
    return 0;
  }
  std::function<void()> work_;
  HANDLE thread_;
};

// The process id keeps names apart between test processes running at once.
std::string UniqueName(const char* what) {
  return std::string("RendaloTest-") + what + "-" + std::to_string(::GetCurrentProcessId());
}

// The third claim shows that a refused second claim left the first holding the name.
TEST(InstanceGuard, SecondClaimOfAHeldNameIsRefusedAndTheFirstKeepsIt) {
  const std::string name = UniqueName("guard");
  win32::Win32InstanceGuard first;
  win32::Win32InstanceGuard second;
  win32::Win32InstanceGuard third;
  EXPECT_TRUE(first.Claim(name));
  EXPECT_FALSE(second.Claim(name));
  EXPECT_FALSE(third.Claim(name)) << "a refused claim must not take the name away";
}

// A zero-time wait from another thread succeeds only if no thread owns the mutex. The inner braces
// make the Helper join before `waited` is checked.
TEST(InstanceGuard, HeldNameIsNotOwnedSoAnotherThreadCanWaitOnIt) {
  const std::string name = UniqueName("owner");
  win32::Win32InstanceGuard guard;
  ASSERT_TRUE(guard.Claim(name));
  DWORD waited = WAIT_FAILED;
  {
    Helper other([&] {
      HANDLE mutex = ::OpenMutexA(SYNCHRONIZE, FALSE, name.c_str());
      waited = ::WaitForSingleObject(mutex, 0);
      if (waited == WAIT_OBJECT_0) ::ReleaseMutex(mutex);
      ::CloseHandle(mutex);
    });
  }
  EXPECT_EQ(waited, static_cast<DWORD>(WAIT_OBJECT_0));
}

// PrivilegeCheck reports whether the shutdown privilege is enabled in this process's token.
bool ShutdownPrivilegeEnabled() {
  HANDLE token = nullptr;
  ::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token);
  LUID shutdown{};
  ::LookupPrivilegeValueA(nullptr, "SeShutdownPrivilege", &shutdown);
  PRIVILEGE_SET set{};
  set.PrivilegeCount = 1;
  set.Privilege[0].Luid = shutdown;
  BOOL enabled = FALSE;
  ::PrivilegeCheck(token, &set, &enabled);
  ::CloseHandle(token);
  return enabled != FALSE;
}

// The zero-initialized attributes make AdjustTokenPrivileges disable the privilege.
void DisableShutdownPrivilege() {
  HANDLE token = nullptr;
  ::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token);
  TOKEN_PRIVILEGES privileges{};
  privileges.PrivilegeCount = 1;
  ::LookupPrivilegeValueA(nullptr, "SeShutdownPrivilege", &privileges.Privileges[0].Luid);
  ::AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
  ::CloseHandle(token);
}

// Starting disabled shows that AcquireRestartRight is what enables it.
TEST(Restart, AcquiringTheRightEnablesTheShutdownPrivilege) {
  DisableShutdownPrivilege();
  ASSERT_FALSE(ShutdownPrivilegeEnabled());
  win32::Win32Restart restart;
  restart.AcquireRestartRight();
  EXPECT_TRUE(ShutdownPrivilegeEnabled());
}

// Answers the first message box captioned `caption` with `button`, from another thread,
// and records the box's text.
class BoxAnswerer {
 public:
  // Polls about 10 seconds (500 times 20 ms) for a visible standard dialog (class #32770) with
  // this caption, then posts a click to the button with that id. `found` is declared before
  // `helper_`, so it exists before the thread can write it.
  BoxAnswerer(const char* caption, int button)
      : helper_([this, caption, button] {
          for (int i = 0; i < 500; ++i) {
            HWND box = ::FindWindowA("#32770", caption);
            if (box != nullptr && ::IsWindowVisible(box)) {
              found = true;
              ::PostMessageA(::GetDlgItem(box, button), BM_CLICK, 0, 0);
              return;
            }
            ::Sleep(20);
          }
        }) {}
  std::atomic<bool> found{false};

 private:
  Helper helper_;
};

// Show blocks until the answerer clicks. The inner scope joins the answerer's thread before the
// answer is checked.
TEST(MessageBoxes, ReturnsTheButtonPressed) {
  win32::Win32MessageBoxes boxes;
  int answer = 0;
  {
    BoxAnswerer answerer("Warning", IDCANCEL);
    answer = boxes.Show("Reboot this computer right now ?", "Warning",
                        platform::kMbOkCancel | platform::kMbIconWarning | platform::kMbSystemModal);
  }
  EXPECT_EQ(answer, platform::kIdCancel);
}

// An empty caption must make the system use its own "Error" caption. Otherwise no box is found and
// Show blocks until the answerer thread ends.
TEST(MessageBoxes, EmptyCaptionShowsTheSystemsDefaultCaption) {
  win32::Win32MessageBoxes boxes;
  BoxAnswerer answerer("Error", IDOK);
  EXPECT_EQ(boxes.Show("WNASPI32.DLL not found", "", platform::kMbOk), platform::kIdOk);
  EXPECT_TRUE(answerer.found) << "no box captioned \"Error\"";
}

// The thread's execution state as it is now. Setting a state answers with the one before,
// so it is read by setting it once and then once more to the answer.
EXECUTION_STATE CurrentExecutionState() {
  // The restore leaves the state as the inhibitor set it.
  const EXECUTION_STATE now = ::SetThreadExecutionState(ES_CONTINUOUS);
  ::SetThreadExecutionState(now);
  return now;
}

// Clearing to ES_CONTINUOUS first gives a known state to compare against.
TEST(SleepInhibitor, KeepsTheSystemRequiredUntilReleased) {
  ::SetThreadExecutionState(ES_CONTINUOUS);
  win32::Win32SleepInhibitor inhibitor;
  inhibitor.Inhibit("Updating the firmware of an optical drive");
  EXPECT_TRUE(inhibitor.Holding());
  EXPECT_EQ(CurrentExecutionState(), static_cast<EXECUTION_STATE>(ES_CONTINUOUS | ES_SYSTEM_REQUIRED));
  inhibitor.Release();
  EXPECT_FALSE(inhibitor.Holding());
  EXPECT_EQ(CurrentExecutionState(), static_cast<EXECUTION_STATE>(ES_CONTINUOUS));
}

}  // namespace
}  // namespace rendalo::testing
