// The control interfaces of the window's logic over Qt widgets. Each adapter borrows its
// widget; the window owns both.
#pragma once

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>

#include "app/controls.h"
#include "app/qt/qt_text.h"

namespace rendalo::app::qt {

// Reads and writes the window title, converting between UTF-8 strings and QString in both
// directions.
class QtWindowControl : public WindowControl {
 public:
  explicit QtWindowControl(QWidget& window) : window_(window) {}
  std::string Caption() const override { return FromQString(window_.windowTitle()); }
  void SetCaption(const std::string& caption) override {
    window_.setWindowTitle(ToQString(caption));
  }
  // Closing from inside a paint or a handler is deferred to the event loop.
  void Close() override;

 private:
  // The referenced widget must outlive the adapter, since every call goes straight to it.
  QWidget& window_;
};

class QtTextControl : public TextControl {
 public:
  explicit QtTextControl(QLineEdit& edit) : edit_(edit) {}
  std::string Text() const override { return FromQString(edit_.text()); }
  void SetText(const std::string& text) override { edit_.setText(ToQString(text)); }

 private:
  QLineEdit& edit_;
};

// A thin pass-through to QComboBox: an empty combo reports ItemIndex -1, and SetItemIndex(-1)
// leaves no item chosen.
class QtComboControl : public ComboControl {
 public:
  explicit QtComboControl(QComboBox& combo) : combo_(combo) {}
  void Clear() override { combo_.clear(); }
  void Add(const std::string& text) override { combo_.addItem(ToQString(text)); }
  int Count() const override { return combo_.count(); }
  std::string ItemText(int index) const override { return FromQString(combo_.itemText(index)); }
  int ItemIndex() const override { return combo_.currentIndex(); }
  void SetItemIndex(int index) override { combo_.setCurrentIndex(index); }
  bool Enabled() const override { return combo_.isEnabled(); }
  void SetEnabled(bool enabled) override { combo_.setEnabled(enabled); }
  // repaint() draws at once rather than queueing an update, so the change shows even while a long
  // operation keeps the event loop busy.
  void Repaint() override { combo_.repaint(); }

 private:
  QComboBox& combo_;
};

class QtListControl : public ListControl {
 public:
  explicit QtListControl(QListWidget& list) : list_(list) {}
  void Add(const std::string& text) override { list_.addItem(ToQString(text)); }
  int Count() const override { return list_.count(); }
  // QListWidget::item returns null for an index outside 0..Count()-1, which this turns into empty
  // text instead of a crash.
  std::string Item(int index) const override {
    const QListWidgetItem* item = list_.item(index);
    return item ? FromQString(item->text()) : std::string();
  }
  // currentRow is -1 while no row is current.
  int ItemIndex() const override { return list_.currentRow(); }
  void SetItemIndex(int index) override;
  // The rows are drawn in the viewport, so that is the widget that has to repaint for a new line
  // to show at once.
  void Repaint() override { list_.viewport()->repaint(); }

 private:
  QListWidget& list_;
};

class QtStatusControl : public StatusControl {
 public:
  explicit QtStatusControl(QLabel& panel) : panel_(panel) {}
  std::string PanelText() const override { return FromQString(panel_.text()); }
  void SetPanelText(const std::string& text) override { panel_.setText(ToQString(text)); }

 private:
  QLabel& panel_;
};

// Min, Max and Position read back whatever the bar itself holds, not the values last passed in.
class QtProgressControl : public ProgressControl {
 public:
  explicit QtProgressControl(QProgressBar& bar) : bar_(bar) {}
  int Min() const override { return bar_.minimum(); }
  int Max() const override { return bar_.maximum(); }
  int Position() const override { return bar_.value(); }
  void SetMin(int min) override { bar_.setMinimum(min); }
  void SetMax(int max) override { bar_.setMaximum(max); }
  // QProgressBar ignores values outside its range; the window keeps the last one set.
  void SetPosition(int position) override { bar_.setValue(position); }
  void Repaint() override { bar_.repaint(); }

 private:
  QProgressBar& bar_;
};

// Only the enabled state is exposed; clicks reach the logic another way.
class QtButtonControl : public ButtonControl {
 public:
  explicit QtButtonControl(QPushButton& button) : button_(button) {}
  bool Enabled() const override { return button_.isEnabled(); }
  void SetEnabled(bool enabled) override { button_.setEnabled(enabled); }

 private:
  QPushButton& button_;
};

}  // namespace rendalo::app::qt
