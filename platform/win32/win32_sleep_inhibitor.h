// PORTING: SleepInhibitor on Windows.
//
//  - Inhibit(why) sets the thread's execution state to ES_CONTINUOUS |
//    ES_SYSTEM_REQUIRED: the system does not go to sleep on idle until it is cleared.
//    `why` has no place in that call. A failed call (it returns 0) holds nothing.
//  - Release() clears it again with ES_CONTINUOUS alone.
// The state belongs to the calling thread, which is the program's only one.
#pragma once

#include <string>

#include "platform/sleep_inhibitor.h"

namespace rendalo::win32 {

class Win32SleepInhibitor : public platform::SleepInhibitor {
 public:
  ~Win32SleepInhibitor() override;
  void Inhibit(const std::string& why) override;
  void Release() override;

  bool Holding() const { return holding_; }

 private:
  bool holding_ = false;
};

}  // namespace rendalo::win32
