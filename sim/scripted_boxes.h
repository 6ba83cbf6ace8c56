// ScriptedBoxes: message boxes answered from a script, each one recorded.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/message_boxes.h"

namespace rendalo::sim {

struct ShownBox {
  std::string text;
  std::string caption;
  std::uint32_t style = 0;
};

class ScriptedBoxes : public platform::MessageBoxes {
 public:
  int Show(const std::string& text, const std::string& caption, std::uint32_t style) override {
    shown_.push_back({text, caption, style});
    if (!answers_.empty()) {
      const int answer = answers_.front();
      answers_.pop_front();
      return answer;
    }
    return default_answer_;
  }

  // Answers for the next boxes, in order; after them every box gets the default.
  void Answer(int answer) { answers_.push_back(answer); }
  void SetDefaultAnswer(int answer) { default_answer_ = answer; }
  const std::vector<ShownBox>& Shown() const { return shown_; }
  void Forget() { shown_.clear(); }

 private:
  std::deque<int> answers_;
  int default_answer_ = platform::kIdOk;
  std::vector<ShownBox> shown_;
};

}  // namespace rendalo::sim
