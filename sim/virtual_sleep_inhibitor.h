// VirtualSleepInhibitor: the sleep inhibitor of a virtual host. It records whether a
// request is held, with which reason, and how many drive commands had reached the host
// when it was taken and given back, so a test can tell which commands ran under it.
#pragma once

#include <string>
#include <utility>

#include "platform/sleep_inhibitor.h"
#include "sim/virtual_host.h"

namespace rendalo::sim {

class VirtualSleepInhibitor : public platform::SleepInhibitor {
 public:
  // `host` is asked for its command count only; it must outlive this object.
  explicit VirtualSleepInhibitor(const VirtualHost& host) : host_(host) {}

  void Inhibit(const std::string& why) override {
    Release();
    held_ = true;
    reason_ = why;
    ++requests_;
    calls_at_inhibit_ = static_cast<int>(host_.PassThroughCalls().size());
  }
  std::string Missing() const override { return missing_; }
  // What a system that refuses part of the request leaves out, from the next Inhibit on.
  void RefusePart(std::string missing) { missing_ = std::move(missing); }
  void Release() override {
    if (!held_) return;
    held_ = false;
    calls_at_release_ = static_cast<int>(host_.PassThroughCalls().size());
  }

  bool Held() const { return held_; }
  const std::string& Reason() const { return reason_; }
  int Requests() const { return requests_; }
  // Pass-through commands the host had received when the last request began and ended;
  // -1 before the first.
  int CallsAtInhibit() const { return calls_at_inhibit_; }
  int CallsAtRelease() const { return calls_at_release_; }

 private:
  const VirtualHost& host_;
  bool held_ = false;
  std::string reason_;
  std::string missing_;
  int requests_ = 0;
  int calls_at_inhibit_ = -1;
  int calls_at_release_ = -1;
};

}  // namespace rendalo::sim
