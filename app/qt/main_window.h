// The main window in Qt: the fixed-size layout with every control at its place, the
// glyphs and icon, and the events forwarded to TForm1's handlers. An error escaping a
// handler is shown with the standard error display and the window goes on.
#pragma once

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

namespace rendalo::app::qt {

// The status bar: one text panel with the progress bar over its right part.
class StatusBar : public QWidget {
  Q_OBJECT
 public:
  explicit StatusBar(QWidget* parent);
  QLabel* Panel() { return panel_; }
  QProgressBar* Progress() { return progress_; }

 signals:
  void doubleClicked();

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QLabel* panel_;
  QProgressBar* progress_;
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

 private:
  template <typename Handler>
  void Handle(Handler&& handler);

  platform::MessageBoxes& boxes_;
  QGroupBox* group_box1_;
  QGroupBox* group_box2_;
  QComboBox* sel_device_;
  QLineEdit* edit1_;
  QPushButton* bit_btn1_;
  QPushButton* bit_btn2_;
  QPushButton* bit_btn3_;
  QPushButton* speed_button1_;
  QListWidget* list_box1_;
  StatusBar* status_bar1_;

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
