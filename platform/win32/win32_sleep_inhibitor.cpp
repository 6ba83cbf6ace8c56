/*
 * Keeps the system awake on idle through the thread execution state, with holding_ recording
 * whether a request is in force so that Release clears it only once.
 */
#include "platform/win32/win32_sleep_inhibitor.h"

#include <windows.h>

namespace rendalo::win32 {

Win32SleepInhibitor::~Win32SleepInhibitor() { Release(); }

void Win32SleepInhibitor::Inhibit(const std::string&) {
  Release();
  holding_ = ::SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED) != 0;
}

void Win32SleepInhibitor::Release() {
  if (!holding_) return;
  ::SetThreadExecutionState(ES_CONTINUOUS);
  holding_ = false;
}

}  // namespace rendalo::win32
