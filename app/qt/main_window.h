// The main window in Qt, built from the layout table (app/window_layout.h): the
// fixed-size window with every control at its place, the glyphs and icon, and the events
// forwarded to TForm1's handlers. An error escaping a handler is shown with the standard
// error display and the window goes on.
#pragma once

#include <array>
#include <memory>

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>

#include "app/form.h"
#include "app/memory_controls.h"
#include "app/qt/qt_controls.h"
#include "app/window_layout.h"

namespace rendalo::app::qt {

// The status bar: one text panel over its whole width (the progress bar, its child, covers
// the panel's right part).
class StatusBar : public QWidget {
  Q_OBJECT
 public:
  explicit StatusBar(QWidget* parent);
  QLabel* Panel() { return panel_; }

 signals:
  void doubleClicked();

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QLabel* panel_;
};

class MainWindow : public QWidget {
  Q_OBJECT
 public:
  MainWindow(const FormServices& services, platform::MessageBoxes& boxes);
  ~MainWindow() override;

  TForm1& Form() { return *form_; }

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  // The close box, Alt+F4 and the window manager's close do what Exit does, and only
  // while Exit could be pressed: during an update the window stays.
  void closeEvent(QCloseEvent* event) override;

 private:
  template <typename Handler>
  void Handle(Handler&& handler);

  using Widgets = std::array<QWidget*, layout::kControls.size()>;
  Widgets BuildWidgets();
  template <typename T>
  T& Widget(layout::Control id) const;

  platform::MessageBoxes& boxes_;
  Widgets widgets_;  // by layout row; owned by this window as their Qt parent

  QtWindowControl window_control_;
  QtComboControl sel_device_control_;
  QtTextControl edit1_control_;
  QtListControl list_box1_control_;
  QtStatusControl status_control_;
  QtProgressControl progress_control_;
  QtButtonControl bit_btn1_control_;
  QtButtonControl bit_btn2_control_;
  QtButtonControl bit_btn3_control_;
  FormControls controls_;
  std::unique_ptr<TForm1> form_;
};

}  // namespace rendalo::app::qt
