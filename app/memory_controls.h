// In-memory controls: the view of the headless demo and of the tests. They keep what a
// real control would show, and count repaints and message-free state changes so a test
// can see them.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/controls.h"

namespace rendalo::app {

// Close only sets a flag, so a test can call FormPaint and then check Closed(); the caption stays
// empty until something sets it.
class MemoryWindow : public WindowControl {
 public:
  std::string Caption() const override { return caption_; }
  void SetCaption(const std::string& caption) override { caption_ = caption; }
  void Close() override { closed_ = true; }
  bool Closed() const { return closed_; }

 private:
  std::string caption_;
  bool closed_ = false;
};

class MemoryText : public TextControl {
 public:
  std::string Text() const override { return text_; }
  void SetText(const std::string& text) override { text_ = text; }

 private:
  std::string text_;
};

class MemoryCombo : public ComboControl {
 public:
  // Clearing also drops the selection to -1, so the index never points past the emptied list.
  void Clear() override { items_.clear(); index_ = -1; }
  void Add(const std::string& text) override { items_.push_back(text); }
  int Count() const override { return static_cast<int>(items_.size()); }
  std::string ItemText(int index) const override {
    // Out-of-range indexes read as empty text, which SelDeviceChange relies on to detect an empty
    // list.
    return index >= 0 && index < Count() ? items_[index] : std::string();
  }
  int ItemIndex() const override { return index_; }
  // Accepts -1 through Count() - 1 and otherwise keeps the old selection: with three items
  // SetItemIndex(5) changes nothing, and SetItemIndex(0) on an empty list leaves -1.
  void SetItemIndex(int index) override { index_ = index >= -1 && index < Count() ? index : index_; }
  bool Enabled() const override { return enabled_; }
  void SetEnabled(bool enabled) override { enabled_ = enabled; }
  // Counts repaints instead of drawing, so a test can see that a repaint was asked for.
  void Repaint() override { ++repaints_; }
  int Repaints() const { return repaints_; }

 private:
  std::vector<std::string> items_;
  int index_ = -1;
  bool enabled_ = true;
  int repaints_ = 0;
};

class MemoryList : public ListControl {
 public:
  // Called with every line as it is added (the headless demo prints them).
  std::function<void(const std::string&)> on_add;

  void Add(const std::string& text) override {
    items_.push_back(text);
    // The callback runs after the line is stored, so it already sees the new Count().
    if (on_add) on_add(text);
  }
  int Count() const override { return static_cast<int>(items_.size()); }
  std::string Item(int index) const override {
    return index >= 0 && index < Count() ? items_[index] : std::string();
  }
  int ItemIndex() const override { return index_; }
  void SetItemIndex(int index) override { index_ = index >= -1 && index < Count() ? index : index_; }
  void Repaint() override { ++repaints_; }
  const std::vector<std::string>& Items() const { return items_; }
  int Repaints() const { return repaints_; }

 private:
  std::vector<std::string> items_;
  // No line is selected until SetItemIndex is called; FormReport's AddLog selects each new line.
  int index_ = -1;
  int repaints_ = 0;
};

class MemoryStatus : public StatusControl {
 public:
  std::string PanelText() const override { return text_; }
  void SetPanelText(const std::string& text) override { text_ = text; }

 private:
  std::string text_;
};

class MemoryProgress : public ProgressControl {
 public:
  // Called with every position as it is set, for tests that follow the sequence.
  std::function<void(int)> on_position;

  int Min() const override { return min_; }
  int Max() const override { return max_; }
  int Position() const override { return position_; }
  void SetMin(int min) override { min_ = min; }
  void SetMax(int max) override { max_ = max; }
  void SetPosition(int position) override {
    position_ = position;
    // Runs on every set, even when the position is unchanged, so a test sees every step of the
    // sequence.
    if (on_position) on_position(position);
  }
  void Repaint() override { ++repaints_; }
  int Repaints() const { return repaints_; }

 private:
  int min_ = 0;
  // The range starts at 0 to 100, as the Qt bar is set up.
  int max_ = 100;
  int position_ = 0;
  int repaints_ = 0;
};

class MemoryButton : public ButtonControl {
 public:
  bool Enabled() const override { return enabled_; }
  void SetEnabled(bool enabled) override { enabled_ = enabled; }

 private:
  // Buttons start enabled, like the combo.
  bool enabled_ = true;
};

// One window's worth of in-memory controls.
struct MemoryForm {
  MemoryWindow Form;
  MemoryCombo SelDevice;
  MemoryText Edit1;
  MemoryList ListBox1;
  MemoryStatus StatusBar1;
  MemoryProgress ProgressBar1;
  MemoryButton BitBtn1;
  MemoryButton BitBtn2;
  MemoryButton BitBtn3;

  // The returned FormControls refers to these members, so this MemoryForm must outlive any TForm1
  // built on it and must not be copied or moved in its place.
  FormControls Controls() {
    return FormControls{Form, SelDevice, Edit1, ListBox1, StatusBar1, ProgressBar1,
                        BitBtn1, BitBtn2, BitBtn3};
  }
};

}  // namespace rendalo::app
