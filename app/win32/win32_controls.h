// The control interfaces of the window's logic over Win32 controls. Each adapter borrows
// the HWND of its control; the main window owns the controls and the adapters.
// Texts travel as the program's 8-bit characters (the "A" calls).
#pragma once

#include <windows.h>

#include <string>

#include "app/controls.h"

namespace rendalo::app::win32 {

// The text of a window, whatever its length.
std::string WindowText(HWND window);

class Win32WindowControl : public WindowControl {
 public:
  // close_message: what Close() posts to the window; it destroys the window when the
  // message loop gets to it, so a handler that closes still finishes first.
  Win32WindowControl(HWND window, UINT close_message)
      : window_(window), close_message_(close_message) {}
  std::string Caption() const override { return WindowText(window_); }
  void SetCaption(const std::string& caption) override;
  void Close() override;

 private:
  HWND window_;
  UINT close_message_;
};

class Win32TextControl : public TextControl {  // a read-only EDIT
 public:
  explicit Win32TextControl(HWND edit) : edit_(edit) {}
  std::string Text() const override { return WindowText(edit_); }
  void SetText(const std::string& text) override;

 private:
  HWND edit_;
};

class Win32ComboControl : public ComboControl {  // a CBS_DROPDOWNLIST COMBOBOX
 public:
  explicit Win32ComboControl(HWND combo) : combo_(combo) {}
  void Clear() override;
  void Add(const std::string& text) override;
  int Count() const override;
  std::string ItemText(int index) const override;
  int ItemIndex() const override;
  void SetItemIndex(int index) override;
  bool Enabled() const override;
  void SetEnabled(bool enabled) override;
  void Repaint() override;

 private:
  HWND combo_;
};

class Win32ListControl : public ListControl {  // a single-selection LISTBOX
 public:
  explicit Win32ListControl(HWND list) : list_(list) {}
  void Add(const std::string& text) override;
  int Count() const override;
  std::string Item(int index) const override;
  int ItemIndex() const override;
  void SetItemIndex(int index) override;
  void Repaint() override;

 private:
  HWND list_;
};

class Win32StatusControl : public StatusControl {  // a status bar's part 0
 public:
  explicit Win32StatusControl(HWND status) : status_(status) {}
  std::string PanelText() const override;
  void SetPanelText(const std::string& text) override;

 private:
  HWND status_;
};

class Win32ProgressControl : public ProgressControl {
 public:
  explicit Win32ProgressControl(HWND progress) : progress_(progress) {}
  int Min() const override;
  int Max() const override;
  int Position() const override;
  void SetMin(int min) override;
  void SetMax(int max) override;
  // The control keeps a position inside its range: one outside is moved to the nearer end.
  void SetPosition(int position) override;
  void Repaint() override;

 private:
  HWND progress_;
};

class Win32ButtonControl : public ButtonControl {
 public:
  explicit Win32ButtonControl(HWND button) : button_(button) {}
  bool Enabled() const override { return ::IsWindowEnabled(button_) != FALSE; }
  void SetEnabled(bool enabled) override { ::EnableWindow(button_, enabled ? TRUE : FALSE); }

 private:
  HWND button_;
};

}  // namespace rendalo::app::win32
