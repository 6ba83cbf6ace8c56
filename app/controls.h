// The main window's controls as small interfaces. The window's logic (state and
// handlers) is written against these, so a handler reads the same whichever view is
// under it: the Win32 window, the Qt window, or the in-memory controls of the headless
// demo and the tests.
//
// Contract for every control: calls come from the user-interface thread only; a call
// takes effect at once (Repaint() additionally draws it on screen synchronously where
// there is a screen). Indexes out of range are ignored by setters and read as empty
// text by getters.
#pragma once

#include <string>

namespace rendalo::app {

class WindowControl {  // the form itself
 public:
  virtual ~WindowControl() = default;
  virtual std::string Caption() const = 0;
  virtual void SetCaption(const std::string& caption) = 0;
  virtual void Close() = 0;
};

class TextControl {  // Edit1: a read-only single-line edit
 public:
  virtual ~TextControl() = default;
  virtual std::string Text() const = 0;
  virtual void SetText(const std::string& text) = 0;
};

class ComboControl {  // SelDevice: a pick-only drop-down list
 public:
  virtual ~ComboControl() = default;
  virtual void Clear() = 0;
  virtual void Add(const std::string& text) = 0;
  virtual int Count() const = 0;
  virtual std::string ItemText(int index) const = 0;
  virtual int ItemIndex() const = 0;  // -1: none selected
  virtual void SetItemIndex(int index) = 0;
  virtual bool Enabled() const = 0;
  virtual void SetEnabled(bool enabled) = 0;
  virtual void Repaint() = 0;
};

class ListControl {  // ListBox1: the log
 public:
  virtual ~ListControl() = default;
  virtual void Add(const std::string& text) = 0;
  virtual int Count() const = 0;
  virtual std::string Item(int index) const = 0;
  virtual int ItemIndex() const = 0;
  virtual void SetItemIndex(int index) = 0;
  virtual void Repaint() = 0;
};

class StatusControl {  // StatusBar1, one text panel
 public:
  virtual ~StatusControl() = default;
  virtual std::string PanelText() const = 0;
  virtual void SetPanelText(const std::string& text) = 0;
};

class ProgressControl {  // ProgressBar1
 public:
  virtual ~ProgressControl() = default;
  virtual int Min() const = 0;
  virtual int Max() const = 0;
  virtual int Position() const = 0;
  virtual void SetMin(int min) = 0;
  virtual void SetMax(int max) = 0;
  virtual void SetPosition(int position) = 0;
  virtual void Repaint() = 0;
};

class ButtonControl {  // BitBtn1..3
 public:
  virtual ~ButtonControl() = default;
  virtual bool Enabled() const = 0;
  virtual void SetEnabled(bool enabled) = 0;
};

// The controls of one main window, by their layout names. Not owned.
struct FormControls {
  WindowControl& Form;
  ComboControl& SelDevice;
  TextControl& Edit1;
  ListControl& ListBox1;
  StatusControl& StatusBar1;
  ProgressControl& ProgressBar1;
  ButtonControl& BitBtn1;
  ButtonControl& BitBtn2;
  ButtonControl& BitBtn3;
};

}  // namespace rendalo::app
