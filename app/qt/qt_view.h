// The entry's window toolkit in Qt: the application title, the main window and its loop.
#pragma once

#include <memory>

#include <QApplication>

#include "app/application.h"
#include "app/form.h"
#include "app/qt/main_window.h"
#include "app/qt/qt_text.h"

namespace rendalo::app::qt {

// Calls run in order: SetApplicationTitle, CreateMainWindow, then RunMessageLoop, which
// dereferences the window and so needs it created first.
class QtView : public MainWindowView {
 public:
  QtView(QApplication& application, const FormServices& services, platform::MessageBoxes& boxes)
      : application_(application), services_(services), boxes_(boxes) {}

  void SetApplicationTitle(const std::string& title) override {
    QApplication::setApplicationName(ToQString(title));
  }
  void CreateMainWindow() override { window_ = std::make_unique<MainWindow>(services_, boxes_); }
  void RunMessageLoop() override {
    window_->show();
    application_.exec();
  }
  // Null until CreateMainWindow has run.
  MainWindow* Window() { return window_.get(); }

 private:
  QApplication& application_;
  // Held by value, so the caller's FormServices object need not outlive the view.
  FormServices services_;
  platform::MessageBoxes& boxes_;
  std::unique_ptr<MainWindow> window_;
};

}  // namespace rendalo::app::qt
